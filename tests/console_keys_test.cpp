// The terminal front-end's keys: what the terminal hands on (curses key codes, capability names, raw
// byte sequences, typed characters) becomes the codes a PC keyboard delivers.
#include <gtest/gtest.h>

#include <curses.h>
#include <ostream>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/key_translation.hpp"
#include "support/cp437_reference.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::hex;
using testing_support::referenceHighGlyphs;

std::vector<int> codesOf(const console::keys::KeyCodes& keyCodes) {
    return std::vector<int>(keyCodes.codes, keyCodes.codes + keyCodes.count);
}

struct FunctionKeyRow {
    const char* name;
    int key;
    std::vector<int> codes;
};

void PrintTo(const FunctionKeyRow& c, std::ostream* out) { *out << c.name; }

std::vector<FunctionKeyRow> functionKeyRows() {
    return {
        {"F1", KEY_F(1), {0, 59}},         {"F10", KEY_F(10), {0, 68}},      {"F11", KEY_F(11), {0, 133}},
        {"F12", KEY_F(12), {0, 134}},      {"Home", KEY_HOME, {0, 71}},      {"Up", KEY_UP, {0, 72}},
        {"PgUp", KEY_PPAGE, {0, 73}},      {"Left", KEY_LEFT, {0, 75}},      {"Right", KEY_RIGHT, {0, 77}},
        {"End", KEY_END, {0, 79}},         {"Down", KEY_DOWN, {0, 80}},      {"PgDn", KEY_NPAGE, {0, 81}},
        {"Ins", KEY_IC, {0, 82}},          {"Del", KEY_DC, {0, 83}},         {"keypad Home", KEY_A1, {0, 71}},
        {"keypad PgDn", KEY_C3, {0, 81}},  {"Shift+Tab", KEY_BTAB, {0, 15}}, {"keypad Enter", KEY_ENTER, {13}},
        {"Backspace", KEY_BACKSPACE, {8}}, {"F13", KEY_F(13), {}},           {"resize", KEY_RESIZE, {}},
    };
}

class KeyTranslationFunctionKeys : public testing::TestWithParam<FunctionKeyRow> {};

TEST_P(KeyTranslationFunctionKeys, FunctionKeysAsThePcDeliversThem) {
    const FunctionKeyRow& row = GetParam();
    EXPECT_EQ(codesOf(console::keys::fromCursesKey(row.key)), row.codes);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTranslationFunctionKeys, testing::ValuesIn(functionKeyRows()),
                         testing_support::CaseNamed());

struct TypedCharacterRow {
    const char* name;
    char32_t character;
    std::vector<int> codes;
};

void PrintTo(const TypedCharacterRow& c, std::ostream* out) { *out << c.name; }

std::vector<TypedCharacterRow> typedCharacterRows() {
    return {
        {"Enter", 13, {13}},
        {"Esc", 27, {27}},
        {"Tab", 9, {9}},
        {"Ctrl+H", 8, {8}},
        {"erase (127)", 127, {8}},
        {"Ctrl+A", 1, {1}},
        {"Ctrl+@", 0, {0, 3}},
        {"space", U' ', {' '}},
        {"a", U'a', {'a'}},
        {"tilde", U'~', {'~'}},
        {"plus-minus", U'\u00B1', {0xF1}},
        {"e acute", U'\u00E9', {0x82}},
        {"no-break space", U'\u00A0', {0xFF}},
        {"euro", U'\u20AC', {}},
        {"smiley", U'\u263A', {}},
    };
}

class KeyTranslationTypedCharacters : public testing::TestWithParam<TypedCharacterRow> {};

