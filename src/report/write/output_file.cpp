// The report's outputs, written so that nothing is destroyed: never an input, a bench log, a link or a
// device, and never half of a report.
#include "write/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "model/text.hpp"

namespace report {
namespace {

struct SplitPath {
    std::string folder;
    std::string base;
};

SplitPath splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why the file at `path` (not followed if a link) may not be replaced by a report, or empty when
// it may; empty too when there is nothing there.
std::string existingFileRefusal(const std::string& path, const ReadFiles& inputs) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};  // a new file, or the write will say what is wrong
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link, which the report does not follow; name the file itself";
    if (!S_ISREG(status.st_mode))
        return "it exists and is not a regular file (a directory, device, FIFO or socket); the report writes only "
               "regular files";
    struct stat other {};
    for (const std::string& input : inputs.logs)
        if (::stat(input.c_str(), &other) == 0 && sameFile(other, status))
            return "it is the same file as the input log " + displayName(input) + " (same device and inode)";
    if (!inputs.limits.empty() && ::stat(inputs.limits.c_str(), &other) == 0 && sameFile(other, status))
        return "it is the same file as the limits file " + displayName(inputs.limits) + " (same device and inode)";
    // A log the bench wrote, even one not given this time, is never written over.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0) {
        char start[16];
        const ssize_t got = ::read(descriptor, start, sizeof start);
        ::close(descriptor);
        const std::string_view head(start, got > 0 ? static_cast<std::size_t>(got) : 0);
        if (head.starts_with("Channel\tRange\t") || head.starts_with("CH00\tCH01\t"))
            return "it holds a bench log (its first line is a log header); the report never writes over a log";
    }
    return {};
}

// ---- Ending signals while an output is open ----
//
// The handler may only call what is safe in a signal handler: the temporary file's name waits in a
// fixed buffer, named only while the file is ours (the ending signals are blocked while it is
// created and while it is renamed, so that the name never points at someone else's file).
constexpr int endingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
char temporaryName[PATH_MAX];
volatile sig_atomic_t temporaryNamed = 0;

void removeTemporaryAndEnd(int signalNumber) {
    if (temporaryNamed) ::unlink(temporaryName);
    // SA_RESETHAND gave back the default action: once the handler returns, the signal raised here
    // ends the process as it would have without the handler.
    ::raise(signalNumber);
}

// Once per process. A signal the report was started with ignored stays ignored: whoever started
// it asked for that.
void takeEndingSignals() {
    static bool taken = false;
    if (taken) return;
    taken = true;
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    sigfillset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (const int signalNumber : endingSignals) {
        struct sigaction before {};
        if (::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signalNumber, &action, nullptr);
    }
}

// Holds the ending signals back for its lifetime; one that came meanwhile is taken at its end. It
// holds them for the calling thread: the report writes its outputs once the readers' workers have
// ended, so no other thread is there to take one.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signalNumber : endingSignals) sigaddset(&held, signalNumber);
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Creates the temporary file beside `split`'s name: a dot, as much of the name as leaves room for
// the random end within the longest file name, the random end. -1 with errno on failure.
int createTemporary(const SplitPath& split, std::string& temporary) {
    constexpr std::size_t randomEnd = 9;  // ".%08x"
    const std::string base = split.base.substr(0, NAME_MAX - 1 - randomEnd);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = format("%s/.%s.%08x", split.folder.c_str(), base.c_str(), static_cast<unsigned>(random()));
        if (temporary.size() >= sizeof temporaryName) return (errno = ENAMETOOLONG, -1);
        const EndingSignalsHeld held;
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            std::memcpy(temporaryName, temporary.c_str(), temporary.size() + 1);
            temporaryNamed = 1;
            return descriptor;
        }
        if (errno != EEXIST) return -1;
    }
    return (errno = EEXIST, -1);
}

// Removes the temporary file, which must be ours at that name (signals held).
void removeTemporary(const std::string& temporary) {
    temporaryNamed = 0;
    ::unlink(temporary.c_str());
}

