// The bounded reading of a small input file: looked at before it is opened, opened without
// blocking, and read with one byte to spare so that a file that grows meanwhile is seen.
#include "read/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "model/text.hpp"
#include "read/line_reader.hpp"

namespace report {

namespace {

std::string sizeText(std::size_t bytes) {
    if (bytes % (std::size_t{1} << 20) == 0) return format("%zu MiB", bytes >> 20);
    if (bytes % (std::size_t{1} << 10) == 0) return format("%zu KiB", bytes >> 10);
    return format("%zu bytes", bytes);
}

}  // namespace

bool readInputFile(const std::string& path, const char* kind, std::size_t largestBytes, std::string& text,
                   Problem& problem) {
    problem = Problem{};
    problem.file = path;
    text.clear();
    const auto refuse = [&](int descriptor, std::string reason) {
        if (descriptor >= 0) ::close(descriptor);
        problem.reason = std::move(reason);
        text.clear();
        return false;
    };
    const std::string tooLarge = format("the %s is larger than %zu bytes (%s): not a %s", kind, largestBytes,
                                        sizeText(largestBytes).c_str(), kind);
    // Looked at before it is opened: opening a device or a terminal can act on it, and opening a
    // FIFO waits for a writer.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return refuse(-1, format("cannot open the %s: %s", kind, std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return refuse(-1, format("the %s is not a regular file but %s", kind, fileKind(status.st_mode)));
    if (static_cast<std::uint64_t>(status.st_size) > largestBytes) return refuse(-1, tooLarge);
    // Without blocking: a file swapped for a FIFO since the look must not hang the report.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return refuse(-1, format("cannot open the %s: %s", kind, std::strerror(errno)));
    if (::fstat(descriptor, &status) != 0)
        return refuse(descriptor, format("cannot read the %s: %s", kind, std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return refuse(descriptor, format("the %s is not a regular file but %s", kind, fileKind(status.st_mode)));
    if (static_cast<std::uint64_t>(status.st_size) > largestBytes) return refuse(descriptor, tooLarge);
    // One byte more than allowed tells a file that grew since the look.
    text.resize(largestBytes + 1);
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(descriptor, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refuse(descriptor, format("cannot read the %s: %s", kind, std::strerror(errno)));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > largestBytes) return refuse(descriptor, tooLarge);
    text.resize(filled);
    ::close(descriptor);
    return true;
}

}  // namespace report
