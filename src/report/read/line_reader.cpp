// Reads a log line by line through one large buffer, holding every line to its CR LF end.
#include "read/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/text.hpp"
#include "read/spare_pool.hpp"

namespace report {

struct LineReader::Buffer {
    char bytes[bufferSize];  // uninitialised: only the bytes read into it are looked at
};

namespace {
// The line buffers of readers that were closed: a run over many logs allocates as many as readers
// are open at once (two: the log's, and the second look at a few of its lines).
SparePool<LineReader::Buffer> spareBuffers;
}  // namespace

void LineReader::BufferReturn::operator()(Buffer* buffer) const {
    spareBuffers.giveBack(std::unique_ptr<Buffer>(buffer));
}

const char* fileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISDIR(mode)) return "a directory";
    return "a file of an unknown kind";
}

namespace {
std::string notRegularFile(mode_t mode) {
    return format("not a regular file but %s; a log is a regular file: give the log file itself", fileKind(mode));
}
}  // namespace

// Anything but a regular file is refused before it is read, and a device or socket before it is
// even opened: a FIFO without a writer would wait forever, a terminal or a device can block or act
// on the open itself. The open does not block either, for a file swapped in between the two looks;
// the open file is checked once more, since that is the file that is read.
bool LineReader::open(const std::string& path, Problem& problem, const FileIdentity* expected) {
    path_ = path;
    file_.reset();
    if (struct stat named; ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        fail(problem, 0, notRegularFile(named.st_mode));
        return false;
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        fail(problem, 0, format("cannot open: %s", std::strerror(errno)));
        return false;
    }
    const auto refuse = [&](std::string reason) {
        ::close(descriptor);
        fail(problem, 0, std::move(reason));
        return false;
    };
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0) return refuse(format("cannot open: %s", std::strerror(errno)));
    if (!S_ISREG(opened.st_mode)) return refuse(notRegularFile(opened.st_mode));
    identity_ = {opened.st_dev, opened.st_ino, opened.st_size, opened.st_mtim};
    if (expected) {
        const char* changed = nullptr;
        if (identity_.device != expected->device || identity_.inode != expected->inode)
            changed = "another file (another device or inode) is at its name now";
        else if (identity_.bytes != expected->bytes)
            changed = "its size changed";
        else if (identity_.modified.tv_sec != expected->modified.tv_sec ||
                 identity_.modified.tv_nsec != expected->modified.tv_nsec)
            changed = "its modification time changed";
        if (changed)
            return refuse(
                format("not the file that was read first: %s while it was being read; give it again once "
                       "it is complete",
                       changed));
    }
    // Reads from a regular file never wait, but the stream would take EAGAIN for an error.
    if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        return refuse(format("cannot open: %s", std::strerror(errno)));
    file_.reset(::fdopen(descriptor, "rb"));
    if (!file_) return refuse(format("cannot open: %s", std::strerror(errno)));
    // The buffer is ours; a second one inside the stream would only copy the bytes once more.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    if (!buffer_) {
        std::unique_ptr<Buffer> kept = spareBuffers.take();
        buffer_.reset(kept ? kept.release() : new Buffer);
    }
    begin_ = end_ = 0;
    bufferOffset_ = 0;
    readBytes_ = bufferSize;
    atEnd_ = false;
    lineNumber_ = lineOffset_ = 0;
    cutTailBytes_ = 0;
    cutLine_ = {};
    return true;
}

bool LineReader::seek(std::uint64_t offset, std::uint64_t lineNumber, Problem& problem) {
    if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        fail(problem, 0, format("cannot go back in the file for a second look: %s", std::strerror(errno)));
        return false;
    }
    begin_ = end_ = 0;
    bufferOffset_ = offset;
    readBytes_ = secondLookBytes;
    atEnd_ = false;
    lineNumber_ = lineNumber > 0 ? lineNumber - 1 : 0;
    lineOffset_ = offset;
    return true;
}

namespace {
// A power cut leaves the start of the line being written, then NUL bytes or nothing. A CR can only
// be the cut line's last byte, just before its LF would have come.
bool isCutTail(std::string_view tail, std::string_view& cutLine) {
    cutLine = tail.substr(0, tail.find('\0'));
    const std::string_view nulBytes = tail.substr(cutLine.size());
    const std::size_t carriageReturn = cutLine.find('\r');
    return nulBytes.find_first_not_of('\0') == std::string_view::npos &&
           (carriageReturn == std::string_view::npos || carriageReturn == cutLine.size() - 1);
}
}  // namespace

LineReader::Result LineReader::fail(Problem& problem, std::uint64_t line, std::string reason) const {
    reject(problem, path_, line, std::move(reason));
    return Result::error;
}

LineReader::Result LineReader::next(std::string_view& line, Problem& problem) {
    for (;;) {
        const char* start = buffer_->bytes + begin_;
        const std::size_t available = end_ - begin_;
        if (const void* found = std::memchr(start, '\n', available)) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - start);
            ++lineNumber_;
            lineOffset_ = bufferOffset_ + begin_;
            begin_ += length + 1;
            if (length == 0 || start[length - 1] != '\r') {
                line = std::string_view(start, length);
                return fail(problem, lineNumber_, "the line ends in a bare LF; log lines end in CR LF");
            }
            line = std::string_view(start, length - 1);
            return Result::line;
        }
        if (atEnd_) {
            if (available == 0) return Result::end;
            if (!isCutTail(std::string_view(start, available), cutLine_))
                return fail(problem, lineNumber_ + 1,
                            "the last line has no CR LF line end, and its bytes are not what a power cut "
                            "leaves (a cut line, then NUL bytes only)");
            cutTailBytes_ = available;
            begin_ = end_;
            return Result::end;
        }
        if (begin_ > 0) {
            std::memmove(buffer_->bytes, start, available);
            bufferOffset_ += begin_;
            begin_ = 0;
            end_ = available;
        }
        if (end_ == bufferSize)
            return fail(problem, lineNumber_ + 1, format("no line end within %zu bytes: not a log", bufferSize));
        const std::size_t got =
            std::fread(buffer_->bytes + end_, 1, std::min(bufferSize - end_, readBytes_), file_.get());
        if (got == 0) {
            if (std::ferror(file_.get())) return fail(problem, 0, format("cannot read: %s", std::strerror(errno)));
            atEnd_ = true;
        }
        end_ += got;
    }
}

}  // namespace report
