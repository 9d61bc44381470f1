// Shared test fixtures: every module back at its start values, a headless front-end, a chosen bus.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <vector>

#include "console/headless.hpp"
#include "ports/bus.hpp"

namespace testing_support {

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

// A file's bytes, whole.
std::string readFile(const std::string& path);

// The fields of every line of a log, each line of which must end with CR LF.
std::vector<std::vector<std::string>> logRows(const std::string& path);

// How a program run on a pseudo-terminal ended, and what it left there.
struct TerminalRun {
    bool finished = false;  // false: still running at the 10 s deadline, and killed
    int status = -1;        // the exit status, or 128 + the signal that ended it
    std::string terminal;   // every byte the program sent to its terminal
    std::string err;        // standard error, which goes to a pipe
    bool settingsKept = false;
};

// Runs `program` with standard input and output on a fresh pseudo-terminal that is its controlling
// terminal, as in a shell, standard error on a pipe, and only `environment` (NAME=VALUE). In the child,
// `prepareChild` (if not null) runs before the exec; when it returns false, the child exits with 126.
TerminalRun runInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, bool (*prepareChild)() = nullptr);

}  // namespace testing_support
