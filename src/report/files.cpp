// The report's inputs given twice, and outputs written so that nothing is destroyed.
#include "report/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>

#include "report/text_format.hpp"

namespace report {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Whether two regular files of the same size hold the same bytes; false on any read error, so
// that both are read and whatever is wrong gets reported there.
bool sameBytes(const std::string& first, const std::string& second) {
    std::unique_ptr<std::FILE, FileCloser> a(std::fopen(first.c_str(), "rb"));
    std::unique_ptr<std::FILE, FileCloser> b(std::fopen(second.c_str(), "rb"));
    if (!a || !b) return false;
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    for (;;) {
        const std::size_t gotA = std::fread(bufferA.data(), 1, bufferA.size(), a.get());
        const std::size_t gotB = std::fread(bufferB.data(), 1, bufferB.size(), b.get());
        if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) return false;
        if (gotA < bufferA.size()) return std::feof(a.get()) && std::feof(b.get());
    }
}

}  // namespace

Inputs distinctInputs(const std::vector<std::string>& paths) {
    Inputs inputs;
    std::vector<struct stat> kept;  // of inputs.paths
    const struct stat noStatus{};
    for (const std::string& path : paths) {
        struct stat status{};
        const bool regular = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        std::string duplicate;
        for (std::size_t i = 0; regular && duplicate.empty() && i < kept.size(); ++i) {
            const struct stat& other = kept[i];
            if (!S_ISREG(other.st_mode)) continue;
            if (other.st_dev == status.st_dev && other.st_ino == status.st_ino)
                duplicate = displayName(path) + " is the same file as " + displayName(inputs.paths[i]) +
                            " (same device and inode): read once";
            else if (other.st_size == status.st_size && sameBytes(inputs.paths[i], path))
                duplicate = displayName(path) + " holds the same bytes as " + displayName(inputs.paths[i]) +
                            ": read once, as " + displayName(inputs.paths[i]);
        }
        if (!duplicate.empty()) {
            inputs.duplicates.push_back(duplicate);
            continue;
        }
        inputs.paths.push_back(path);
        kept.push_back(regular ? status : noStatus);
        inputs.files.push_back(regular ? LogFile{static_cast<std::uint64_t>(status.st_size),
                                                 static_cast<std::int64_t>(status.st_mtim.tv_sec)}
                                       : LogFile{});
    }
    return inputs;
}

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
