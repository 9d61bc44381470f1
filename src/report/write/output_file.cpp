// The report's outputs, written so that nothing is destroyed: never an input, a bench log, a link or a
// device, and never half of a report.
#include "write/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "model/text.hpp"

namespace report {

std::string outputRefusal(const std::string& path, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs)
        if (input == path) return "it is one of the input logs";
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return {};  // a new file, or the write will say what is wrong
    if (S_ISLNK(status.st_mode)) return "it is a symbolic link, which the report does not follow; name the file itself";
    if (!S_ISREG(status.st_mode))
        return "it exists and is not a regular file (a directory, device, FIFO or socket); the report writes only "
               "regular files";
    for (const std::string& input : inputs) {
        struct stat other{};
        if (::stat(input.c_str(), &other) == 0 && other.st_dev == status.st_dev && other.st_ino == status.st_ino)
            return "it is the same file as the input log " + displayName(input) + " (same device and inode)";
    }
    // A log the bench wrote, even one not given this time, is never written over.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

bool writeOutput(const std::string& path, const std::function<bool(std::FILE*)>& write, std::string& error) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto fail = [&](const char* doing, int errorNumber) {
        error = format("cannot %s %s: %s", doing, displayName(path).c_str(), std::strerror(errorNumber));
        return false;
    };
    std::random_device random;
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
        temporary = format("%s/.%s.%08x", folder.c_str(), base.c_str(), static_cast<unsigned>(random()));
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) return fail("create a temporary file beside", errno);
    }
    if (descriptor < 0) return fail("create a temporary file beside", EEXIST);
    std::FILE* out = ::fdopen(descriptor, "wb");
    if (!out) {
        const int errorNumber = errno;
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return fail("write", errorNumber);
    }
    errno = 0;
    bool written = write(out);
    int errorNumber = errno;
    if (written && ::fsync(descriptor) != 0) {
        written = false;
        errorNumber = errno;
    }
    if (std::fclose(out) != 0 && written) {
        written = false;
        errorNumber = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return fail("write", errorNumber ? errorNumber : EIO);
    }
    // Whatever appeared at the path since it was checked is never replaced, unless it is a
    // regular file (an older report).
    struct stat status{};
    const bool exists = ::lstat(path.c_str(), &status) == 0;
    int renamed = 0;
    if (!exists)
        renamed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    else if (S_ISREG(status.st_mode))
        renamed = ::rename(temporary.c_str(), path.c_str());
    else
        renamed = (errno = EEXIST, -1);
    if (renamed != 0) {
        errorNumber = errno;
        ::unlink(temporary.c_str());
        return fail("put the report in place at", errorNumber);
    }
    return true;
}

}  // namespace report
