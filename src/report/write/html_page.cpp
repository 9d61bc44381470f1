// quelnix-report: the HTML page's streaming buffer, its text escaping and the anchors of its places.
#include "write/html_page.hpp"

#include <cerrno>

#include "model/text.hpp"

namespace report {

// Between appends the buffer holds fewer than flushAt bytes, so the spare 4096 let a piece of up
// to that size go in without a reallocation. Nothing here closes the file or writes the rest on
// destruction: without finish(), the tail is lost.
Page::Page(std::FILE* file) : file_(file) { buffer_.reserve(flushAt + 4096); }

Page& Page::operator+=(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= flushAt) flush();
    return *this;
}

bool Page::finish() {
    // fwrite may leave bytes in the C library's own buffer, so a full disk can first show at the
    // fflush below; its result counts as much as a write's.
    flush();
    if (!failed_ && std::fflush(file_) != 0) {
        failed_ = true;
        errno_ = errno;
    }
    if (failed_) errno = errno_;
    return !failed_;
}

void Page::flush() {
    if (!failed_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failed_ = true;
        errno_ = errno;
    }
    // Cleared after a failure too, so that callers can go on appending unchecked without the
    // buffer growing.
    buffer_.clear();
    if (failed_) errno = errno_;
}

std::string escape(const std::string& text) {
    std::string escaped;
    for (char c : displayName(text)) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

void cell(Page& out, const std::string& text, bool left) {
    out += left ? "<td class=\"l\">" : "<td>";
    out += escape(text) + "</td>";
}

// Log, pass, density and stretch count from 1 in an id, but the channel keeps its own number: log
// 0, stretch 1, channel 5 gives log1-s2-ch05.
std::string logAnchor(std::size_t log) { return format("log%zu", log + 1); }
std::string passAnchor(std::size_t log, std::size_t pass) { return format("log%zu-pass%zu", log + 1, pass + 1); }
std::string densityAnchor(std::size_t density) { return format("density%zu", density + 1); }
std::string checksAnchor(std::size_t log) { return format("log%zu-checks", log + 1); }
std::string channelAnchor(std::size_t log, std::size_t stretch, std::size_t channel) {
    return format("log%zu-s%zu-ch%02zu", log + 1, stretch + 1, channel);
}

std::string anchorOf(const Check& line) {
    const Place& place = line.place;
    switch (place.kind) {
        case Place::Kind::log: return logAnchor(line.log);
        case Place::Kind::pass: return passAnchor(line.log, place.index);
        case Place::Kind::density: return densityAnchor(place.index);
        case Place::Kind::checks: return checksAnchor(line.log);
        case Place::Kind::limits:  // the verdict itself: the limits file and the history have no section of their own
        case Place::Kind::history: return "verdict";
        // The id that pageHeader gives the list of run records.
        case Place::Kind::plan: return "bench-runs";
        case Place::Kind::channel: break;
    }
    return channelAnchor(line.log, place.stretch, place.channel);
}

}  // namespace report
