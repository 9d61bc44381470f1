// The three programs' command lines, run for real in a pseudo-terminal: --help and --version answer
// on standard output, anything else gets one line on standard error, and the terminal (its bytes and
// its settings) and the ports are left alone.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

// Run as root, the program becomes nobody first, so that a program that went for the ports before
// reading its arguments would be refused. It runs a copy in a folder that nobody may enter: the
// build tree may be closed to it.
bool becomeNobodyIfRoot() {
    constexpr uid_t nobody = 65534;
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0);
}

// On the terminal each line end is CR LF, as the terminal's output processing makes it.
std::string onTerminal(const std::string& text) {
    std::string bytes;
    for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return bytes;
}

struct CommandLineCase {
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string terminalStart;  // the terminal's bytes start with this...
    std::string terminalEnd;    // ...and end with this (both empty: nothing at all)
    std::string err;
};

// The case's command, "quelnix-sim --plan /nonexistent/jig.toml"; a bare "--" spelt out as
// "end-of-options", since a case's name keeps no dashes.
std::string commandOf(const CommandLineCase& test) {
    std::string command = test.program;
    for (const std::string& argument : test.arguments)
        command += " " + (argument == "--" ? "end-of-options" : argument);
    return command;
}

void PrintTo(const CommandLineCase& test, std::ostream* out) { *out << commandOf(test); }

std::vector<CommandLineCase> commandLineCases() {
    std::vector<std::string> programs = {"quelnix-sim", "quelnix-report"};
#if defined(__x86_64__) || defined(__i386__)
    programs.push_back("quelnix");
#endif
    std::vector<CommandLineCase> cases;
    for (const std::string& name : programs) {
        const bool report = name == "quelnix-report";
        const std::string usage =
            report ? "Usage: quelnix-report [-o REPORT.html] [--json REPORT.json] [--limits LIMITS.toml]\n"
                   : "Usage: " + name + " [--plan FILE [--card TEXT] [--operator TEXT] [--station TEXT]\n";
        const std::string seeHelp = " (see " + name + " --help)\n";
        cases.push_back({name, {"--help"}, 0, onTerminal(usage), onTerminal("See " + name + "(1).\n"), ""});
        cases.push_back({name, {"-h"}, 0, onTerminal(usage), onTerminal("See " + name + "(1).\n"), ""});
        cases.push_back({name, {"--version"}, 0, onTerminal(name + " " QUELNIX_VERSION "\n"), "", ""});
        cases.push_back({name, {"--frobnicate"}, 2, "", "", name + ": unknown option --frobnicate" + seeHelp});
        cases.push_back({name,
                         {"monitor"},
                         report ? 1 : 2,
                         "",
                         "",
                         report ? "quelnix-report: monitor: cannot open: No such file or directory\n"
                                : name + ": unexpected argument 'monitor'" + seeHelp});
        if (!report) {
            // The bench's own options are checked whole before the terminal is touched.
            cases.push_back({name,
                             {"--card", "SN-1"},
                             2,
                             "",
                             "",
                             name +
                                 ": --card, --operator, --station and --record are for a planned run: give --plan too" +
                                 seeHelp});
            cases.push_back({name, {"--plan"}, 2, "", "", name + ": --plan needs a value" + seeHelp});
            // quelnix reads the plan once it holds the ports and has given up its privilege.
            if (name == "quelnix-sim")
                cases.push_back(
                    {name,
                     {"--plan", "/nonexistent/jig.toml"},
                     2,
                     "",
                     "",
                     name + ": /nonexistent/jig.toml: cannot open the plan file: No such file or directory\n"});
            cases.push_back({name,
                             {"--fault", "stuck-bit:3=1", "x"},
                             2,
                             "",
                             "",
                             name == "quelnix"
                                 ? name + ": --fault is for quelnix-sim: the card plays its own faults" + seeHelp
                                 : name + ": unexpected argument 'x'" + seeHelp});
        }
        if (report) {
            // After "--" every word is an operand, and an option's value is its own even when
            // spelt like an option: neither answers with help or a version.
            cases.push_back({name,
                             {"--", "--version"},
                             1,
                             "",
                             "",
                             "quelnix-report: --version: cannot open: No such file or directory\n"});
            cases.push_back({name,
                             {"--card", "--help", "monitor"},
                             1,
                             "",
                             "",
                             "quelnix-report: monitor: cannot open: No such file or directory\n"});
        }
    }
    return cases;
}

class CommandLineCases : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCases, EachProgramAnswersHelpAndVersionAndRefusesTheRestBeforeTouchingTheTerminal) {
    const CommandLineCase& test = GetParam();
    testing_support::TemporaryDirectory directory;
    // Searchable by nobody too, so that the report's stray word is looked for, and missing, here.
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0) << std::strerror(errno);
    testing_support::ProgramCopiesForAnyUser copies;
    const testing_support::TerminalRun run =
        testing_support::runInTerminal(copies.copyOf(QUELNIX_BINARY_DIR "/src/" + test.program), test.arguments,
                                       {"TERM=xterm-256color", "LANG=C.UTF-8"}, becomeNobodyIfRoot);
    ASSERT_TRUE(run.finished) << "still running after 10 s; its terminal showed: " << run.terminal;
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_EQ(run.err, test.err);
    if (test.terminalStart.empty() && test.terminalEnd.empty()) {
        EXPECT_EQ(run.terminal, "");
    } else {
        EXPECT_EQ(run.terminal.rfind(test.terminalStart, 0), 0u) << run.terminal;
        EXPECT_TRUE(run.terminal.size() >= test.terminalEnd.size() &&
                    run.terminal.compare(run.terminal.size() - test.terminalEnd.size(), std::string::npos,
                                         test.terminalEnd) == 0)
            << run.terminal;
        EXPECT_EQ(run.terminal.find('\x1b'), std::string::npos) << "a control sequence on the terminal";
    }
    EXPECT_TRUE(run.settingsKept) << "the terminal's settings changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineCases, testing::ValuesIn(commandLineCases()),
                         [](const testing::TestParamInfo<CommandLineCase>& each) {
                             return testing_support::caseName(commandOf(each.param));
                         });

// Help or a version that could not be written (a full disk, a closed pipe) is no success.
TEST(CommandLine, AnAnswerThatCouldNotBeWrittenEndsWithStatusOne) {
    std::vector<std::string> programs = {"quelnix-sim", "quelnix-report"};
#if defined(__x86_64__) || defined(__i386__)
    programs.push_back("quelnix");
#endif
    for (const std::string& name : programs)
        for (const char* argument : {"--help", "--version"}) {
            SCOPED_TRACE(name + " " + argument);
            const std::string command = QUELNIX_BINARY_DIR "/src/" + name + " " + argument + " >/dev/full 2>/dev/null";
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
}

}  // namespace
