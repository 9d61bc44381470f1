// Text helpers every room of the report uses: printf-style texts, and bytes from outside made safe to show.
#include "model/text.hpp"

#include <cstdarg>
#include <cstdio>

namespace report {

// Most texts are a number or a few words: they fit the stack buffer, and one vsnprintf makes them.
// Only a longer one needs the second, into a string of its length.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

namespace {
// The length of the valid UTF-8 sequence at the start of `bytes` (no overlong form, no
// surrogate, nothing above U+10FFFF), 0 when there is none.
std::size_t utf8Length(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
}
}  // namespace

std::string escapeBytes(std::string_view bytes, bool asciiOnly) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (asciiOnly && (byte == '\t' || byte == '\r' || byte == '"' || byte == '\\')) {
            text += byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : byte == '"' ? "\\\"" : "\\\\";
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = asciiOnly ? 0 : utf8Length(bytes.substr(i));
                   length > 0 && !(byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += format("\\x%02X", byte);
            ++i;
        }
    }
    return text;
}

}  // namespace report
