// The emulated colour text screen: a grid of cells in screen coordinates, and the cursor.
#pragma once

#include <cstdint>

namespace console {

inline constexpr int screenColumns = 80;
inline constexpr int maxScreenRows = 50;

// The PC text attribute: foreground 0-15 in the low nibble, background 0-7 above it.
constexpr std::uint8_t makeAttribute(int foreground, int background) {
    return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 15));
}
constexpr int foregroundOf(std::uint8_t attribute) { return attribute & 15; }
constexpr int backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 7; }

struct Cell {
    std::uint8_t character;  // a code page 437 byte
    std::uint8_t attribute;
};

struct Screen {
    int rows = maxScreenRows;  // 50 in mode 64, 25 in mode 3
    Cell cells[maxScreenRows][screenColumns];
    int cursorColumn = 0;  // 0-based screen coordinates
    int cursorRow = 0;
    std::uint64_t generation = 0;     // bumped by every change, so a front-end can tell when to draw
    std::uint64_t clampedWrites = 0;  // writes that would have left the screen; always 0 in a sound run
};

// The one screen of the program. Front-ends and tests read it; only the console writes it.
const Screen& screen();

namespace grid {
// Writers clamp to the screen instead of failing: nothing lands outside it.
void reset(int rows, std::uint8_t attribute);
void putCell(int column, int row, std::uint8_t character, std::uint8_t attribute);
void fill(int left, int top, int right, int bottom, std::uint8_t attribute);  // blanks, inclusive, 0-based
void scrollUp(int left, int top, int right, int bottom, std::uint8_t attribute);
void setCursor(int column, int row);
void restoreStartValuesForTests();
}  // namespace grid

}  // namespace console
