// Shared test fixtures.
#include "support/test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "card/card.hpp"
#include "console/console.hpp"
#include "logs/logs.hpp"
#include "ports/recorder.hpp"
#include "ports/sim_card.hpp"
#include "stats/stats.hpp"

namespace testing_support {

void restoreAllStartValues() {
    console::restoreStartValuesForTests();
    card::restoreStartValuesForTests();
    stats::restoreStartValuesForTests();
    logs::restoreStartValuesForTests();
    ports::restoreStartValuesForTests();
    ports::sim_card::restoreStartValuesForTests();
    ports::recording::clear();
}

void HeadlessTest::SetUp() { restart(); }

void HeadlessTest::restart() {
    restoreAllStartValues();
    ports::install(bus());
    console::start(frontend);
}

void RunWindowTest::SetUp() {
    HeadlessTest::SetUp();
    console::textmode(64);
    console::window(1, 1, 79, 50);
}

void HeadlessTest::TearDown() { console::finish(); }

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelnix-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    directory = pattern;
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(directory);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    // Read-only directories made by a test must not keep their contents from being removed.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ignored);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored))
        if (entry.is_directory(ignored)) std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory, ignored);
}

ProgramCopiesForAnyUser::ProgramCopiesForAnyUser() {
    // /tmp rather than TMPDIR, which may lie in a folder of the user running the tests.
    std::string pattern = "/tmp/quelnix-programs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder under /tmp for program copies: " + std::string(std::strerror(errno)));
    directory = pattern;
    std::filesystem::permissions(directory, std::filesystem::perms(0755));
}

ProgramCopiesForAnyUser::~ProgramCopiesForAnyUser() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

std::string ProgramCopiesForAnyUser::copyOf(const std::string& program) {
    const std::filesystem::path copy = std::filesystem::path(directory) / std::filesystem::path(program).filename();
    if (!std::filesystem::exists(copy)) {
        std::filesystem::copy_file(program, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
    }
    return copy.string();
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::string>> logRows(const std::string& path) {
    const std::string bytes = readFile(path);
    EXPECT_GE(bytes.size(), 2u) << path;
    EXPECT_EQ(bytes.substr(bytes.size() < 2 ? 0 : bytes.size() - 2), "\r\n") << path << " ends in the middle of a line";
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) break;
        std::vector<std::string> fields;
        std::stringstream line(bytes.substr(start, end - start));
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
        start = end + 2;
    }
    return rows;
}

namespace {
void appendAvailable(int fd, std::string& bytes) {
    char buffer[4096];
    for (ssize_t length; (length = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

TerminalRun runInTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, bool (*prepareChild)()) {
    TerminalRun run;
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
    std::vector<char*> variables;
    for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(programSide, TIOCSCTTY, 0);
        dup2(programSide, STDIN_FILENO);
        dup2(programSide, STDOUT_FILENO);
        dup2(errorPipe[1], STDERR_FILENO);
        if (prepareChild != nullptr && !prepareChild()) _exit(126);
        execve(program.c_str(), argv.data(), variables.data());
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

}  // namespace testing_support
