// Keys as the terminal delivers them (curses key codes, wide characters, escape sequences) turned
// into PC key codes.
#pragma once

#include <cstdint>
#include <string_view>

namespace console::keys {

// The PC's codes for one key: one code for a key with a character, 0 and the scan code for one
// without, none for a key the PC does not have.
struct KeyCodes {
    int count = 0;
    std::uint8_t codes[2] = {};
};

// A function key, as get_wch returns it with KEY_CODE_YES (KEY_F(1), KEY_LEFT, KEY_SLEFT, KEY_ENTER ...).
KeyCodes fromCursesKey(int key);

// A key curses has no constant for, by the name of its extended terminfo capability: the modified
// cursor block, such as kLFT5 (Ctrl+Left) or kDN3 (Alt+Down). The digit is the xterm modifier number.
KeyCodes fromKeyName(std::string_view name);

// A whole escape sequence, Esc included, in the xterm style for modified keys: CSI 1;m X for the
// cursor keys and F1-F4, CSI n;m ~ for the editing keys and F5-F12, SS3 X for the plain ones.
KeyCodes fromEscapeSequence(std::string_view sequence);

// A typed character, as get_wch returns it with OK: a control code, ASCII, or a wide character.
KeyCodes fromCharacter(char32_t character);

// Puts what the terminal sends together into keys: an Esc followed by a character is Alt with that
// character; an escape sequence that curses did not know is one key, or none, but never its bytes.
// Each call returns the codes of what the input completed.
class KeyDecoder {
public:
    KeyCodes takeCharacter(char32_t character);
    // A key curses recognised, already as PC codes; after an Esc it is that key with Alt.
    KeyCodes takeKey(KeyCodes key);
    // An escape sequence is open and the rest of it may still be on its way.
    bool midSequence() const { return state == State::ControlSequence || state == State::SingleShift; }
    // Nothing more came within the Esc delay: a lone Esc is Esc, an unfinished sequence is dropped.
    KeyCodes endOfInput();

private:
    enum class State { Ground, Escape, ControlSequence, SingleShift };
    KeyCodes finishSequence(char finalByte);

    State state = State::Ground;
    bool altPrefix = false;  // an Esc before the sequence's own: Esc Esc [ A is Alt+Up
    char sequence[24] = {};  // Esc, the introducer, the parameters and the final byte
    int length = 0;
};

}  // namespace console::keys
