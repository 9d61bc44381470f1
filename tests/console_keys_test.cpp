// The terminal front-end's tables: code page 437 glyphs and stand-ins, PC key codes, PC colours,
// and which terminals are the Linux console; and the settings it leaves curses and the terminal in.
#include <gtest/gtest.h>

#include <curses.h>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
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

// The glyph of every byte 0x80-0xFF as the C library's own code page 437 converter gives it: a
// reference that shares nothing with the program's table. 0 where the converter is missing.
std::array<char32_t, 128> referenceHighGlyphs() {
    std::array<char32_t, 128> glyphs{};
    const iconv_t converter = iconv_open("UTF-32LE", "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) return glyphs;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[4] = {};
        char* inPointer = &in;
        char* outPointer = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == 0 && outLeft == 0)
            glyphs[static_cast<std::size_t>(byte - 0x80)] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
    iconv_close(converter);
    return glyphs;
}

// Every byte of the table: the control codes' symbols as the PC draws them (written out here), ASCII
// as itself, the house, and the upper half as the C library's converter has it.
TEST(CodePage437, EveryByteShowsThePcsGlyph) {
    const char32_t controlSymbols[] = U" \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
                                      U"\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC";
    static_assert(sizeof controlSymbols / sizeof controlSymbols[0] == 32 + 1, "one symbol per control code");
    const std::array<char32_t, 128> high = referenceHighGlyphs();
    ASSERT_NE(high[0], 0u) << "the C library's IBM437 converter (gconv) is missing";
    for (int byte = 0x00; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(static_cast<unsigned>(byte)));
        char32_t expected = static_cast<char32_t>(byte);
        if (byte < 0x20) expected = controlSymbols[byte];
        if (byte == 0x7F) expected = U'\u2302';
        if (byte >= 0x80) expected = high[static_cast<std::size_t>(byte - 0x80)];
        EXPECT_EQ(static_cast<std::uint32_t>(toUnicode(static_cast<std::uint8_t>(byte))), static_cast<std::uint32_t>(expected));
    }
}

