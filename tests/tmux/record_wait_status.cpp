// Runs a program as its child and writes how the child ended, as its wait status tells it, to a
// file: "exited N", or "signal N" with " core" when it left a core dump. The shell's $? cannot tell
// death by a signal from an exit with 128 + its number; the end-to-end tests must.
// Usage: record-wait-status STATUS-FILE PROGRAM [ARGUMENT...]
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
void survive(int) {}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: record-wait-status STATUS-FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    // Ctrl+C and Ctrl+\ reach the whole foreground group, this process too, and so may the hang-up of
    // a closed terminal; it must live on to record the end. Caught, not ignored: an ignored signal
    // would stay ignored in the program.
    struct sigaction action {};
    action.sa_handler = survive;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGQUIT, SIGHUP}) sigaction(signalNumber, &action, nullptr);

    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "record-wait-status: cannot fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "record-wait-status: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "record-wait-status: cannot wait for %s: %s\n", argv[2], std::strerror(errno));
            return 2;
        }
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "record-wait-status: cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    if (WIFSIGNALED(status))
        std::fprintf(out, "signal %d%s\n", WTERMSIG(status), WCOREDUMP(status) ? " core" : "");
    else
        std::fprintf(out, "exited %d\n", WEXITSTATUS(status));
    std::fclose(out);
    // As a shell would report it, so that $? after this is what it would be without it.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
