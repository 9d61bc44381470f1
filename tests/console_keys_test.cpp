// The terminal front-end's tables: code page 437 glyphs and stand-ins, PC key codes, PC colours,
// and which terminals are the Linux console.
#include <gtest/gtest.h>

#include <curses.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "console/key_translation.hpp"
#include "console/linux_console.hpp"
#include "console/terminal.hpp"

namespace {

using console::cp437::asciiStandIn;
using console::cp437::fromUnicode;
using console::cp437::toUnicode;

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Each row sits at an edge of a block of the table, where an entry too many or too few shows first.
TEST(CodePage437, GlyphsAtTheEdgesOfEachBlock) {
    const struct {
        std::uint8_t byte;
        char32_t glyph;
    } rows[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x1F, U'\u25BC'},
        {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x8F, U'\u00C5'}, {0x9F, U'\u0192'}, {0xA0, U'\u00E1'}, {0xAF, U'\u00BB'}, {0xB0, U'\u2591'},
        {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBF, U'\u2510'}, {0xC4, U'\u2500'}, {0xCD, U'\u2550'},
        {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE0, U'\u03B1'}, {0xE6, U'\u00B5'},
        {0xF1, U'\u00B1'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(hex(row.byte));
        EXPECT_EQ(static_cast<std::uint32_t>(toUnicode(row.byte)), static_cast<std::uint32_t>(row.glyph));
    }
}

TEST(CodePage437, EveryByteButTheBlanksHasAGlyphOfItsOwnAndTypedCharactersFindTheirByte) {
    std::set<char32_t> seen;
    for (int byte = 0x01; byte <= 0xFF; ++byte) {
        if (byte == 0x20) continue;  // the blank, as 0x00 is
        EXPECT_TRUE(seen.insert(toUnicode(static_cast<std::uint8_t>(byte))).second) << hex(byte);
    }

    for (int byte = 0x00; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(byte));
        const auto typed = fromUnicode(toUnicode(static_cast<std::uint8_t>(byte)));
        const bool character = (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80;
        if (character) {
            ASSERT_TRUE(typed);
            EXPECT_EQ(*typed, byte);
        } else if (byte != 0x00) {  // 0x00 shows as a blank, which is typed as 0x20
            EXPECT_FALSE(typed) << "the PC's symbols for control codes are not typed characters";
        }
    }
    for (const char32_t missing : {U'\u20AC', U'\u00C0', U'\u0085', U'\u263A'}) EXPECT_FALSE(fromUnicode(missing));
}

TEST(CodePage437, AsciiStandInsArePrintableAndBlankOnlyForBlanks) {
    for (int byte = 0x00; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(byte));
        const char standIn = asciiStandIn(static_cast<std::uint8_t>(byte));
        EXPECT_GE(standIn, 0x20);
        EXPECT_LE(standIn, 0x7E);
        const bool blank = byte == 0x00 || byte == 0x20 || byte == 0xFF;
        EXPECT_EQ(standIn == ' ', blank);
    }
    const struct {
        std::uint8_t byte;
        char standIn;
    } rows[] = {{0xF1, '+'}, {0xB3, '|'}, {0xC4, '-'}, {0xCD, '='}, {0xDA, '+'}, {0xDB, '#'},
                {0x82, 'e'}, {0x9A, 'U'}, {0xE1, 'B'}, {0x41, 'A'}, {0x7F, '^'}};
    for (const auto& row : rows) EXPECT_EQ(asciiStandIn(row.byte), row.standIn) << hex(row.byte);
}

std::vector<int> codesOf(const console::keys::KeyCodes& keyCodes) {
    return std::vector<int>(keyCodes.codes, keyCodes.codes + keyCodes.count);
}

