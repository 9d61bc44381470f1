// The code page 437 tables: the PC's glyph for every byte, its ASCII stand-in, and the way back.
#include "console/cp437.hpp"

namespace console::cp437 {

namespace {

constexpr std::uint8_t firstPrintable = 0x20;
constexpr std::uint8_t lastPrintable = 0x7E;
constexpr std::uint8_t house = 0x7F;
constexpr std::uint8_t firstHigh = 0x80;

// 0x00-0x1F: the PC draws the control codes as symbols; 0x00 shows as a blank.
constexpr char32_t controlGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00-07
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // 08-0F
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10-17
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // 18-1F
};

// 0x80-0xFF: accented letters, currency, box drawing, blocks, Greek and mathematical signs.
constexpr char32_t highGlyphs[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80-87
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // 88-8F
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90-97
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',  // 98-9F
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0-A7
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // A8-AF
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0-B7
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',  // B8-BF
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0-C7
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',  // C8-CF
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0-D7
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',  // D8-DF
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0-E7
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',  // E8-EF
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0-F7
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',  // F8-FF
};

// The ASCII stand-ins, in the same order as the glyph tables above.
constexpr char controlStandIns[] = " oo*****#o#mfdd*><|!PS-|^v><L-^v";
constexpr char houseStandIn = '^';
constexpr char highStandIns[] =
    "CueaaaaceeeiiiAA"   // 80-8F
    "EaAooouuyOUcLYPf"   // 90-9F
    "aiounNao?--%%!<>"   // A0-AF
    ".:#|++++++|+++++"   // B0-BF: shades, then single and double box lines
    "++++-++++++++=++"   // C0-CF
    "+++++++++++#####"   // D0-DF: box corners, then the blocks
    "aBGpSsutFOOd8fen"   // E0-EF
    "=+><()/~o..vn2# ";  // F0-FF: 0xFF is the PC's other blank
static_assert(sizeof controlStandIns - 1 == 32, "one stand-in for each control code");
static_assert(sizeof highStandIns - 1 == 128, "one stand-in for each byte from 0x80");

}  // namespace

char32_t toUnicode(std::uint8_t byte) {
    if (byte < firstPrintable) return controlGlyphs[byte];
    if (byte <= lastPrintable) return byte;
    if (byte == house) return U'\u2302';
    return highGlyphs[byte - firstHigh];
}

char asciiStandIn(std::uint8_t byte) {
    if (byte < firstPrintable) return controlStandIns[byte];
    if (byte <= lastPrintable) return static_cast<char>(byte);
    if (byte == house) return houseStandIn;
    return highStandIns[byte - firstHigh];
}

std::optional<std::uint8_t> fromUnicode(char32_t character) {
    if (character >= firstPrintable && character <= lastPrintable) return static_cast<std::uint8_t>(character);
    for (int index = 0; index < 128; ++index)
        if (highGlyphs[index] == character) return static_cast<std::uint8_t>(firstHigh + index);
    return std::nullopt;
}

}  // namespace console::cp437
