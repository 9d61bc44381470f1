// Keys as the terminal delivers them (curses key codes, wide characters) turned into PC key codes.
#pragma once

#include <cstdint>

namespace console::keys {

// The PC's codes for one key: one code for a key with a character, 0 and the scan code for one
// without, none for a key the PC does not have.
struct KeyCodes {
    int count = 0;
    std::uint8_t codes[2] = {};
};

// A function key, as get_wch returns it with KEY_CODE_YES (KEY_F(1), KEY_LEFT, KEY_ENTER, ...).
KeyCodes fromCursesKey(int key);

// A typed character, as get_wch returns it with OK: a control code, ASCII, or a wide character.
KeyCodes fromCharacter(char32_t character);

}  // namespace console::keys
