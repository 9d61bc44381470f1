// Code page 437, the PC's character set: what each byte looks like, and which byte a typed character is.
#pragma once

#include <cstdint>
#include <optional>

namespace console::cp437 {

// The Unicode character the PC shows for the byte. 0x00 shows as a blank, as on the PC; the control
// range 0x01-0x1F and 0x7F show as the PC's symbols (smileys, arrows, the house).
char32_t toUnicode(std::uint8_t byte);

// A printable ASCII character (0x20-0x7E) that stands in for the byte on a terminal that cannot show
// the real one: the base letter of an accented one, '+' '-' '|' for box lines, '#' for blocks.
// Only the bytes that show as blanks stand in as a blank.
char asciiStandIn(std::uint8_t byte);

// The byte of a typed character: printable ASCII as itself, a character beyond ASCII as its byte
// 0x80-0xFF where code page 437 holds it. The PC's symbols for the control range are not taken,
// since those codes are control keys (Ctrl+A is 1), not characters.
std::optional<std::uint8_t> fromUnicode(char32_t character);

}  // namespace console::cp437