TEST_P(KeyTranslationTypedCharacters, TypedCharactersAsThePcDeliversThem) {
    const TypedCharacterRow& row = GetParam();
    EXPECT_EQ(codesOf(console::keys::fromCharacter(row.character)), row.codes);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTranslationTypedCharacters, testing::ValuesIn(typedCharacterRows()),
                         testing_support::CaseNamed());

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
        {KEY_HOME, pcCodes(pcHome)},
        {KEY_UP, pcCodes(pcUp)},
        {KEY_PPAGE, pcCodes(pcPageUp)},
        {KEY_LEFT, pcCodes(pcLeft)},
        {KEY_RIGHT, pcCodes(pcRight)},
        {KEY_END, pcCodes(pcEnd)},
        {KEY_DOWN, pcCodes(pcDown)},
        {KEY_NPAGE, pcCodes(pcPageDown)},
        {KEY_IC, pcCodes(pcInsert)},
        {KEY_DC, pcCodes(pcDelete)},
        // The keypad's corners are the same keys on the PC; its centre (KEY_B2) has no code.
        {KEY_A1, pcCodes(pcHome)},
        {KEY_A3, pcCodes(pcPageUp)},
        {KEY_C1, pcCodes(pcEnd)},
        {KEY_C3, pcCodes(pcPageDown)},
        // The shifted keys curses names: Shift with a cursor key is the plain key on the PC.
        {KEY_SHOME, pcCodes(pcHome, 2)},
        {KEY_SR, pcCodes(pcUp, 2)},
        {KEY_SPREVIOUS, pcCodes(pcPageUp, 2)},
        {KEY_SLEFT, pcCodes(pcLeft, 2)},
        {KEY_SRIGHT, pcCodes(pcRight, 2)},
        {KEY_SEND, pcCodes(pcEnd, 2)},
        {KEY_SF, pcCodes(pcDown, 2)},
        {KEY_SNEXT, pcCodes(pcPageDown, 2)},
        {KEY_SIC, pcCodes(pcInsert, 2)},
        {KEY_SDC, pcCodes(pcDelete, 2)},
        {KEY_BTAB, {0, 15}},
        {KEY_ENTER, {13}},
        {KEY_BACKSPACE, {8}},
    };
    for (int number = 1; number <= 12; ++number) expected[KEY_F(number)] = pcCodes(functionRow[number - 1]);
    for (int key = KEY_MIN; key <= KEY_MAX; ++key) {
        SCOPED_TRACE(keyname(key) != nullptr ? keyname(key) : std::to_string(key).c_str());
        const auto found = expected.find(key);
        EXPECT_EQ(codesOf(console::keys::fromCursesKey(key)),
                  found == expected.end() ? std::vector<int>{} : found->second);
    }
}

