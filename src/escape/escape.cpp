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

// The format characters (Unicode's general category Cf, as of Unicode 15): invisible, and some of
// them reorder the text around them. The bidirectional controls among them (U+202A to U+202E,
// U+2066 to U+2069, U+200E, U+200F, U+061C) can make "SN-" U+202E "2400" read as "SN-0042", and
// the others (U+200B, U+2060, U+FEFF, U+00AD...) make two different names look alike.
struct CodePoints {
    char32_t first, last;
};
constexpr CodePoints formatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool formatCharacter(char32_t point) {
    for (const CodePoints& range : formatCharacters)
        if (point >= range.first && point <= range.last) return true;
    return false;
}

// Whether a code point may be shown as it is: not a C1 control, not a format character, and not
// one of the 66 code points that are never characters (U+FDD0 to U+FDEF and the last two of every
// plane). XML 1.0 forbids U+FFFE and U+FFFF in a document and discourages the others.
bool showable(char32_t point) {
    return !(point >= 0x80 && point < 0xA0) && !formatCharacter(point) && !(point >= 0xFDD0 && point <= 0xFDEF) &&
           (point & 0xFFFE) != 0xFFFE;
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
