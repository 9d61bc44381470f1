// The record's file: a temporary file, fsync, a rename that never replaces (or, at the end of the
// run, replaces only the record's own provisional file), and the folder's fsync.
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

// The folder's entries on stable storage: a rename is not kept over a power cut until then.
std::string syncFolder(const std::string& name) {
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return "";
    const bool folderSynced = ::fsync(folder) == 0;
    const int error = errno;
    ::close(folder);
    if (folderSynced) return "";
    return messages::format("%s: its folder could not be synced: %s", name.c_str(), std::strerror(error));
}

// The text to stable storage through `descriptor`, which is closed; the reason when it fails.
std::string writeAndSync(int descriptor, const std::string& text) {
    bool good = writeAll(descriptor, text) && ::fsync(descriptor) == 0;
    int error = good ? 0 : errno;
    if (::close(descriptor) != 0 && good) {
        good = false;
        error = errno;
    }
    return good ? "" : messages::format("cannot write it: %s", std::strerror(error));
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
    problem = writeAndSync(descriptor, text);
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
        return "";
    }
    int error = 0;
    for (int attempt = 0; attempt < mostTries; ++attempt) {
        const std::string name =
            attempt == 0 ? stem + extension : messages::format("%s-%d%s", stem.c_str(), attempt, extension);
        error = renameWithoutReplacing(temporary.c_str(), name.c_str());
        if (error == EEXIST) continue;
        if (error != 0) break;
        problem = syncFolder(name);
        return problem.empty() ? name : "";
    }
    ::unlink(temporary.c_str());
    problem = error == EEXIST ? messages::format("every name from %s%s on is taken", stem.c_str(), extension)
                              : messages::format("cannot name it: %s", std::strerror(error));
    return "";
}

bool replaceOwnFile(const std::string& name, const std::string& text, std::string& problem) {
    // A name of its own beside the file, known in advance: two runs never share a record's name,
    // since they never share a log's. A leftover of a run that died here is written over; a link
    // planted under the name is refused (O_NOFOLLOW), never followed.
    const std::string temporary = "." + name + ".final";
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        problem = messages::format("cannot create a temporary file for it: %s", std::strerror(errno));
        return false;
    }
    problem = writeAndSync(descriptor, text);
    if (problem.empty() && ::rename(temporary.c_str(), name.c_str()) != 0)
        problem = messages::format("cannot name it: %s", std::strerror(errno));
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
        return false;
    }
    problem = syncFolder(name);
    return problem.empty();
}

}  // namespace record