TEST(KeyTranslation, FunctionKeysAsThePcDeliversThem) {
    const struct {
        const char* name;
        int key;
        std::vector<int> codes;
    } rows[] = {
        {"F1", KEY_F(1), {0, 59}},       {"F10", KEY_F(10), {0, 68}},      {"F11", KEY_F(11), {0, 133}},
        {"F12", KEY_F(12), {0, 134}},    {"Home", KEY_HOME, {0, 71}},      {"Up", KEY_UP, {0, 72}},
        {"PgUp", KEY_PPAGE, {0, 73}},    {"Left", KEY_LEFT, {0, 75}},      {"Right", KEY_RIGHT, {0, 77}},
        {"End", KEY_END, {0, 79}},       {"Down", KEY_DOWN, {0, 80}},      {"PgDn", KEY_NPAGE, {0, 81}},
        {"Ins", KEY_IC, {0, 82}},        {"Del", KEY_DC, {0, 83}},         {"keypad Home", KEY_A1, {0, 71}},
        {"keypad PgDn", KEY_C3, {0, 81}}, {"Shift+Tab", KEY_BTAB, {0, 15}}, {"keypad Enter", KEY_ENTER, {13}},
        {"Backspace", KEY_BACKSPACE, {8}}, {"F13", KEY_F(13), {}},          {"resize", KEY_RESIZE, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(codesOf(console::keys::fromCursesKey(row.key)), row.codes);
    }
}

TEST(KeyTranslation, TypedCharactersAsThePcDeliversThem) {
    const struct {
        const char* name;
        char32_t character;
        std::vector<int> codes;
    } rows[] = {
        {"Enter", 13, {13}},          {"Esc", 27, {27}},           {"Tab", 9, {9}},
        {"Ctrl+H", 8, {8}},           {"erase (127)", 127, {8}},   {"Ctrl+A", 1, {1}},
        {"Ctrl+@", 0, {0, 3}},        {"space", U' ', {' '}},      {"a", U'a', {'a'}},
        {"tilde", U'~', {'~'}},       {"plus-minus", U'\u00B1', {0xF1}}, {"e acute", U'\u00E9', {0x82}},
        {"no-break space", U'\u00A0', {0xFF}}, {"euro", U'\u20AC', {}}, {"smiley", U'\u263A', {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(codesOf(console::keys::fromCharacter(row.character)), row.codes);
    }
}

namespace colours = console::terminal_colours;
using colours::Depth;

TEST(TerminalColours, PcColourNumbersBecomeCursesColourNumbers) {
    const short cursesOfPc[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN,   COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    for (int pc = 0; pc < 8; ++pc) {
        SCOPED_TRACE("PC colour " + std::to_string(pc));
        for (const Depth depth : {Depth::Sixteen, Depth::Eight}) {
            EXPECT_EQ(colours::lookOf(console::makeAttribute(pc, 0), depth).foreground, cursesOfPc[pc]);
            EXPECT_EQ(colours::lookOf(console::makeAttribute(0, pc), depth).background, cursesOfPc[pc]);
        }
        EXPECT_EQ(colours::lookOf(console::makeAttribute(pc + 8, 0), Depth::Sixteen).foreground, cursesOfPc[pc] + 8);
    }
}

TEST(TerminalColours, WhiteOnBlueStaysWhiteOnBlueAtEveryDepth) {
    const std::uint8_t whiteOnBlue = console::makeAttribute(15, 1);
    const colours::Look sixteen = colours::lookOf(whiteOnBlue, Depth::Sixteen);
    EXPECT_EQ(sixteen.foreground, COLOR_WHITE + 8);
    EXPECT_EQ(sixteen.background, COLOR_BLUE);
    EXPECT_FALSE(sixteen.bold);
    const colours::Look eight = colours::lookOf(whiteOnBlue, Depth::Eight);
    EXPECT_EQ(eight.foreground, COLOR_WHITE);
    EXPECT_EQ(eight.background, COLOR_BLUE);
    EXPECT_TRUE(eight.bold);
    const colours::Look monochrome = colours::lookOf(whiteOnBlue, Depth::Monochrome);
    EXPECT_TRUE(monochrome.bold);
    EXPECT_TRUE(monochrome.reverse);
    const colours::Look lightGreyOnBlack = colours::lookOf(console::makeAttribute(7, 0), Depth::Monochrome);
    EXPECT_FALSE(lightGreyOnBlack.bold || lightGreyOnBlack.reverse);
}

// Two attributes share a colour pair exactly when they look alike, and every pair fits the
// terminal's count: 128 pairs at sixteen colours, 64 (TERM=screen) at eight.
TEST(TerminalColours, ColourPairsFitTheTerminalAndTellLooksApart) {
    for (const auto& [depth, pairs] : {std::pair{Depth::Sixteen, 128}, std::pair{Depth::Eight, 64}}) {
        SCOPED_TRACE(pairs);
        for (int a = 0; a < 128; ++a) {
            const colours::Look first = colours::lookOf(static_cast<std::uint8_t>(a), depth);
            ASSERT_GE(first.pair, 0);
            ASSERT_LT(first.pair, pairs);
            EXPECT_EQ(first.pair == 0, first.foreground == COLOR_BLACK && first.background == COLOR_BLACK) << hex(a);
            for (int b = 0; b < a; ++b) {
                const colours::Look second = colours::lookOf(static_cast<std::uint8_t>(b), depth);
                const bool alike = first.foreground == second.foreground && first.background == second.background;
                EXPECT_EQ(first.pair == second.pair, alike) << hex(a) << " and " << hex(b);
            }
        }
    }
}

TEST(TerminalColours, DepthFollowsWhatTheTerminalCanShow) {
    const struct {
        const char* name;
        bool hasColours;
        int colours, pairs;
        Depth depth;
    } rows[] = {
        {"256 colours", true, 256, 65536, Depth::Sixteen}, {"16 colours", true, 16, 256, Depth::Sixteen},
        {"16 colours, 64 pairs", true, 16, 64, Depth::Eight}, {"screen", true, 8, 64, Depth::Eight},
        {"too few pairs", true, 8, 32, Depth::Monochrome},   {"no colours", false, 0, 0, Depth::Monochrome},
    };
    for (const auto& row : rows) EXPECT_EQ(colours::depthFor(row.hasColours, row.colours, row.pairs), row.depth) << row.name;
}

// Either the type or the device is enough; near misses of each (serial lines, pseudo-terminals,
// look-alike type names) are not the console.
TEST(LinuxConsole, KnownByItsTerminalTypeOrItsVirtualConsoleDevice) {
    const struct {
        const char* type;
        const char* device;
        bool console;
    } rows[] = {
        {"linux", "/dev/tty1", true},
        {"linux", "/dev/pts/3", true},  // ssh from a console
        {"linux", "", true},
        {"linux-16color", "/dev/pts/0", true},
        {"linux2.6", "", true},
        {"xterm-256color", "/dev/tty2", true},  // TERM set by hand on a console
        {"", "/dev/tty63", true},
        {"vt100", "/dev/tty0", true},
        {"vt220", "/dev/vc/1", true},
        {"xterm-256color", "/dev/pts/3", false},
        {"tmux-256color", "/dev/pts/1", false},
        {"vt100", "/dev/ttyS0", false},  // a serial line
        {"vt100", "/dev/ttyUSB0", false},
        {"vt100", "/dev/tty", false},
        {"vt100", "/dev/vc/", false},
        {"vt100", "/dev/tty1x", false},
        {"vt100", "/dev/pts/1", false},
        {"linuxterm", "/dev/pts/1", false},
        {"Linux", "/dev/pts/1", false},
        {"", "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(console::isLinuxConsole(row.type, row.device), row.console) << "TERM=" << row.type << " on " << row.device;
}

}  // namespace
