// The record's file: a temporary file, fsync, a rename that never replaces, and the folder's fsync.
#include "record/record_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages/format.hpp"

namespace record {

namespace {

constexpr int mostTries = 10000;  // as many as there are names for each log

bool writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t got = ::write(descriptor, text.data() + written, text.size() - written);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) errno = ENOSPC;  // a write that takes nothing, as a full disk can give
        if (got <= 0) return false;
        written += static_cast<std::size_t>(got);
    }
    return true;
}

// The name under `temporary` becomes `name` unless something exists there. A file system that
// cannot rename without replacing gets a hard link and the temporary name's removal instead.
int renameWithoutReplacing(const char* temporary, const char* name) {
    if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(temporary, name) != 0) return errno;
    ::unlink(temporary);
    return 0;
}

}  // namespace

std::string writeNewFile(const std::string& stem, const char* extension, const std::string& text,
                         std::string& problem) {
    std::string temporary = "." + stem + "-XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        problem = messages::format("cannot create a temporary file for it: %s", std::strerror(errno));
        return "";
    }
    // The descriptor's mode is 0600; a record is as readable as the logs beside it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    bool good = writeAll(descriptor, text) && ::fsync(descriptor) == 0;
    int error = good ? 0 : errno;
    if (::close(descriptor) != 0 && good) {
        good = false;
        error = errno;
    }
    if (!good) {
        problem = messages::format("cannot write it: %s", std::strerror(error));
        ::unlink(temporary.c_str());
        return "";
    }
    for (int attempt = 0; attempt < mostTries; ++attempt) {
        const std::string name =
            attempt == 0 ? stem + extension : messages::format("%s-%d%s", stem.c_str(), attempt, extension);
        error = renameWithoutReplacing(temporary.c_str(), name.c_str());
        if (error == EEXIST) continue;
        if (error != 0) break;
        const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            const bool folderSynced = ::fsync(folder) == 0;
            error = errno;
            ::close(folder);
            if (!folderSynced) {
                problem =
                    messages::format("%s: its folder could not be synced: %s", name.c_str(), std::strerror(error));
                return "";
            }
        }
        return name;
    }
    ::unlink(temporary.c_str());
    problem = error == EEXIST ? messages::format("every name from %s%s on is taken", stem.c_str(), extension)
                              : messages::format("cannot name it: %s", std::strerror(error));
    return "";
}

}  // namespace record
