// The PC key codes of the terminal's keys: what a PC keyboard would have delivered for the same key.
#include "console/key_translation.hpp"

#include <curses.h>

#include "console/cp437.hpp"

namespace console::keys {

namespace {

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t erase = 127;         // what most terminals send for the Backspace key
constexpr std::uint8_t ctrlAtScanCode = 3;  // the PC gives Ctrl+@ as 0, 3
constexpr std::uint8_t shiftTabScanCode = 15;

constexpr KeyCodes single(std::uint8_t code) { return KeyCodes{1, {code, 0}}; }
constexpr KeyCodes extended(std::uint8_t scanCode) { return KeyCodes{2, {0, scanCode}}; }

// A key of the function row or the cursor block, by the modifier held with it. The PC gives Shift
// with a cursor key the plain key's code, and when several modifiers are held Alt wins over Ctrl,
// and Ctrl over Shift.
struct BlockKey {
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr BlockKey functionKey(int number) {
    // F1-F10 have scan codes 59-68 and Shift, Ctrl and Alt with them 84-113; F11 and F12 came
    // later and got 133-140.
    if (number == 11) return {133, 135, 137, 139};
    if (number == 12) return {134, 136, 138, 140};
    const auto offset = static_cast<std::uint8_t>(number - 1);
    return {static_cast<std::uint8_t>(59 + offset), static_cast<std::uint8_t>(84 + offset),
            static_cast<std::uint8_t>(94 + offset), static_cast<std::uint8_t>(104 + offset)};
}

constexpr BlockKey home{71, 71, 119, 151}, up{72, 72, 141, 152}, pageUp{73, 73, 132, 153}, left{75, 75, 115, 155},
    right{77, 77, 116, 157}, end{79, 79, 117, 159}, down{80, 80, 145, 160}, pageDown{81, 81, 118, 161},
    insert{82, 82, 146, 162}, del{83, 83, 147, 163};

constexpr BlockKey blockKeys[] = {
    functionKey(1),
    functionKey(2),
    functionKey(3),
    functionKey(4),
    functionKey(5),
    functionKey(6),
    functionKey(7),
    functionKey(8),
    functionKey(9),
    functionKey(10),
    functionKey(11),
    functionKey(12),
    home,
    up,
    pageUp,
    left,
    right,
    end,
    down,
    pageDown,
    insert,
    del,
};

// The xterm modifier number: 1 plus Shift 1, Alt 2, Ctrl 4. Meta (8 and up) has no PC key.
KeyCodes withModifier(const BlockKey& key, int modifier) {
    if (modifier < 1 || modifier > 8) return {};
    const int held = modifier - 1;
    if ((held & 2) != 0) return extended(key.alt);
    if ((held & 4) != 0) return extended(key.ctrl);
    if ((held & 1) != 0) return extended(key.shift);
    return extended(key.plain);
}

// The same key with Alt held as well; none for a key the PC gives no Alt code.
KeyCodes withAlt(const KeyCodes& key) {
    if (key.count != 2 || key.codes[0] != 0) return {};
    for (const BlockKey& entry : blockKeys)
        if (key.codes[1] == entry.plain || key.codes[1] == entry.shift || key.codes[1] == entry.ctrl ||
            key.codes[1] == entry.alt)
            return extended(entry.alt);
    return {};
}

// Alt with a typed character: the letters give their scan codes, the top row's digits 120-129 and
// the two keys after them (- and =) 130 and 131. Alt with anything else has no PC code.
KeyCodes altWith(char32_t character) {
    if (character >= U'A' && character <= U'Z') character += U'a' - U'A';
    struct LetterRow {
        const char32_t* letters;
        std::uint8_t firstScanCode;
    };
    for (const LetterRow& row : {LetterRow{U"qwertyuiop", 16}, LetterRow{U"asdfghjkl", 30}, LetterRow{U"zxcvbnm", 44}})
        for (int index = 0; row.letters[index] != 0; ++index)
            if (row.letters[index] == character) return extended(static_cast<std::uint8_t>(row.firstScanCode + index));
    if (character >= U'1' && character <= U'9') return extended(static_cast<std::uint8_t>(120 + (character - U'1')));
    if (character == U'0') return extended(129);
    if (character == U'-') return extended(130);
    if (character == U'=') return extended(131);
    return {};
}

struct CursesKey {
    int cursesKey;
    std::uint8_t scanCode;
};

// The keypad's keys (KEY_A1 ... KEY_C3) arrive where the terminal keeps them apart from the
// editing keys; on the PC they are the same keys. Shift with a cursor key gives the plain key's code.
constexpr CursesKey cursesKeys[] = {
    {KEY_HOME, 71},  {KEY_A1, 71},    {KEY_UP, 72},        {KEY_PPAGE, 73}, {KEY_A3, 73},
    {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_END, 79},       {KEY_C1, 79},    {KEY_DOWN, 80},
    {KEY_NPAGE, 81}, {KEY_C3, 81},    {KEY_IC, 82},        {KEY_DC, 83},    {KEY_BTAB, shiftTabScanCode},
    {KEY_SHOME, 71}, {KEY_SR, 72},    {KEY_SPREVIOUS, 73}, {KEY_SLEFT, 75}, {KEY_SRIGHT, 77},
    {KEY_SEND, 79},  {KEY_SF, 80},    {KEY_SNEXT, 81},     {KEY_SIC, 82},   {KEY_SDC, 83},
};

struct NamedKey {
    std::string_view name;
    const BlockKey& key;
};

// The extended terminfo names of the cursor block; without a digit they are the shifted keys.
constexpr NamedKey namedKeys[] = {
    {"kHOM", home}, {"kUP", up},   {"kPRV", pageUp},   {"kLFT", left},  {"kRIT", right},
    {"kEND", end},  {"kDN", down}, {"kNXT", pageDown}, {"kIC", insert}, {"kDC", del},
};

// CSI n ~ for n: the editing keys and F1-F12, with the numbers of both the VT220 (1 Home, 4 End)
// and rxvt (7 Home, 8 End).
const BlockKey* tildeKey(int number) {
    switch (number) {
        case 1:
        case 7: return &home;
        case 2: return &insert;
        case 3: return &del;
        case 4:
        case 8: return &end;
        case 5: return &pageUp;
        case 6: return &pageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return &blockKeys[number - 11];
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return &blockKeys[number - 12];
        case 23:
        case 24: return &blockKeys[number - 13];
        default: return nullptr;
    }
}

// CSI X and SS3 X for X: the cursor keys, Home and End, and F1-F4.
const BlockKey* letterKey(char finalByte) {
    switch (finalByte) {
        case 'A': return &up;
        case 'B': return &down;
        case 'C': return &right;
        case 'D': return &left;
        case 'H': return &home;
        case 'F': return &end;
        case 'P':
        case 'Q':
        case 'R':
        case 'S': return &blockKeys[finalByte - 'P'];
        default: return nullptr;
    }
}

bool printable(char32_t character) { return character >= 0x20 && character != erase; }

}  // namespace

KeyCodes fromCursesKey(int key) {
    if (key == KEY_ENTER) return single(enter);
    if (key == KEY_BACKSPACE) return single(backspace);
    if (key >= KEY_F(1) && key <= KEY_F(12)) return extended(blockKeys[key - KEY_F(1)].plain);
    for (const CursesKey& entry : cursesKeys)
        if (entry.cursesKey == key) return extended(entry.scanCode);
    return {};
}

KeyCodes fromKeyName(std::string_view name) {
    for (const NamedKey& entry : namedKeys) {
        if (!name.starts_with(entry.name)) continue;
        const std::string_view modifier = name.substr(entry.name.size());
        if (modifier.empty()) return withModifier(entry.key, 2);
        if (modifier.size() == 1 && modifier[0] >= '2' && modifier[0] <= '8')
            return withModifier(entry.key, modifier[0] - '0');
    }
    return {};
}

KeyCodes fromEscapeSequence(std::string_view sequence) {
    if (sequence.size() < 3 || sequence[0] != '\x1b' || (sequence[1] != '[' && sequence[1] != 'O')) return {};
    const bool singleShift = sequence[1] == 'O';
    const char finalByte = sequence.back();
    const std::string_view parameterText = sequence.substr(2, sequence.size() - 3);

    // At most two numbers, each of at most three digits: the key and the modifier.
    int parameters[2] = {0, 0};
    int parameterCount = 0;
    if (!parameterText.empty()) {
        parameterCount = 1;
        int digits = 0;
        for (const char byte : parameterText) {
            if (byte == ';' && parameterCount < 2 && digits > 0) {
                ++parameterCount;
                digits = 0;
            } else if (byte >= '0' && byte <= '9' && digits < 3) {
                parameters[parameterCount - 1] = parameters[parameterCount - 1] * 10 + (byte - '0');
                ++digits;
            } else {
                return {};
            }
        }
        if (digits == 0) return {};
    }

    if (singleShift) {
        // SS3 X, or SS3 m X from terminals that put the modifier there.
        const BlockKey* key = letterKey(finalByte);
        if (key == nullptr || parameterCount > 1) return {};
        return withModifier(*key, parameterCount == 1 ? parameters[0] : 1);
    }
    if (finalByte == '~') {
        const BlockKey* key = parameterCount >= 1 ? tildeKey(parameters[0]) : nullptr;
        if (key == nullptr) return {};
        return withModifier(*key, parameterCount == 2 ? parameters[1] : 1);
    }
    if (finalByte == 'Z' && parameterCount == 0) return extended(shiftTabScanCode);
    const BlockKey* key = letterKey(finalByte);
    if (key == nullptr) return {};
    if (parameterCount == 0) return withModifier(*key, 1);
    if (parameterCount == 2 && parameters[0] == 1) return withModifier(*key, parameters[1]);
    return {};
}

KeyCodes fromCharacter(char32_t character) {
    if (character == 0) return extended(ctrlAtScanCode);
    if (character == erase) return single(backspace);
    // Control codes are what the PC gives for the same Ctrl keys: Ctrl+H is 8, Tab 9, Enter 13, Esc 27.
    if (character < 0x20) return single(static_cast<std::uint8_t>(character));
    if (const auto byte = cp437::fromUnicode(character)) return single(*byte);
    return {};  // a character the PC cannot type
}

KeyCodes KeyDecoder::takeCharacter(char32_t character) {
    switch (state) {
        case State::Ground:
            if (character != escape) return fromCharacter(character);
            state = State::Escape;
            return {};
        case State::Escape:
            if (character == escape) {
                altPrefix = true;  // Alt+Esc has no PC code; what follows the second Esc is Alt's
                return {};
            }
            if (character == U'[' || character == U'O') {
                state = character == U'[' ? State::ControlSequence : State::SingleShift;
                sequence[0] = '\x1b';
                sequence[1] = static_cast<char>(character);
                length = 2;
                return {};
            }
            state = State::Ground;
            altPrefix = false;
            return printable(character) ? altWith(character) : KeyCodes{};
        case State::ControlSequence:
        case State::SingleShift:
            if (character >= 0x40 && character <= 0x7E) return finishSequence(static_cast<char>(character));
            if (character >= 0x20 && character <= 0x3F) {
                // Longer than any key's sequence: kept only as far as needed to drop it whole.
                if (length < static_cast<int>(sizeof sequence) - 1) sequence[length] = static_cast<char>(character);
                ++length;
                return {};
            }
            // Not part of a sequence: the open one is dropped and this character stands on its own.
            state = State::Ground;
            altPrefix = false;
            return takeCharacter(character);
    }
    return {};
}

KeyCodes KeyDecoder::takeKey(KeyCodes key) {
    const bool afterEscape = state == State::Escape;
    state = State::Ground;  // an open sequence that a recognised key interrupts is dropped
    altPrefix = false;
    return afterEscape ? withAlt(key) : key;
}

KeyCodes KeyDecoder::endOfInput() {
    const State before = state;
    const bool alt = altPrefix;
    state = State::Ground;
    altPrefix = false;
    if (before == State::Escape) return alt ? KeyCodes{} : single(escape);
    if ((before == State::ControlSequence || before == State::SingleShift) && length == 2 && !alt)
        return altWith(static_cast<unsigned char>(sequence[1]));  // Esc [ or Esc O alone: Alt with [ or O
    return {};
}

KeyCodes KeyDecoder::finishSequence(char finalByte) {
    const bool alt = altPrefix;
    state = State::Ground;
    altPrefix = false;
    if (length >= static_cast<int>(sizeof sequence)) return {};
    sequence[length++] = finalByte;
    const KeyCodes key = fromEscapeSequence(std::string_view(sequence, static_cast<std::size_t>(length)));
    return alt ? withAlt(key) : key;
}

}  // namespace console::keys
