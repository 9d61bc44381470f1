// Shared test fixtures: every module back at its start values, a headless front-end, a chosen bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/headless.hpp"
#include "ports/bus.hpp"
#include "support/log_format.hpp"
#include "support/run_program.hpp"

namespace testing_support {

// `text` cut at every `separator`.
inline std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// How often `what` occurs in `text`, not overlapping.
inline int occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// A case's description made a GoogleTest name (letters, digits and single underscores), for the
// name generators of the tables of cases: "a DNL beyond its bound" -> "a_DNL_beyond_its_bound".
inline std::string caseName(const std::string& description) {
    std::string name;
    for (const char c : description) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (kept)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// The name generator of a table whose cases have a `name`: caseName of it.
struct CaseNamed {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return caseName(info.param.name);
    }
};

// Restores the start values of every module (console, card, statistics, logs, simulated card).
void restoreAllStartValues();

// A headless console on the virtual clock with the recording bus installed.
class HeadlessTest : public ::testing::Test {
protected:
    console::HeadlessFrontend frontend;

    void SetUp() override;
    void TearDown() override;
    virtual const ports::PortBus& bus() { return ports::recorder; }
    // Every module back at its start values and the console started again on `frontend`: for
    // tables of cases that each need a fresh run.
    void restart();
};

// The same, on the 80x50 screen with the window of columns 1-79 and rows 1-50 that the run works
// in once the prompt is done.
class RunWindowTest : public HeadlessTest {
protected:
    void SetUp() override;
};

// A fresh, empty temporary directory that is the current directory for the test's life.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return directory; }

private:
    std::string directory;
    std::string previous;
};

// Copies of programs in a scratch folder of their own under /tmp, folder and copies mode 0755, removed
// with the object. A test that becomes another user before it runs a program runs the copy: that user
// may not be let into the build tree at all (a checkout in a home of mode 0700, or under /root).
class ProgramCopiesForAnyUser {
public:
    ProgramCopiesForAnyUser();
    ~ProgramCopiesForAnyUser();
    ProgramCopiesForAnyUser(const ProgramCopiesForAnyUser&) = delete;
    ProgramCopiesForAnyUser& operator=(const ProgramCopiesForAnyUser&) = delete;
    // The path of the copy of `program`, under the same file name, made on the first call.
    std::string copyOf(const std::string& program);

private:
    std::string directory;
};

// A byte or character as "0x41", for the trace of a row of a table.
inline std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// How a program run on a pseudo-terminal ended, and what it left there.
using TerminalRun = ProgramRun;

// runProgram on a fresh pseudo-terminal with only `environment` (NAME=VALUE), killed after 10 s.
inline TerminalRun runInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment, bool (*prepareChild)() = nullptr) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(words,
                      {.onTerminal = true, .environment = environment, .prepareChild = prepareChild, .deadline = 10s});
}

}  // namespace testing_support
