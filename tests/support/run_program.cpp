// The tests' one way to run a program, and the waits and reads beside it.
#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <wordexp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Forks a child, starts the program in it and gathers what it writes until it ends or the deadline
// kills it; beside that, small helpers split a line, poll a condition and read a file. Output
// comes back through pipes or a pseudo-terminal, while a separate pipe carries the errno of a
// failed exec. The parent takes turns reading, looking for the child's end and checking the
// deadline, then drains the outputs once more before it compares the terminal's settings and
// closes its descriptors.
extern char** environ;

namespace testing_support {

namespace {

// Reads errno while building the message, so call it directly after the call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("test runner: " + what + ": " + std::strerror(errno));
}

// Appends what the descriptor holds now; false once it has reached its end (or failed).
bool appendAvailable(int fd, std::string& bytes) {
    char buffer[4096];
    for (;;) {
        // The descriptor must be non-blocking: a blocking one would hold the caller here once
        // drained, and its deadline would go unchecked.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // EAGAIN: nothing more for now. 0, or EIO on a terminal whose other side is closed: the end.
            return got < 0 && errno == EAGAIN;
        }
    }
}

// Compares the four flag words; control characters and line speeds do not count.
bool sameSettings(const termios& before, const termios& after) {
    return after.c_iflag == before.c_iflag && after.c_oflag == before.c_oflag && after.c_cflag == before.c_cflag &&
           after.c_lflag == before.c_lflag;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& arguments, const RunOptions& options) {
    if (arguments.empty()) throw std::invalid_argument("test runner: no program to run");
    ProgramRun run;
    // Close-on-exec everywhere, so that a child another thread starts meanwhile (a tmux server that
    // lives on) holds no copy of these descriptors.
    int terminal = -1, programSide = -1;
    termios before{};
    if (options.onTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) fail("no pseudo-terminal");
        // Without O_NOCTTY a session leader that has no terminal could acquire this one here, and
        // the child's TIOCSCTTY would then be refused.
        programSide = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (programSide < 0 || tcgetattr(programSide, &before) != 0)
            fail("cannot open the pseudo-terminal's program side");
    }
    int outputPipe[2] = {-1, -1}, errorPipe[2], execErrorPipe[2];
    if ((!options.onTerminal && pipe2(outputPipe, O_CLOEXEC) != 0) || pipe2(errorPipe, O_CLOEXEC) != 0 ||
        pipe2(execErrorPipe, O_CLOEXEC) != 0)
        fail("cannot make a pipe");

    // Filled before the fork: in the child of a process with several threads, an allocation could
    // wait forever on a lock another thread held. The pointers borrow from the caller's strings.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> variables;
    if (options.environment)
        for (const std::string& variable : *options.environment)
            variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    // A list that is present but empty gives the program an empty environment, not the test's own.
    char** const environment = options.environment ? variables.data() : environ;

    const pid_t child = fork();
    if (child < 0) fail("cannot fork");
    if (child == 0) {
        if (options.onTerminal) {
            // Only a session leader without a controlling terminal can take one, so this comes
            // before TIOCSCTTY.
            setsid();
            ioctl(programSide, TIOCSCTTY, 0);
            dup2(programSide, STDIN_FILENO);
            dup2(programSide, STDOUT_FILENO);
        } else {
            dup2(outputPipe[1], STDOUT_FILENO);
        }
        dup2(errorPipe[1], STDERR_FILENO);
        // Runs with the outputs already redirected, so whatever it writes is captured. Its 126
        // comes back as an ordinary exit status, since nothing went into the exec pipe.
        if (options.prepareChild != nullptr && !options.prepareChild()) _exit(126);
        execvpe(argv[0], argv.data(), environment);
        // The parent learns why through this pipe, which the exec would have closed.
        const int reason = errno;
        if (write(execErrorPipe[1], &reason, sizeof reason) < 0) _exit(127);
        _exit(127);
    }
    // The parent's write ends must go, or the pipes would never report their end and the read of
    // the exec pipe below could block forever. programSide stays open for reading the settings
    // back; while it is open the terminal reports no end, so a terminal run is ended by waitpid or
    // the deadline.
    for (int fd : {outputPipe[1], errorPipe[1], execErrorPipe[1]})
        if (fd >= 0) close(fd);

    // Read while it runs, so that a program that writes much never blocks on a full pipe or terminal.
    std::vector<pollfd> readers;
    std::vector<std::string*> sinks;
    for (auto [fd, sink] :
         {std::pair{options.onTerminal ? terminal : outputPipe[0], options.onTerminal ? &run.terminal : &run.out},
          std::pair{errorPipe[0], &run.err}}) {
        fcntl(fd, F_SETFL, O_NONBLOCK);
        readers.push_back({fd, POLLIN, 0});
        sinks.push_back(sink);
    }
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    int status = 0;
    for (;;) {
        std::size_t open = 0;
        for (const pollfd& reader : readers) open += reader.fd >= 0;
        if (open > 0) {
            // The 10 ms limit brings the loop round to waitpid and the deadline even when the
            // program is silent.
            poll(readers.data(), readers.size(), 10);
        } else if (options.deadline == 0ms) {
            // Every output has ended: nothing is left to read while it lives.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            run.finished = true;
            break;
        } else {
            std::this_thread::sleep_for(10ms);
        }
        // An ended output gets -1, which poll ignores and the count above leaves out; the
        // descriptor itself is closed at the end.
        for (std::size_t index = 0; index < readers.size(); ++index)
            if (readers[index].fd >= 0 && !appendAvailable(readers[index].fd, *sinks[index])) readers[index].fd = -1;
        if (waitpid(child, &status, WNOHANG) == child) {
            run.finished = true;
            break;
        }
        if (options.deadline > 0ms && std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child; finished stays false and run.status stays -1.
            waitpid(child, &status, 0);
            break;
        }
    }
    // What it wrote just before it ended; a descendant that keeps the pipe open is not waited for.
    for (std::size_t index = 0; index < readers.size(); ++index)
        if (readers[index].fd >= 0) appendAvailable(readers[index].fd, *sinks[index]);
    // An exit with 3 gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
    if (run.finished) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    int reason = 0;
    // A successful exec closed the write end, so this reads 0 bytes; a missing program leaves a
    // whole int, ENOENT, and leads to the throw below.
    const bool execFailed = read(execErrorPipe[0], &reason, sizeof reason) == static_cast<ssize_t>(sizeof reason);
    if (options.onTerminal) {
        termios after{};
        run.settingsKept = tcgetattr(programSide, &after) == 0 && sameSettings(before, after);
    }
    for (int fd : {outputPipe[0], errorPipe[0], execErrorPipe[0], programSide, terminal})
        if (fd >= 0) close(fd);
    if (execFailed)
        throw std::runtime_error("test runner: cannot start " + arguments[0] + ": " + std::strerror(reason) +
                                 " (is it installed?)");
    return run;
}

std::vector<std::string> shellWords(const std::string& line) {
    wordexp_t words{};
    if (const int refused = wordexp(line.c_str(), &words, WRDE_NOCMD | WRDE_SHOWERR | WRDE_UNDEF); refused != 0)
        throw std::invalid_argument("test runner: cannot split \"" + line + "\" into words (wordexp error " +
                                    std::to_string(refused) +
                                    ": a redirection, a pipe, a command substitution or an "
                                    "unset variable, which need a shell)");
    // Copies the words out before wordfree releases them: prog 'a b' c gives three words, the
    // second being "a b".
    std::vector<std::string> split(words.we_wordv, words.we_wordv + words.we_wordc);
    wordfree(&words);
    return split;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so the condition is checked at least once, even with a zero
        // timeout, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace testing_support
