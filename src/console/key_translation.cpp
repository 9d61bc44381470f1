// The PC key codes of the terminal's keys: what a PC keyboard would have delivered for the same key.
#include "console/key_translation.hpp"

#include <curses.h>

#include "console/cp437.hpp"

namespace console::keys {

namespace {

constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t erase = 127;        // what most terminals send for the Backspace key
constexpr std::uint8_t ctrlAtScanCode = 3;  // the PC gives Ctrl+@ as 0, 3

constexpr KeyCodes single(std::uint8_t code) { return KeyCodes{1, {code, 0}}; }
constexpr KeyCodes extended(std::uint8_t scanCode) { return KeyCodes{2, {0, scanCode}}; }

struct ExtendedKey {
    int cursesKey;
    std::uint8_t scanCode;
};

// The keypad's keys (KEY_A1 ... KEY_C3) arrive where the terminal keeps them apart from the
// editing keys; on the PC they are the same keys.
constexpr ExtendedKey extendedKeys[] = {
    {KEY_HOME, 71}, {KEY_A1, 71},  {KEY_UP, 72},    {KEY_PPAGE, 73}, {KEY_A3, 73},
    {KEY_LEFT, 75}, {KEY_RIGHT, 77}, {KEY_END, 79},  {KEY_C1, 79},    {KEY_DOWN, 80},
    {KEY_NPAGE, 81}, {KEY_C3, 81}, {KEY_IC, 82},    {KEY_DC, 83},    {KEY_BTAB, 15},
};

}  // namespace

KeyCodes fromCursesKey(int key) {
    if (key == KEY_ENTER) return single(enter);
    if (key == KEY_BACKSPACE) return single(backspace);
    // F1-F10 have scan codes 59-68; F11 and F12 came later and got 133 and 134.
    if (key >= KEY_F(1) && key <= KEY_F(10)) return extended(static_cast<std::uint8_t>(59 + key - KEY_F(1)));
    if (key == KEY_F(11)) return extended(133);
    if (key == KEY_F(12)) return extended(134);
    for (const ExtendedKey& entry : extendedKeys)
        if (entry.cursesKey == key) return extended(entry.scanCode);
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

}  // namespace console::keys
