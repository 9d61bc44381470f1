// The cell grid: every write is clamped to the screen, so nothing ever lands outside 80x50.
#include "console/screen.hpp"

#include <algorithm>
#include <iterator>

namespace console {

namespace {
Screen blankScreen() {
    Screen blank;
    for (auto& row : blank.cells) std::fill(std::begin(row), std::end(row), Cell{' ', makeAttribute(7, 0)});
    return blank;
}

Screen theScreen = blankScreen();

bool onScreen(int column, int row) { return column >= 0 && column < screenColumns && row >= 0 && row < theScreen.rows; }

// Clamps an inclusive rectangle to the screen; false when nothing of it is left.
bool clampRectangle(int& left, int& top, int& right, int& bottom) {
    const int requestedLeft = left, requestedTop = top, requestedRight = right, requestedBottom = bottom;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, screenColumns - 1);
    bottom = std::min(bottom, theScreen.rows - 1);
    if (left != requestedLeft || top != requestedTop || right != requestedRight || bottom != requestedBottom)
        ++theScreen.clampedWrites;
    return left <= right && top <= bottom;
}
}  // namespace

const Screen& screen() { return theScreen; }

namespace grid {

void reset(int rows, std::uint8_t attribute) {
    theScreen.rows = std::clamp(rows, 1, maxScreenRows);
    for (auto& row : theScreen.cells) std::fill(std::begin(row), std::end(row), Cell{' ', attribute});
    theScreen.cursorColumn = 0;
    theScreen.cursorRow = 0;
    ++theScreen.generation;
}

void putCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    if (!onScreen(column, row)) {
        ++theScreen.clampedWrites;
        return;
    }
    theScreen.cells[row][column] = Cell{character, attribute};
    ++theScreen.generation;
}

void fill(int left, int top, int right, int bottom, std::uint8_t attribute) {
    if (!clampRectangle(left, top, right, bottom)) return;
    for (int row = top; row <= bottom; ++row)
        std::fill(&theScreen.cells[row][left], &theScreen.cells[row][right] + 1, Cell{' ', attribute});
    ++theScreen.generation;
}

void scrollUp(int left, int top, int right, int bottom, std::uint8_t attribute) {
    if (!clampRectangle(left, top, right, bottom)) return;
    for (int row = top; row < bottom; ++row)
        std::copy(&theScreen.cells[row + 1][left], &theScreen.cells[row + 1][right] + 1, &theScreen.cells[row][left]);
    std::fill(&theScreen.cells[bottom][left], &theScreen.cells[bottom][right] + 1, Cell{' ', attribute});
    ++theScreen.generation;
}

void setCursor(int column, int row) {
    if (!onScreen(column, row)) {
        ++theScreen.clampedWrites;
        column = std::clamp(column, 0, screenColumns - 1);
        row = std::clamp(row, 0, theScreen.rows - 1);
    }
    theScreen.cursorColumn = column;
    theScreen.cursorRow = row;
    ++theScreen.generation;
}

void restoreStartValuesForTests() {
    reset(maxScreenRows, makeAttribute(7, 0));
    theScreen.generation = 0;
    theScreen.clampedWrites = 0;
}

}  // namespace grid
}  // namespace console
