// Bytes from outside made safe to show on a terminal, in an XML page or a JSON document: the one
// escape of every program of the project.
#include "escape/escape.hpp"

#include <cstdio>

namespace escape {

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

// The code point of a valid UTF-8 sequence of `length` bytes.
char32_t codePointOf(std::string_view sequence, std::size_t length) {
    const auto at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    char32_t point = at(0) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (at(i) & 0x3F);
    return point;
}

// Whether a code point may be shown as it is: not a C1 control, and not one of the 66 code points
// that are never characters (U+FDD0 to U+FDEF and the last two of every plane). XML 1.0 forbids
// U+FFFE and U+FFFF in a document and discourages the others.
bool showable(char32_t point) {
    return !(point >= 0x80 && point < 0xA0) && !(point >= 0xFDD0 && point <= 0xFDEF) && (point & 0xFFFE) != 0xFFFE;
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
                   length > 0 && showable(codePointOf(bytes.substr(i), length))) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
            ++i;
        }
    }
    return text;
}

}  // namespace escape
