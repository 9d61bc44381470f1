// The three programs' command lines, run for real in a pseudo-terminal: --help and --version answer
// on standard output, anything else gets one line on standard error, and the terminal (its bytes and
// its settings) and the ports are left alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

struct ProgramRun {
    bool finished = false;  // false: still running at the deadline, and killed
    int status = -1;
    std::string terminal;  // every byte the program sent to its terminal
    std::string err;
    bool settingsKept = false;
};

void appendAvailable(int fd, std::string& bytes) {
    char buffer[4096];
    for (ssize_t length; (length = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(length));
}

// Runs `program` with standard input and output on a fresh pseudo-terminal that is its controlling
// terminal, as in a shell, and standard error on a pipe. Run as root, the program becomes nobody
// first, so that a program that went for the ports before reading its arguments would be refused.
ProgramRun runInTerminal(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    const int programSide = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    int errorPipe[2];
    if (programSide < 0 || tcgetattr(programSide, &before) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pseudo-terminal or pipe: " << std::strerror(errno);
        return run;
    }
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(programSide, TIOCSCTTY, 0);
        dup2(programSide, STDIN_FILENO);
        dup2(programSide, STDOUT_FILENO);
        dup2(errorPipe[1], STDERR_FILENO);
        constexpr uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(126);
        char* const environment[] = {const_cast<char*>("TERM=xterm-256color"), const_cast<char*>("LANG=C.UTF-8"), nullptr};
        execve(program.c_str(), argv.data(), environment);
        _exit(127);
    }
    close(errorPipe[1]);

    // Drained while it runs, so that a program that draws a whole screen never blocks on a full terminal.
    for (int waited = 0; !run.finished; ++waited) {
        appendAvailable(terminal, run.terminal);
        appendAvailable(errorPipe[0], run.err);
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            run.finished = true;
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (waited == 1000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        } else {
            usleep(10'000);
        }
    }
    appendAvailable(terminal, run.terminal);
    appendAvailable(errorPipe[0], run.err);
    termios after{};
    run.settingsKept = tcgetattr(programSide, &after) == 0 && after.c_iflag == before.c_iflag &&
                       after.c_oflag == before.c_oflag && after.c_cflag == before.c_cflag &&
                       after.c_lflag == before.c_lflag;
    close(errorPipe[0]);
    close(programSide);
    close(terminal);
    return run;
}

// On the terminal each line end is CR LF, as the terminal's output processing makes it.
std::string onTerminal(const std::string& text) {
    std::string bytes;
    for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return bytes;
}

TEST(CommandLine, EachProgramAnswersHelpAndVersionAndRefusesTheRestBeforeTouchingTheTerminal) {
    testing_support::TemporaryDirectory directory;
    // Searchable by nobody too, so that the report's stray word is looked for, and missing, here.
    ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0) << std::strerror(errno);
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        int status;
        std::string terminalStart;  // the terminal's bytes start with this...
        std::string terminalEnd;    // ...and end with this (both empty: nothing at all)
        std::string err;
    };
    std::vector<std::string> programs = {"quelnix-sim", "quelnix-report"};
#if defined(__x86_64__) || defined(__i386__)
    programs.push_back("quelnix");
#endif
    std::vector<Case> cases;
    for (const std::string& name : programs) {
        const bool report = name == "quelnix-report";
        const std::string usage = report ? "Usage: quelnix-report [-o REPORT.html] LOG...\n" : "Usage: " + name + " [--help | --version]\n";
        const std::string seeHelp = " (see " + name + " --help)\n";
        const std::string takesNone = report ? "" : "; it takes only --help and --version";
        cases.push_back({name, {"--help"}, 0, onTerminal(usage), onTerminal("See " + name + "(1).\n"), ""});
        cases.push_back({name, {"-h"}, 0, onTerminal(usage), onTerminal("See " + name + "(1).\n"), ""});
        cases.push_back({name, {"--version"}, 0, onTerminal(name + " " QUELNIX_VERSION "\n"), "", ""});
        cases.push_back({name, {"--frobnicate"}, 2, "", "", name + ": unknown option --frobnicate" + takesNone + seeHelp});
        cases.push_back({name, {"monitor"}, report ? 1 : 2, "", "",
                         report ? "quelnix-report: monitor: cannot open: No such file or directory\n"
                                : name + ": unexpected argument 'monitor'" + takesNone + seeHelp});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.program + " " + test.arguments.front());
        const ProgramRun run = runInTerminal(QUELNIX_BINARY_DIR "/src/" + test.program, test.arguments);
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
}

}  // namespace