// Puts the whole temporary file at `path`. What was there is swapped out, not replaced: it is
// looked at under the temporary name, where nothing else changes it, and put back if it is
// something the report must not write over. Signals held; the temporary name is gone after it.
bool putInPlace(const std::string& temporary, const std::string& path, const ReadFiles& inputs, std::string& refusal,
                int& errorNumber) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        temporaryNamed = 0;
        return true;
    }
    errorNumber = errno;
    if (errorNumber != EEXIST) {
        removeTemporary(temporary);
        return false;
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
        errorNumber = errno;
        if (errorNumber == EINVAL) {
            // A file system that cannot swap two names: a last look just before a plain rename.
            refusal = existingFileRefusal(path, inputs);
            if (refusal.empty() && ::rename(temporary.c_str(), path.c_str()) == 0) {
                temporaryNamed = 0;
                return true;
            }
            if (refusal.empty()) errorNumber = errno;
        }
        removeTemporary(temporary);
        return false;
    }
    // The older file is at the temporary name now, the report at the path.
    refusal = existingFileRefusal(temporary, inputs);
    if (refusal.empty()) {
        removeTemporary(temporary);  // the older report
        return true;
    }
    // Put back; if the report went from the path meanwhile, into the empty place.
    const bool swappedBack = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
    if (!swappedBack &&
        (errno != ENOENT || ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)) {
        errorNumber = errno;
        temporaryNamed = 0;
        refusal += format("; it could not be put back (%s) and is now at %s", std::strerror(errorNumber),
                          displayName(temporary).c_str());
        return false;
    }
    if (swappedBack) removeTemporary(temporary);  // the report, swapped out again
    temporaryNamed = 0;
    return false;
}

}  // namespace

std::string outputRefusal(const std::string& path, const ReadFiles& inputs) {
    for (const std::string& input : inputs.logs)
        if (input == path) return "it is one of the input logs";
    if (path == inputs.limits) return "it is the limits file";
    return existingFileRefusal(path, inputs);
}

bool sameOutputFile(const std::string& first, const std::string& second) {
    if (first == second) return true;
    struct stat a {
    }, b{};
    if (::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && sameFile(a, b)) return true;
    const SplitPath splitFirst = splitPath(first), splitSecond = splitPath(second);
    if (splitFirst.base != splitSecond.base) return false;
    char folderFirst[PATH_MAX], folderSecond[PATH_MAX];
    return ::realpath(splitFirst.folder.c_str(), folderFirst) && ::realpath(splitSecond.folder.c_str(), folderSecond) &&
           std::strcmp(folderFirst, folderSecond) == 0;
}

bool writeOutput(const std::string& path, const ReadFiles& inputs, const std::function<bool(std::FILE*)>& write,
                 std::string& error) {
    const auto fail = [&](const char* doing, int errorNumber) {
        error = format("cannot %s %s: %s", doing, displayName(path).c_str(), std::strerror(errorNumber));
        return false;
    };
    takeEndingSignals();
    std::string temporary;
    const int descriptor = createTemporary(splitPath(path), temporary);
    if (descriptor < 0) return fail("create a temporary file beside", errno);
    std::FILE* out = ::fdopen(descriptor, "wb");
    if (!out) {
        const int errorNumber = errno;
        ::close(descriptor);
        const EndingSignalsHeld held;
        removeTemporary(temporary);
        return fail("write", errorNumber);
    }
    errno = 0;
    bool written = write(out);
    int errorNumber = errno;
    if (written && std::fflush(out) != 0) {
        written = false;
        errorNumber = errno;
    }
    if (written && ::fsync(descriptor) != 0) {
        written = false;
        errorNumber = errno;
    }
    if (std::fclose(out) != 0 && written) {
        written = false;
        errorNumber = errno;
    }
    const EndingSignalsHeld held;
    if (!written) {
        removeTemporary(temporary);
        return fail("write", errorNumber ? errorNumber : EIO);
    }
    std::string refusal;
    if (!putInPlace(temporary, path, inputs, refusal, errorNumber)) {
        if (!refusal.empty()) {
            error = "will not put the report in place at " + displayName(path) + ": " + refusal;
            return false;
        }
        return fail("put the report in place at", errorNumber);
    }
    return true;
}

}  // namespace report
