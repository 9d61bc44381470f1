// The tests' one way to run a program: no shell between, its exit status, standard output and
// standard error, or, on a pseudo-terminal of its own, every byte it sent there and whether it left
// the terminal's settings as it found them. Beside it the small waits and reads that every kind of
// test needs, whether it drives a terminal, a guest or a log.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// How long a test waits for something to show; generous for a loaded machine.
inline constexpr std::chrono::milliseconds defaultTimeout = 10s;

// How a program ended and what it left.
struct ProgramRun {
    bool finished = false;      // false: still running at the deadline, and killed
    int status = -1;            // the exit status, or 128 + the signal that ended it
    std::string out;            // standard output, when it goes to a pipe
    std::string err;            // standard error, which always goes to a pipe
    std::string terminal;       // every byte sent to the pseudo-terminal, on a terminal run
    bool settingsKept = false;  // on a terminal run: the terminal's settings the same after it as before
};

struct RunOptions {
    // Standard input and output on a fresh pseudo-terminal that is the program's controlling
    // terminal, as in a shell; otherwise standard input is the test's and standard output a pipe.
    bool onTerminal = false;
    // Only these variables (NAME=VALUE); nothing: the test's own environment.
    std::optional<std::vector<std::string>> environment;
    // Runs in the child before the exec; when it returns false, the child exits with 126.
    bool (*prepareChild)() = nullptr;
    // Killed (SIGKILL) when still running after this long; zero: waited for however long it takes.
    std::chrono::milliseconds deadline = 0ms;
};

// Runs arguments[0] (looked up on PATH when it has no slash) with the other arguments as its words.
// Throws when the program cannot be started at all, or no pipe or pseudo-terminal can be made.
ProgramRun runProgram(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A line split into words as a shell would (quotes, patterns of file names, variables), but with
// no command substitution and no shell: for tests that write a command line as one string.
// Throws when the line holds what only a shell could do (a redirection, a pipe, a substitution).
std::vector<std::string> shellWords(const std::string& line);

// Polls the condition until it holds or the timeout passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = defaultTimeout);

// A file's bytes, whole; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testing_support
