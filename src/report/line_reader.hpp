// Reads a log line by line through one large buffer, holding every line to its CR LF end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.hpp"

namespace report {

class LineReader {
public:
    enum class Result { line, end, error };

    // The longest line it takes: a histogram row is about 20 KB, anything near this is not a log.
    static constexpr std::size_t bufferSize = 1 << 20;

    bool open(const std::string& path, Problem& problem);

    // Goes back to a line start seen before, for a second look at a few lines.
    bool seek(std::uint64_t offset, std::uint64_t lineNumber, Problem& problem);

    // The next line, without its CR LF; valid until the next call. At the end of the file,
    // `end`. A line without its CR LF, or with a bare LF, is an error; after a bare LF, `line`
    // holds the line all the same, so that the caller can say more about it.
    Result next(std::string_view& line, Problem& problem);

    std::uint64_t lineNumber() const { return lineNumber_; }  // of the line last returned
    std::uint64_t lineOffset() const { return lineOffset_; }  // its first byte in the file
    const std::string& path() const { return path_; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    Result fail(Problem& problem, std::uint64_t line, std::string reason) const;

    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;           // first unread byte in buffer_
    std::size_t end_ = 0;             // one past the last byte read into buffer_
    std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
    bool atEnd_ = false;
    std::uint64_t lineNumber_ = 0;
    std::uint64_t lineOffset_ = 0;
};

}  // namespace report