TEST(CodePage437, EveryByteButTheBlanksHasAGlyphOfItsOwnAndTypedCharactersFindTheirByte) {
    std::set<char32_t> seen;
    for (unsigned byte = 0x01; byte <= 0xFF; ++byte) {
        if (byte == 0x20) continue;  // the blank, as 0x00 is
        EXPECT_TRUE(seen.insert(toUnicode(static_cast<std::uint8_t>(byte))).second) << hex(byte);
    }

    for (unsigned byte = 0x00; byte <= 0xFF; ++byte) {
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
    for (unsigned byte = 0x00; byte <= 0xFF; ++byte) {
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

// The stand-in of each letter of the upper half is its letter without the accent, as the C library's
// transliteration gives it (the first letter where that gives two, as for the ligatures); each box
// piece is a line where it is one straight line and a corner or crossing '+' otherwise; each whole
// or half block is '#'. The rows above name the rest.
TEST(CodePage437, AsciiStandInsOfLettersBoxPiecesAndBlocksFollowTheirGlyphs) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr) << "no C.UTF-8 locale";
    const locale_t previous = uselocale(utf8);
    const iconv_t transliterate = iconv_open("ASCII//TRANSLIT", "UTF-32LE");
    ASSERT_NE(transliterate, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(static_cast<unsigned>(byte)));
        const char32_t glyph = toUnicode(static_cast<std::uint8_t>(byte));
        const char standIn = asciiStandIn(static_cast<std::uint8_t>(byte));
        if (glyph >= 0x2500 && glyph <= 0x257F) {
            const char line = glyph == U'\u2500' ? '-' : glyph == U'\u2550' ? '=' : glyph == U'\u2502' || glyph == U'\u2551' ? '|' : '+';
            EXPECT_EQ(standIn, line);
        } else if (glyph >= 0x2580 && glyph <= 0x2590) {
            EXPECT_EQ(standIn, '#');
        } else if ((glyph >= 0xC0 && glyph <= 0xFF && glyph != U'\u00D7' && glyph != U'\u00F7') || glyph == U'\u0192') {
            unsigned char in[4] = {static_cast<unsigned char>(glyph), static_cast<unsigned char>(glyph >> 8), 0, 0};
            char out[8] = {};
            char* inPointer = reinterpret_cast<char*>(in);
            char* outPointer = out;
            std::size_t inLeft = sizeof in, outLeft = sizeof out - 1;
            ASSERT_NE(iconv(transliterate, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<std::size_t>(-1));
            EXPECT_EQ(standIn, glyph == U'\u00DF' ? 'B' : out[0]) << "the transliteration is " << out;  // sharp s looks like a B
        }
    }
    iconv_close(transliterate);
    uselocale(previous);
    freelocale(utf8);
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

// The PC's codes for the function row and the cursor block, plain and with Shift, Ctrl or Alt: the
// scan codes a PC keyboard gives, written out here apart from the program's table. Shift with a
// cursor key gives the plain key's code.
struct PcKey {
    const char* name;
    int plain, shift, ctrl, alt;
};
constexpr PcKey pcF1{"F1", 59, 84, 94, 104}, pcF2{"F2", 60, 85, 95, 105}, pcF3{"F3", 61, 86, 96, 106},
    pcF4{"F4", 62, 87, 97, 107}, pcF5{"F5", 63, 88, 98, 108}, pcF6{"F6", 64, 89, 99, 109}, pcF7{"F7", 65, 90, 100, 110},
    pcF8{"F8", 66, 91, 101, 111}, pcF9{"F9", 67, 92, 102, 112}, pcF10{"F10", 68, 93, 103, 113},
    pcF11{"F11", 133, 135, 137, 139}, pcF12{"F12", 134, 136, 138, 140};
constexpr PcKey pcHome{"Home", 71, 71, 119, 151}, pcUp{"Up", 72, 72, 141, 152}, pcPageUp{"PgUp", 73, 73, 132, 153},
    pcLeft{"Left", 75, 75, 115, 155}, pcRight{"Right", 77, 77, 116, 157}, pcEnd{"End", 79, 79, 117, 159},
    pcDown{"Down", 80, 80, 145, 160}, pcPageDown{"PgDn", 81, 81, 118, 161}, pcInsert{"Ins", 82, 82, 146, 162},
    pcDelete{"Del", 83, 83, 147, 163};

// The codes of `key` with the xterm modifier number m (1 plus Shift 1, Alt 2, Ctrl 4): Alt wins over
// Ctrl and Ctrl over Shift when several are held; Meta (9 and up) and 0 are no PC key.
std::vector<int> pcCodes(const PcKey& key, int modifier = 1) {
    if (modifier < 1 || modifier > 8) return {};
    const int held = modifier - 1;
    if ((held & 2) != 0) return {0, key.alt};
    if ((held & 4) != 0) return {0, key.ctrl};
    return {0, (held & 1) != 0 ? key.shift : key.plain};
}

// Every curses key code, not only the ones the program names: a key in the wrong row (Shift+Right
// as Left, which erases at the base address prompt) or a key that should give nothing shows here.
TEST(KeyTranslation, EveryCursesKeyGivesThePcCodesOfItsKeyOrNone) {
    const PcKey functionRow[] = {pcF1, pcF2, pcF3, pcF4, pcF5, pcF6, pcF7, pcF8, pcF9, pcF10, pcF11, pcF12};
    std::map<int, std::vector<int>> expected = {
        {KEY_HOME, pcCodes(pcHome)},   {KEY_UP, pcCodes(pcUp)},       {KEY_PPAGE, pcCodes(pcPageUp)},
        {KEY_LEFT, pcCodes(pcLeft)},   {KEY_RIGHT, pcCodes(pcRight)}, {KEY_END, pcCodes(pcEnd)},
        {KEY_DOWN, pcCodes(pcDown)},   {KEY_NPAGE, pcCodes(pcPageDown)}, {KEY_IC, pcCodes(pcInsert)},
        {KEY_DC, pcCodes(pcDelete)},
        // The keypad's corners are the same keys on the PC; its centre (KEY_B2) has no code.
        {KEY_A1, pcCodes(pcHome)},     {KEY_A3, pcCodes(pcPageUp)},   {KEY_C1, pcCodes(pcEnd)},
        {KEY_C3, pcCodes(pcPageDown)},
        // The shifted keys curses names: Shift with a cursor key is the plain key on the PC.
        {KEY_SHOME, pcCodes(pcHome, 2)}, {KEY_SR, pcCodes(pcUp, 2)},  {KEY_SPREVIOUS, pcCodes(pcPageUp, 2)},
        {KEY_SLEFT, pcCodes(pcLeft, 2)}, {KEY_SRIGHT, pcCodes(pcRight, 2)}, {KEY_SEND, pcCodes(pcEnd, 2)},
        {KEY_SF, pcCodes(pcDown, 2)},  {KEY_SNEXT, pcCodes(pcPageDown, 2)}, {KEY_SIC, pcCodes(pcInsert, 2)},
        {KEY_SDC, pcCodes(pcDelete, 2)},
        {KEY_BTAB, {0, 15}},           {KEY_ENTER, {13}},             {KEY_BACKSPACE, {8}},
    };
    for (int number = 1; number <= 12; ++number) expected[KEY_F(number)] = pcCodes(functionRow[number - 1]);
    for (int key = KEY_MIN; key <= KEY_MAX; ++key) {
        SCOPED_TRACE(keyname(key) != nullptr ? keyname(key) : std::to_string(key).c_str());
        const auto found = expected.find(key);
        EXPECT_EQ(codesOf(console::keys::fromCursesKey(key)), found == expected.end() ? std::vector<int>{} : found->second);
    }
}

// Every extended terminfo name of the cursor block with every modifier digit, and names that only
// look like them.
TEST(KeyTranslation, EveryModifiedCursorBlockNameGivesThePcCodes) {
    const std::pair<const char*, PcKey> names[] = {
        {"kHOM", pcHome}, {"kUP", pcUp},     {"kPRV", pcPageUp}, {"kLFT", pcLeft},  {"kRIT", pcRight},
        {"kEND", pcEnd},  {"kDN", pcDown},   {"kNXT", pcPageDown}, {"kIC", pcInsert}, {"kDC", pcDelete},
    };
    for (const auto& [name, key] : names) {
        SCOPED_TRACE(name);
        // Without a digit the name is the shifted key; 2 to 8 are the xterm modifiers.
        EXPECT_EQ(codesOf(console::keys::fromKeyName(name)), pcCodes(key, 2));
        for (char digit = '0'; digit <= '9'; ++digit) {
            SCOPED_TRACE(digit);
            EXPECT_EQ(codesOf(console::keys::fromKeyName(std::string(name) + digit)),
                      digit >= '2' && digit <= '8' ? pcCodes(key, digit - '0') : std::vector<int>{});
        }
        EXPECT_EQ(codesOf(console::keys::fromKeyName(std::string(name) + "55")), std::vector<int>{});
    }
    for (const char* other : {"kBEG5", "kf1", "kUp5", "kHOME5", "k", ""})
        EXPECT_EQ(codesOf(console::keys::fromKeyName(other)), std::vector<int>{}) << other;
}

// Every number of CSI n ~ and every final byte of CSI X and SS3 X, plain and with each modifier.
TEST(KeyTranslation, EverySequenceNumberAndFinalByteGivesThePcCodesOfItsKeyOrNone) {
    // CSI n ~: the VT220's numbers (1 Home, 4 End) and rxvt's (7 Home, 8 End), F1-F12 with the gaps at 16 and 22.
    const std::map<int, PcKey> tildeKeys = {
        {1, pcHome}, {2, pcInsert}, {3, pcDelete}, {4, pcEnd}, {5, pcPageUp}, {6, pcPageDown}, {7, pcHome}, {8, pcEnd},
        {11, pcF1},  {12, pcF2},    {13, pcF3},    {14, pcF4}, {15, pcF5},    {17, pcF6},      {18, pcF7},  {19, pcF8},
        {20, pcF9},  {21, pcF10},   {23, pcF11},   {24, pcF12},
    };
    for (int number = 0; number <= 99; ++number) {
        SCOPED_TRACE("CSI " + std::to_string(number) + " ~");
        const auto key = tildeKeys.find(number);
        const std::string introducer = "\x1b[" + std::to_string(number);
        EXPECT_EQ(codesOf(console::keys::fromEscapeSequence(introducer + "~")),
                  key == tildeKeys.end() ? std::vector<int>{} : pcCodes(key->second));
        for (int modifier = 0; modifier <= 9; ++modifier) {
            SCOPED_TRACE("modifier " + std::to_string(modifier));
            EXPECT_EQ(codesOf(console::keys::fromEscapeSequence(introducer + ";" + std::to_string(modifier) + "~")),
                      key == tildeKeys.end() ? std::vector<int>{} : pcCodes(key->second, modifier));
        }
    }
    const std::map<char, PcKey> letterKeys = {
        {'A', pcUp}, {'B', pcDown}, {'C', pcRight}, {'D', pcLeft}, {'H', pcHome},
        {'F', pcEnd}, {'P', pcF1},  {'Q', pcF2},    {'R', pcF3},   {'S', pcF4},
    };
    for (int finalByte = 0x40; finalByte <= 0x7E; ++finalByte) {
        if (finalByte == '~') continue;
        const char letter = static_cast<char>(finalByte);
        SCOPED_TRACE(std::string("final byte ") + letter);
        const auto key = letterKeys.find(letter);
        auto expectedWith = [&](int modifier) { return key == letterKeys.end() ? std::vector<int>{} : pcCodes(key->second, modifier); };
        // Shift+Tab is CSI Z, and only without parameters.
        const std::vector<int> shiftTab = {0, 15};
        EXPECT_EQ(codesOf(console::keys::fromEscapeSequence(std::string("\x1b[") + letter)), letter == 'Z' ? shiftTab : expectedWith(1));
        EXPECT_EQ(codesOf(console::keys::fromEscapeSequence(std::string("\x1bO") + letter)), expectedWith(1));
        for (int modifier = 0; modifier <= 9; ++modifier) {
            SCOPED_TRACE("modifier " + std::to_string(modifier));
            const std::string digits = std::to_string(modifier);
            EXPECT_EQ(codesOf(console::keys::fromEscapeSequence("\x1b[1;" + digits + letter)), expectedWith(modifier));
            EXPECT_EQ(codesOf(console::keys::fromEscapeSequence("\x1bO" + digits + letter)),
                      modifier == 0 ? std::vector<int>{} : expectedWith(modifier));
            EXPECT_EQ(codesOf(console::keys::fromEscapeSequence("\x1b[2;" + digits + letter)), std::vector<int>{})
                << "only 1 comes before the modifier";
        }
    }
}

// Every character of the Basic Multilingual Plane: a control code is what Ctrl gives on the PC, a
// character of code page 437 its byte, anything else no key at all.
TEST(KeyTranslation, EveryTypedCharacterGivesItsPcCodeOrNone) {
    const std::array<char32_t, 128> high = referenceHighGlyphs();
    ASSERT_NE(high[0], 0u) << "the C library's IBM437 converter (gconv) is missing";
    std::map<char32_t, int> byteOfGlyph;
    for (int index = 0; index < 128; ++index) byteOfGlyph[high[static_cast<std::size_t>(index)]] = 0x80 + index;
    for (char32_t character = 0; character <= 0xFFFF; ++character) {
        std::vector<int> expected;
        if (character == 0) expected = {0, 3};  // Ctrl+@
        else if (character == 0x7F) expected = {8};  // the erase most terminals send for Backspace
        else if (character < 0x7F) expected = {static_cast<int>(character)};
        else if (const auto found = byteOfGlyph.find(character); found != byteOfGlyph.end()) expected = {found->second};
        const std::vector<int> codes = codesOf(console::keys::fromCharacter(character));
        if (codes != expected) ADD_FAILURE() << "U+" << hex(character) << " gives " << codes.size() << " codes, not " << expected.size()
                                             << (codes.empty() ? "" : ", the first " + hex(static_cast<unsigned>(codes.back())));
    }
    for (const char32_t beyond : {U'\U0001F600', U'\U00010000', U'\U0010FFFF'})
        EXPECT_EQ(codesOf(console::keys::fromCharacter(beyond)), std::vector<int>{}) << hex(beyond);
}

// What the terminal hands on, one item at a time, as the terminal front-end reads it.
struct TerminalInput {
    enum class Kind { Characters, CursesKey, KeyName, KeySequence, Pause } kind;
    std::string text;  // the characters, the capability's name or the sequence curses matched
    int key = 0;
};
TerminalInput bytes(std::string text) { return {TerminalInput::Kind::Characters, std::move(text)}; }
TerminalInput cursesKey(int key) { return {TerminalInput::Kind::CursesKey, "", key}; }
TerminalInput named(std::string name) { return {TerminalInput::Kind::KeyName, std::move(name)}; }
TerminalInput matched(std::string sequence) { return {TerminalInput::Kind::KeySequence, std::move(sequence)}; }
const TerminalInput pause{TerminalInput::Kind::Pause, ""};  // nothing more within the Esc delay

std::vector<int> decode(const std::vector<TerminalInput>& inputs) {
    console::keys::KeyDecoder decoder;
    std::vector<int> codes;
    auto add = [&codes](const console::keys::KeyCodes& keyCodes) {
        const std::vector<int> more = codesOf(keyCodes);
        codes.insert(codes.end(), more.begin(), more.end());
    };
    for (const TerminalInput& input : inputs) {
        switch (input.kind) {
            case TerminalInput::Kind::Characters:
                for (const char byte : input.text) add(decoder.takeCharacter(static_cast<unsigned char>(byte)));
                break;
            case TerminalInput::Kind::CursesKey: add(decoder.takeKey(console::keys::fromCursesKey(input.key))); break;
            case TerminalInput::Kind::KeyName: add(decoder.takeKey(console::keys::fromKeyName(input.text))); break;
            case TerminalInput::Kind::KeySequence:
                add(decoder.takeKey(console::keys::fromEscapeSequence(input.text)));
                break;
            case TerminalInput::Kind::Pause: add(decoder.endOfInput()); break;
        }
    }
    add(decoder.endOfInput());
    return codes;
}

TEST(KeyTranslation, ModifiedKeysAndEscapeSequencesAsThePcDeliversThem) {
    const std::string overlong = "\x1b[" + std::string(40, '1') + "A";
    const struct {
        const char* name;
        std::vector<TerminalInput> input;
        std::vector<int> codes;
    } rows[] = {
        // Alt with a letter or a digit: Esc and the character within the Esc delay.
        {"Alt+B", {bytes("\x1b" "b")}, {0, 48}},          {"Alt+Shift+B", {bytes("\x1b" "B")}, {0, 48}},
        {"Alt+C", {bytes("\x1b" "c")}, {0, 46}},          {"Alt+Q", {bytes("\x1bq")}, {0, 16}},
        {"Alt+P", {bytes("\x1bp")}, {0, 25}},             {"Alt+A", {bytes("\x1b" "a")}, {0, 30}},
        {"Alt+L", {bytes("\x1bl")}, {0, 38}},             {"Alt+Z", {bytes("\x1bz")}, {0, 44}},
        {"Alt+M", {bytes("\x1bm")}, {0, 50}},             {"Alt+1", {bytes("\x1b" "1")}, {0, 120}},
        {"Alt+9", {bytes("\x1b" "9")}, {0, 128}},         {"Alt+0", {bytes("\x1b" "0")}, {0, 129}},
        {"Alt+-", {bytes("\x1b-")}, {0, 130}},            {"Alt+=", {bytes("\x1b=")}, {0, 131}},
        {"Alt+O, nothing after", {bytes("\x1bO")}, {0, 24}}, {"Alt+comma has no code", {bytes("\x1b,")}, {}},
        {"Alt+[ has no code", {bytes("\x1b[")}, {}},        {"Alt+Enter has no code", {bytes("\x1b\r")}, {}},
        {"Alt+Alt+X", {bytes("\x1b\x1bx")}, {0, 45}},
        // A bare Esc, and an Esc and a letter typed apart.
        {"Esc", {bytes("\x1b")}, {27}},                      {"Esc, then b", {bytes("\x1b"), pause, bytes("b")}, {27, 'b'}},
        {"letters", {bytes("ab")}, {'a', 'b'}},
        // Modified cursor keys by their extended terminfo names (the digit is the xterm modifier).
        {"Ctrl+Left", {named("kLFT5")}, {0, 115}},   {"Ctrl+Right", {named("kRIT5")}, {0, 116}},
        {"Ctrl+End", {named("kEND5")}, {0, 117}},    {"Ctrl+PgDn", {named("kNXT5")}, {0, 118}},
        {"Ctrl+Home", {named("kHOM5")}, {0, 119}},   {"Ctrl+PgUp", {named("kPRV5")}, {0, 132}},
        {"Ctrl+Up", {named("kUP5")}, {0, 141}},      {"Ctrl+Down", {named("kDN5")}, {0, 145}},
        {"Ctrl+Ins", {named("kIC5")}, {0, 146}},     {"Ctrl+Del", {named("kDC5")}, {0, 147}},
        {"Alt+Home", {named("kHOM3")}, {0, 151}},    {"Alt+Up", {named("kUP3")}, {0, 152}},
        {"Alt+PgUp", {named("kPRV3")}, {0, 153}},    {"Alt+Left", {named("kLFT3")}, {0, 155}},
        {"Alt+Right", {named("kRIT3")}, {0, 157}},   {"Alt+End", {named("kEND3")}, {0, 159}},
        {"Alt+Down", {named("kDN3")}, {0, 160}},     {"Alt+PgDn", {named("kNXT3")}, {0, 161}},
        {"Alt+Ins", {named("kIC3")}, {0, 162}},      {"Alt+Del", {named("kDC3")}, {0, 163}},
        {"Shift+Down (kDN)", {named("kDN")}, {0, 80}}, {"Shift+Alt+Up", {named("kUP4")}, {0, 152}},
        {"Ctrl+Shift+Up", {named("kUP6")}, {0, 141}}, {"Ctrl+Alt+Left", {named("kLFT7")}, {0, 155}},
        {"Meta+Left", {named("kLFT9")}, {}},         {"unknown name", {named("kBEG5")}, {}},
        {"Shift+Left", {cursesKey(KEY_SLEFT)}, {0, 75}}, {"Shift+Up (kri)", {cursesKey(KEY_SR)}, {0, 72}},
        {"Shift+Del", {cursesKey(KEY_SDC)}, {0, 83}},
        // F13 and up, decoded from the sequence the terminal description gives them.
        {"Shift+F1", {matched("\x1b[1;2P")}, {0, 84}},   {"Shift+F5", {matched("\x1b[15;2~")}, {0, 88}},
        {"Shift+F10", {matched("\x1b[21;2~")}, {0, 93}}, {"Ctrl+F1", {matched("\x1b[1;5P")}, {0, 94}},
        {"Ctrl+F10", {matched("\x1b[21;5~")}, {0, 103}}, {"Alt+F1", {matched("\x1b[1;3P")}, {0, 104}},
        {"Alt+F10", {matched("\x1b[21;3~")}, {0, 113}},  {"Shift+F11", {matched("\x1b[23;2~")}, {0, 135}},
        {"Shift+F12", {matched("\x1b[24;2~")}, {0, 136}}, {"Ctrl+F11", {matched("\x1b[23;5~")}, {0, 137}},
        {"Ctrl+F12", {matched("\x1b[24;5~")}, {0, 138}}, {"Alt+F11", {matched("\x1b[23;3~")}, {0, 139}},
        {"Alt+F12", {matched("\x1b[24;3~")}, {0, 140}},  {"Ctrl+Shift+F2", {matched("\x1b[1;6Q")}, {0, 95}},
        {"F13 of a terminal that has one", {matched("\x1b[25~")}, {}},
        // xterm-style sequences the terminal description lacks, arriving byte by byte.
        {"raw Ctrl+Left", {bytes("\x1b[1;5D")}, {0, 115}},  {"raw Alt+Down", {bytes("\x1b[1;3B")}, {0, 160}},
        {"raw Ctrl+Del", {bytes("\x1b[3;5~")}, {0, 147}},   {"raw Alt+PgDn", {bytes("\x1b[6;3~")}, {0, 161}},
        {"raw Shift+F1", {bytes("\x1b[1;2P")}, {0, 84}},    {"raw SS3 Shift+F1", {bytes("\x1bO2P")}, {0, 84}},
        {"raw Shift+Left", {bytes("\x1b[1;2D")}, {0, 75}},  {"raw Ctrl+Alt+Up", {bytes("\x1b[1;7A")}, {0, 152}},
        {"raw Up", {bytes("\x1b[A")}, {0, 72}},             {"raw F1", {bytes("\x1bOP")}, {0, 59}},
        {"raw Ins", {bytes("\x1b[2~")}, {0, 82}},           {"raw End (VT220)", {bytes("\x1b[4~")}, {0, 79}},
        {"raw Home (rxvt)", {bytes("\x1b[7~")}, {0, 71}},   {"raw Shift+Tab", {bytes("\x1b[Z")}, {0, 15}},
        // Alt with a key curses recognised: an Esc before it.
        {"Esc Up", {bytes("\x1b"), cursesKey(KEY_UP)}, {0, 152}},
        {"Esc F1", {bytes("\x1b"), cursesKey(KEY_F(1))}, {0, 104}},
        {"Esc F12", {bytes("\x1b"), cursesKey(KEY_F(12))}, {0, 140}},
        {"Esc Ctrl+Left", {bytes("\x1b"), named("kLFT5")}, {0, 155}},
        {"Esc Esc [ A", {bytes("\x1b\x1b[A")}, {0, 152}},
        {"Esc Shift+Tab has no code", {bytes("\x1b"), cursesKey(KEY_BTAB)}, {}},
        // Sequences of no known key are dropped whole; what comes after them is untouched.
        {"CSI 1;5 Z", {bytes("\x1b[1;5Z")}, {}},            {"paste start", {bytes("\x1b[200~")}, {}},
        {"Meta modifier", {bytes("\x1b[1;9A")}, {}},        {"device attributes", {bytes("\x1b[?1;2c")}, {}},
        {"keypad 5", {bytes("\x1b[E")}, {}},                {"SS3 x", {bytes("\x1bOx")}, {}},
        {"CSI 99;5 ~", {bytes("\x1b[99;5~")}, {}},          {"three parameters", {bytes("\x1b[1;5;2A")}, {}},
        {"overlong", {bytes(overlong)}, {}},                   {"unfinished", {bytes("\x1b[1;5")}, {}},
        {"unknown, then q", {bytes("\x1b[1;5Zq")}, {'q'}},  {"unknown, then Alt+B", {bytes("\x1b[200~\x1b" "b")}, {0, 48}},
        {"broken by Enter", {bytes("\x1b[1;\r")}, {13}},   {"broken by Up", {bytes("\x1b[1;"), cursesKey(KEY_UP)}, {0, 72}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decode(row.input), row.codes);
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
        for (unsigned a = 0; a < 128; ++a) {
            const colours::Look first = colours::lookOf(static_cast<std::uint8_t>(a), depth);
            ASSERT_GE(first.pair, 0);
            ASSERT_LT(first.pair, pairs);
            EXPECT_EQ(first.pair == 0, first.foreground == COLOR_BLACK && first.background == COLOR_BLACK) << hex(a);
            for (unsigned b = 0; b < a; ++b) {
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
        // At each edge: 16 colours need the 128 pairs of the 128 attributes, 8 the 64 of their looks.
        {"16 colours, 128 pairs", true, 16, 128, Depth::Sixteen}, {"16 colours, 127 pairs", true, 16, 127, Depth::Eight},
        {"15 colours", true, 15, 256, Depth::Eight},           {"8 colours, 63 pairs", true, 8, 63, Depth::Monochrome},
        {"7 colours", true, 7, 64, Depth::Monochrome},
    };
    for (const auto& row : rows) EXPECT_EQ(colours::depthFor(row.hasColours, row.colours, row.pairs), row.depth) << row.name;
}

// What the terminal front-end leaves curses and the terminal set to, read back in a child that opens it
// on a pseudo-terminal of its own. A lost setting is felt, not seen: without the Esc delay a bare Esc
// waits curses' whole second, without cbreak every key waits for Enter, and with raw mode or flow
// control Ctrl+C, Ctrl+S and Ctrl+Q no longer do what the operator expects.
struct TerminalSettings {
    bool opened = false;
    int escapeDelay = -1;        // get_escdelay(), in ms
    bool lineEditing = true;     // ICANON
    bool terminalEcho = true;    // ECHO
    bool signalKeys = false;     // ISIG: Ctrl+C, Ctrl+\ and Ctrl+Z stay signals
    bool enterAsNewline = true;  // ICRNL: Enter would arrive as 10 instead of the PC's 13
    bool flowControl = true;     // IXON
    bool keyReadReturned = false;  // a key read with nothing typed returns at once
};

struct OpenedTerminal {
    TerminalSettings settings;
    std::string sent;  // every byte the front-end sent to its terminal
};

OpenedTerminal openTerminalFrontend(const char* escapeDelayVariable) {
    OpenedTerminal result;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int reply[2];
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || pipe(reply) != 0) {
        ADD_FAILURE() << "no pseudo-terminal or pipe: " << std::strerror(errno);
        return result;
    }
    const std::string programSide = ptsname(terminal);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 80;
    ioctl(terminal, TIOCSWINSZ, &size);
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // a key read that blocks ends the child instead of the test
        setsid();
        const int side = open(programSide.c_str(), O_RDWR);
        dup2(side, STDIN_FILENO);
        dup2(side, STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        escapeDelayVariable != nullptr ? setenv("ESCDELAY", escapeDelayVariable, 1) : unsetenv("ESCDELAY");
        TerminalSettings settings;
        {
            console::TerminalFrontend frontend;
            frontend.open();
            settings.opened = true;
            settings.escapeDelay = get_escdelay();
            termios modes{};
            tcgetattr(STDIN_FILENO, &modes);
            settings.lineEditing = (modes.c_lflag & ICANON) != 0;
            settings.terminalEcho = (modes.c_lflag & ECHO) != 0;
            settings.signalKeys = (modes.c_lflag & ISIG) != 0;
            settings.enterAsNewline = (modes.c_iflag & ICRNL) != 0;
            settings.flowControl = (modes.c_iflag & IXON) != 0;
            frontend.collectKeys();
            settings.keyReadReturned = true;
            frontend.close();
        }
        (void)!write(reply[1], &settings, sizeof settings);
        _exit(0);
    }
    close(reply[1]);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (int status = 0;;) {
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) result.sent.append(buffer, static_cast<std::size_t>(got));
        if (waitpid(child, &status, WNOHANG) == child) break;
        usleep(5'000);
    }
    if (read(reply[0], &result.settings, sizeof result.settings) != sizeof result.settings) ADD_FAILURE() << "the child did not report";
    close(reply[0]);
    close(terminal);
    return result;
}

TEST(TerminalSettings, TheFrontEndSetsTheEscDelayAndTheTerminalsModes) {
    const struct {
        const char* name;
        const char* escapeDelayVariable;
        int escapeDelay;
    } cases[] = {
        {"its own Esc delay instead of curses' second", nullptr, 25},
        {"the operator's ESCDELAY wins", "200", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenedTerminal opened = openTerminalFrontend(c.escapeDelayVariable);
        const TerminalSettings& settings = opened.settings;
        ASSERT_TRUE(settings.opened);
        EXPECT_EQ(settings.escapeDelay, c.escapeDelay);
        EXPECT_FALSE(settings.lineEditing) << "keys must come one at a time (cbreak)";
        EXPECT_FALSE(settings.terminalEcho);
        EXPECT_TRUE(settings.signalKeys) << "cbreak, not raw: Ctrl+C must stay SIGINT";
        EXPECT_FALSE(settings.enterAsNewline) << "Enter must arrive as 13";
        EXPECT_FALSE(settings.flowControl) << "Ctrl+S would freeze the screen";
        EXPECT_TRUE(settings.keyReadReturned) << "reading keys must not wait (nodelay)";
        // xterm's keypad transmit mode (smkx), which curses sends once keypad is on: without it the
        // cursor keys come in the other mode's sequences, which curses then does not know.
        EXPECT_NE(opened.sent.find("\x1b[?1h\x1b="), std::string::npos) << "keypad mode was never turned on";
    }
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
