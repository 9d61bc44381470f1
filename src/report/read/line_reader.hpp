// Reads a log line by line through one large buffer, holding every line to its CR LF end.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "model/model.hpp"

namespace report {

// What a file that is not a regular file is, in the words of the message that refuses it ("a FIFO").
const char* fileKind(mode_t mode);

// What tells one file from another, and a file from itself once changed: a second look at a log
// must read the file that the first look read, as it was then.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t bytes = 0;
    timespec modified{};
};

class LineReader {
public:
    enum class Result { line, end, error };
    struct Buffer;  // of bufferSize bytes, kept from one reader for the next

    // The longest line it takes: a histogram row is about 20 KB, anything near this is not a log.
    static constexpr std::size_t bufferSize = 1 << 20;

    // Never waits: anything but a regular file (a FIFO, socket, device, directory) is refused
    // with what it is.
    // With `expected`, the file must be that one still (device, inode, size, modification time).
    bool open(const std::string& path, Problem& problem, const FileIdentity* expected = nullptr);
    const FileIdentity& identity() const { return identity_; }  // of the file opened

    // Goes back to a line start seen before, for a second look at a few lines: from there on it
    // reads secondLookBytes at a time, not a whole buffer of what follows.
    static constexpr std::size_t secondLookBytes = 64 * 1024;
    bool seek(std::uint64_t offset, std::uint64_t lineNumber, Problem& problem);

    // The next line, without its CR LF; valid until the next call. At the end of the file,
    // `end`, also when the file ends in what a power cut leaves after its last complete line: a
    // cut line, NUL bytes (a block the file system had allocated but not written), or a cut line
    // and then NUL bytes. A line with a bare LF is an error, and so is any other last line without
    // its CR LF; after a bare LF, `line` holds the line all the same, so that the caller can say
    // more about it.
    Result next(std::string_view& line, Problem& problem);

    // After `end`: how many bytes of a cut tail followed the last complete line, 0 when the file
    // ended with a line end; and the cut line without its NUL bytes, valid until the next call.
    std::uint64_t cutTailBytes() const { return cutTailBytes_; }
    std::string_view cutLine() const { return cutLine_; }

    std::uint64_t lineNumber() const { return lineNumber_; }  // of the line last returned
    std::uint64_t lineOffset() const { return lineOffset_; }  // its first byte in the file
    const std::string& path() const { return path_; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // Gives the buffer back for the next reader to take.
    struct BufferReturn {
        void operator()(Buffer* buffer) const;
    };

    Result fail(Problem& problem, std::uint64_t line, std::string reason) const;

    std::string path_;
    FileIdentity identity_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<Buffer, BufferReturn> buffer_;
    std::size_t begin_ = 0;               // first unread byte in buffer_
    std::size_t end_ = 0;                 // one past the last byte read into buffer_
    std::uint64_t bufferOffset_ = 0;      // file offset of buffer_[0]
    std::size_t readBytes_ = bufferSize;  // at most this many bytes a read
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t lineOffset_ = 0;
    std::uint64_t cutTailBytes_ = 0;  // kept over a seek: the second look never reaches the tail
    std::string_view cutLine_;
};

}  // namespace report