// Every extended terminfo name of the cursor block with every modifier digit, and names that only
// look like them.
TEST(KeyTranslation, EveryModifiedCursorBlockNameGivesThePcCodes) {
    const std::pair<const char*, PcKey> names[] = {
        {"kHOM", pcHome}, {"kUP", pcUp},   {"kPRV", pcPageUp},   {"kLFT", pcLeft},  {"kRIT", pcRight},
        {"kEND", pcEnd},  {"kDN", pcDown}, {"kNXT", pcPageDown}, {"kIC", pcInsert}, {"kDC", pcDelete},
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
        {1, pcHome}, {2, pcInsert}, {3, pcDelete}, {4, pcEnd},  {5, pcPageUp}, {6, pcPageDown}, {7, pcHome},
        {8, pcEnd},  {11, pcF1},    {12, pcF2},    {13, pcF3},  {14, pcF4},    {15, pcF5},      {17, pcF6},
        {18, pcF7},  {19, pcF8},    {20, pcF9},    {21, pcF10}, {23, pcF11},   {24, pcF12},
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
        {'A', pcUp},  {'B', pcDown}, {'C', pcRight}, {'D', pcLeft}, {'H', pcHome},
        {'F', pcEnd}, {'P', pcF1},   {'Q', pcF2},    {'R', pcF3},   {'S', pcF4},
    };
    for (int finalByte = 0x40; finalByte <= 0x7E; ++finalByte) {
        if (finalByte == '~') continue;
        const char letter = static_cast<char>(finalByte);
        SCOPED_TRACE(std::string("final byte ") + letter);
        const auto key = letterKeys.find(letter);
        auto expectedWith = [&](int modifier) {
            return key == letterKeys.end() ? std::vector<int>{} : pcCodes(key->second, modifier);
        };
        // Shift+Tab is CSI Z, and only without parameters.
        const std::vector<int> shiftTab = {0, 15};
        EXPECT_EQ(codesOf(console::keys::fromEscapeSequence(std::string("\x1b[") + letter)),
                  letter == 'Z' ? shiftTab : expectedWith(1));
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
        if (character == 0)
            expected = {0, 3};  // Ctrl+@
        else if (character == 0x7F)
            expected = {8};  // the erase most terminals send for Backspace
        else if (character < 0x7F)
            expected = {static_cast<int>(character)};
        else if (const auto found = byteOfGlyph.find(character); found != byteOfGlyph.end())
            expected = {found->second};
        const std::vector<int> codes = codesOf(console::keys::fromCharacter(character));
        if (codes != expected)
            ADD_FAILURE() << "U+" << hex(character) << " gives " << codes.size() << " codes, not " << expected.size()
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

struct ModifiedKeyRow {
    const char* name;
    std::vector<TerminalInput> input;
    std::vector<int> codes;
};

void PrintTo(const ModifiedKeyRow& c, std::ostream* out) { *out << c.name; }

std::vector<ModifiedKeyRow> modifiedKeyRows() {
    const std::string overlong = "\x1b[" + std::string(40, '1') + "A";
    return {
        // Alt with a letter or a digit: Esc and the character within the Esc delay.
        {"Alt+B",
         {bytes("\x1b"
                "b")},
         {0, 48}},
        {"Alt+Shift+B",
         {bytes("\x1b"
                "B")},
         {0, 48}},
        {"Alt+C",
         {bytes("\x1b"
                "c")},
         {0, 46}},
        {"Alt+Q", {bytes("\x1bq")}, {0, 16}},
        {"Alt+P", {bytes("\x1bp")}, {0, 25}},
        {"Alt+A",
         {bytes("\x1b"
                "a")},
         {0, 30}},
        {"Alt+L", {bytes("\x1bl")}, {0, 38}},
        {"Alt+Z", {bytes("\x1bz")}, {0, 44}},
        {"Alt+M", {bytes("\x1bm")}, {0, 50}},
        {"Alt+1",
         {bytes("\x1b"
                "1")},
         {0, 120}},
        {"Alt+9",
         {bytes("\x1b"
                "9")},
         {0, 128}},
        {"Alt+0",
         {bytes("\x1b"
                "0")},
         {0, 129}},
        {"Alt+-", {bytes("\x1b-")}, {0, 130}},
        {"Alt+=", {bytes("\x1b=")}, {0, 131}},
        {"Alt+O, nothing after", {bytes("\x1bO")}, {0, 24}},
        {"Alt+comma has no code", {bytes("\x1b,")}, {}},
        {"Alt+[ has no code", {bytes("\x1b[")}, {}},
        {"Alt+Enter has no code", {bytes("\x1b\r")}, {}},
        {"Alt+Alt+X", {bytes("\x1b\x1bx")}, {0, 45}},
        // A bare Esc, and an Esc and a letter typed apart.
        {"Esc", {bytes("\x1b")}, {27}},
        {"Esc, then b", {bytes("\x1b"), pause, bytes("b")}, {27, 'b'}},
        {"letters", {bytes("ab")}, {'a', 'b'}},
        // Modified cursor keys by their extended terminfo names (the digit is the xterm modifier).
        {"Ctrl+Left", {named("kLFT5")}, {0, 115}},
        {"Ctrl+Right", {named("kRIT5")}, {0, 116}},
        {"Ctrl+End", {named("kEND5")}, {0, 117}},
        {"Ctrl+PgDn", {named("kNXT5")}, {0, 118}},
        {"Ctrl+Home", {named("kHOM5")}, {0, 119}},
        {"Ctrl+PgUp", {named("kPRV5")}, {0, 132}},
        {"Ctrl+Up", {named("kUP5")}, {0, 141}},
        {"Ctrl+Down", {named("kDN5")}, {0, 145}},
        {"Ctrl+Ins", {named("kIC5")}, {0, 146}},
        {"Ctrl+Del", {named("kDC5")}, {0, 147}},
        {"Alt+Home", {named("kHOM3")}, {0, 151}},
        {"Alt+Up", {named("kUP3")}, {0, 152}},
        {"Alt+PgUp", {named("kPRV3")}, {0, 153}},
        {"Alt+Left", {named("kLFT3")}, {0, 155}},
        {"Alt+Right", {named("kRIT3")}, {0, 157}},
        {"Alt+End", {named("kEND3")}, {0, 159}},
        {"Alt+Down", {named("kDN3")}, {0, 160}},
        {"Alt+PgDn", {named("kNXT3")}, {0, 161}},
        {"Alt+Ins", {named("kIC3")}, {0, 162}},
        {"Alt+Del", {named("kDC3")}, {0, 163}},
        {"Shift+Down (kDN)", {named("kDN")}, {0, 80}},
        {"Shift+Alt+Up", {named("kUP4")}, {0, 152}},
        {"Ctrl+Shift+Up", {named("kUP6")}, {0, 141}},
        {"Ctrl+Alt+Left", {named("kLFT7")}, {0, 155}},
        {"Meta+Left", {named("kLFT9")}, {}},
        {"unknown name", {named("kBEG5")}, {}},
        {"Shift+Left", {cursesKey(KEY_SLEFT)}, {0, 75}},
        {"Shift+Up (kri)", {cursesKey(KEY_SR)}, {0, 72}},
        {"Shift+Del", {cursesKey(KEY_SDC)}, {0, 83}},
        // F13 and up, decoded from the sequence the terminal description gives them.
        {"Shift+F1", {matched("\x1b[1;2P")}, {0, 84}},
        {"Shift+F5", {matched("\x1b[15;2~")}, {0, 88}},
        {"Shift+F10", {matched("\x1b[21;2~")}, {0, 93}},
        {"Ctrl+F1", {matched("\x1b[1;5P")}, {0, 94}},
        {"Ctrl+F10", {matched("\x1b[21;5~")}, {0, 103}},
        {"Alt+F1", {matched("\x1b[1;3P")}, {0, 104}},
        {"Alt+F10", {matched("\x1b[21;3~")}, {0, 113}},
        {"Shift+F11", {matched("\x1b[23;2~")}, {0, 135}},
        {"Shift+F12", {matched("\x1b[24;2~")}, {0, 136}},
        {"Ctrl+F11", {matched("\x1b[23;5~")}, {0, 137}},
        {"Ctrl+F12", {matched("\x1b[24;5~")}, {0, 138}},
        {"Alt+F11", {matched("\x1b[23;3~")}, {0, 139}},
        {"Alt+F12", {matched("\x1b[24;3~")}, {0, 140}},
        {"Ctrl+Shift+F2", {matched("\x1b[1;6Q")}, {0, 95}},
        {"F13 of a terminal that has one", {matched("\x1b[25~")}, {}},
        // xterm-style sequences the terminal description lacks, arriving byte by byte.
        {"raw Ctrl+Left", {bytes("\x1b[1;5D")}, {0, 115}},
        {"raw Alt+Down", {bytes("\x1b[1;3B")}, {0, 160}},
        {"raw Ctrl+Del", {bytes("\x1b[3;5~")}, {0, 147}},
        {"raw Alt+PgDn", {bytes("\x1b[6;3~")}, {0, 161}},
        {"raw Shift+F1", {bytes("\x1b[1;2P")}, {0, 84}},
        {"raw SS3 Shift+F1", {bytes("\x1bO2P")}, {0, 84}},
        {"raw Shift+Left", {bytes("\x1b[1;2D")}, {0, 75}},
        {"raw Ctrl+Alt+Up", {bytes("\x1b[1;7A")}, {0, 152}},
        {"raw Up", {bytes("\x1b[A")}, {0, 72}},
        {"raw F1", {bytes("\x1bOP")}, {0, 59}},
        {"raw Ins", {bytes("\x1b[2~")}, {0, 82}},
        {"raw End (VT220)", {bytes("\x1b[4~")}, {0, 79}},
        {"raw Home (rxvt)", {bytes("\x1b[7~")}, {0, 71}},
        {"raw Shift+Tab", {bytes("\x1b[Z")}, {0, 15}},
        // Alt with a key curses recognised: an Esc before it.
        {"Esc Up", {bytes("\x1b"), cursesKey(KEY_UP)}, {0, 152}},
        {"Esc F1", {bytes("\x1b"), cursesKey(KEY_F(1))}, {0, 104}},
        {"Esc F12", {bytes("\x1b"), cursesKey(KEY_F(12))}, {0, 140}},
        {"Esc Ctrl+Left", {bytes("\x1b"), named("kLFT5")}, {0, 155}},
        {"Esc Esc [ A", {bytes("\x1b\x1b[A")}, {0, 152}},
        {"Esc Shift+Tab has no code", {bytes("\x1b"), cursesKey(KEY_BTAB)}, {}},
        // Sequences of no known key are dropped whole; what comes after them is untouched.
        {"CSI 1;5 Z", {bytes("\x1b[1;5Z")}, {}},
        {"paste start", {bytes("\x1b[200~")}, {}},
        {"Meta modifier", {bytes("\x1b[1;9A")}, {}},
        {"device attributes", {bytes("\x1b[?1;2c")}, {}},
        {"keypad 5", {bytes("\x1b[E")}, {}},
        {"SS3 x", {bytes("\x1bOx")}, {}},
        {"CSI 99;5 ~", {bytes("\x1b[99;5~")}, {}},
        {"three parameters", {bytes("\x1b[1;5;2A")}, {}},
        {"overlong", {bytes(overlong)}, {}},
        {"unfinished", {bytes("\x1b[1;5")}, {}},
        {"unknown, then q", {bytes("\x1b[1;5Zq")}, {'q'}},
        {"unknown, then Alt+B",
         {bytes("\x1b[200~\x1b"
                "b")},
         {0, 48}},
        {"broken by Enter", {bytes("\x1b[1;\r")}, {13}},
        {"broken by Up", {bytes("\x1b[1;"), cursesKey(KEY_UP)}, {0, 72}},
    };
}

class KeyTranslationModifiedKeys : public testing::TestWithParam<ModifiedKeyRow> {};

TEST_P(KeyTranslationModifiedKeys, ModifiedKeysAndEscapeSequencesAsThePcDeliversThem) {
    const ModifiedKeyRow& row = GetParam();
    EXPECT_EQ(decode(row.input), row.codes);
}

// Numbered: "Alt+-" and "Alt+=" are one name without their marks.
INSTANTIATE_TEST_SUITE_P(Cases, KeyTranslationModifiedKeys, testing::ValuesIn(modifiedKeyRows()),
                         [](const testing::TestParamInfo<ModifiedKeyRow>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.name);
                         });

}  // namespace
