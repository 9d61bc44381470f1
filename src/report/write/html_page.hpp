// quelnix-report: the HTML page's streaming buffer, its text escaping and the anchors of its places.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "analyse/verdict.hpp"

namespace report {

// The page goes to its file as it is made, a buffer's worth at a time, so that memory does not
// grow with the page. The first write that fails is kept, with its errno; nothing is written
// after it.
class Page {
public:
    explicit Page(std::FILE* file);

    Page& operator+=(std::string_view text);

    // True when every byte reached the file; errno holds the first failure's reason otherwise.
    bool finish();

private:
    static constexpr std::size_t flushAt = 1 << 16;

    void flush();

    std::FILE* file_;
    std::string buffer_;
    bool failed_ = false;
    int errno_ = 0;
};

// Text for the page: control bytes and bytes that are not UTF-8 shown as "\\xNN" first (XML 1.0
// allows neither, not even as a character reference), then the markup characters escaped.
std::string escape(const std::string& text);

// A table cell of escaped text, right-aligned unless `left`.
void cell(Page& out, const std::string& text, bool left = false);

// The ids of the places in the page that the verdict's lines link to.
std::string logAnchor(std::size_t log);
std::string passAnchor(std::size_t log, std::size_t pass);
std::string densityAnchor(std::size_t density);
std::string checksAnchor(std::size_t log);
std::string channelAnchor(std::size_t log, std::size_t stretch, std::size_t channel);
std::string anchorOf(const Check& line);

}  // namespace report
