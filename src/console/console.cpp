// The console services: the window, the colours, the two output paths, the keyboard calls and delay.
#include "console/console.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "console/end_signal.hpp"
#include "console/key_queue.hpp"
#include "console/screen.hpp"

namespace console {

namespace {

constexpr std::uint8_t startAttribute = makeAttribute(7, 0);  // light grey on black
constexpr int formatBufferSize = 4096;                        // more than the whole screen holds

Frontend* frontend = nullptr;

// The window, 0-based inclusive screen coordinates.
int windowLeft = 0, windowTop = 0, windowRight = screenColumns - 1, windowBottom = maxScreenRows - 1;
std::uint8_t attribute = startAttribute;

bool endThrown = false;

Frontend& activeFrontend() {
    if (frontend == nullptr) throw std::logic_error("console: no front-end has been started");
    return *frontend;
}

// Every console call ends the run once a signal has asked for it; only the first call throws,
// so the orderly end itself can still use the console.
void checkEnd() {
    if (endSignal() != 0 && !endThrown) {
        endThrown = true;
        throw OrderlyEnd{endSignal()};
    }
}

// Standard output: at the cursor, wrapping at column 80 and scrolling the whole screen.
void standardOutputByte(unsigned char byte) {
    const Screen& s = screen();
    int column = s.cursorColumn, row = s.cursorRow;
    auto newLine = [&] {
        column = 0;
        if (++row >= s.rows) {
            grid::scrollUp(0, 0, screenColumns - 1, s.rows - 1, attribute);
            row = s.rows - 1;
        }
    };
    switch (byte) {
        case '\n': newLine(); break;  // text mode: a line end is carriage return and line feed
        case '\r': column = 0; break;
        case '\b':
            if (column > 0) --column;
            break;
        case '\a': break;
        case '\t':
            column = (column / 8 + 1) * 8;
            if (column >= screenColumns) newLine();
            break;
        default:
            grid::putCell(column, row, byte, s.cells[row][column].attribute);  // the cell keeps its colours
            if (++column >= screenColumns) newLine();
            break;
    }
    grid::setCursor(column, row);
}

// Windowed output: inside the window, in the current colours, scrolling the window's rows.
void windowedOutputByte(unsigned char byte) {
    const Screen& s = screen();
    int column = std::clamp(s.cursorColumn, windowLeft, windowRight);
    int row = std::clamp(s.cursorRow, windowTop, windowBottom);
    auto lineFeed = [&] {
        if (++row > windowBottom) {
            grid::scrollUp(windowLeft, windowTop, windowRight, windowBottom, attribute);
            row = windowBottom;
        }
    };
    switch (byte) {
        case '\n': lineFeed(); break;  // one row down, same column
        case '\r': column = windowLeft; break;
        case '\b':
            if (column > windowLeft) --column;
            break;
        case '\a': break;
        default:
            grid::putCell(column, row, byte, attribute);
            if (++column > windowRight) {
                column = windowLeft;
                lineFeed();
            }
            break;
    }
    grid::setCursor(column, row);
}

template <typename Output>
int formatTo(Output output, const char* format, std::va_list arguments) {
    char text[formatBufferSize];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length < 0) return length;
    const int shown = std::min(length, formatBufferSize - 1);
    for (int i = 0; i < shown; ++i) output(static_cast<unsigned char>(text[i]));
    return length;
}

}  // namespace

void start(Frontend& chosen) {
    frontend = &chosen;
    chosen.open();
}

void finish() {
    if (frontend == nullptr) return;
    frontend->close();
    frontend = nullptr;
}

std::int64_t now() { return activeFrontend().now(); }

void showStatus(const std::string& text) { activeFrontend().showStatus(text); }

void textmode(int mode) {
    checkEnd();
    const int rows = mode == 64 ? maxScreenRows : 25;
    windowLeft = 0;
    windowTop = 0;
    windowRight = screenColumns - 1;
    windowBottom = rows - 1;
    attribute = startAttribute;
    grid::reset(rows, attribute);
}

void window(int left, int top, int right, int bottom) {
    checkEnd();
    if (left < 1 || top < 1 || right > screenColumns || bottom > screen().rows || right < left || bottom < top) return;
    windowLeft = left - 1;
    windowTop = top - 1;
    windowRight = right - 1;
    windowBottom = bottom - 1;
    grid::setCursor(windowLeft, windowTop);
}

void textcolor(int color) {
    checkEnd();
    attribute = makeAttribute(color, backgroundOf(attribute));
}

void textbackground(int color) {
    checkEnd();
    attribute = makeAttribute(foregroundOf(attribute), color);
}

void clrscr() {
    checkEnd();
    grid::fill(windowLeft, windowTop, windowRight, windowBottom, attribute);
    grid::setCursor(windowLeft, windowTop);
}

void gotoxy(int x, int y) {
    checkEnd();
    if (x < 1 || y < 1 || x > windowRight - windowLeft + 1 || y > windowBottom - windowTop + 1) return;
    grid::setCursor(windowLeft + x - 1, windowTop + y - 1);
}

int wherex() {
    checkEnd();
    return screen().cursorColumn - windowLeft + 1;
}

int wherey() {
    checkEnd();
    return screen().cursorRow - windowTop + 1;
}

int cprintf(const char* format, ...) {
    checkEnd();
    std::va_list arguments;
    va_start(arguments, format);
    const int length = formatTo(windowedOutputByte, format, arguments);
    va_end(arguments);
    return length;
}

int printf(const char* format, ...) {
    checkEnd();
    std::va_list arguments;
    va_start(arguments, format);
    const int length = formatTo(standardOutputByte, format, arguments);
    va_end(arguments);
    return length;
}

int puts(const char* text) {
    checkEnd();
    for (const char* p = text; *p != '\0'; ++p) standardOutputByte(static_cast<unsigned char>(*p));
    standardOutputByte('\n');
    return 0;
}

int kbhit() {
    checkEnd();
    if (key_queue::count() == 0) activeFrontend().collectKeys();
    return key_queue::count() > 0;
}

int getch() {
    checkEnd();
    if (key_queue::count() == 0) activeFrontend().collectKeys();
    while (key_queue::count() == 0) {
        activeFrontend().waitForKeys();
        checkEnd();
    }
    return key_queue::take();
}

char* cgets(char* buffer) {
    checkEnd();
    const int room = static_cast<unsigned char>(buffer[0]);
    const int longest = room > 0 ? room - 1 : 0;
    int length = 0;
    auto eraseLast = [&] {
        if (length == 0) return;
        --length;
        cprintf("\b \b");
    };
    for (;;) {
        const int code = getch();
        if (code == 13) break;
        if (code == 8) {
            eraseLast();
        } else if (code == 0) {
            if (getch() == 75) eraseLast();  // left arrow erases; other two-code keys are ignored
        } else if (length < longest) {
            buffer[2 + length++] = static_cast<char>(code);
            cprintf("%c", code);
        }
    }
    buffer[1] = static_cast<char>(length);
    buffer[2 + length] = '\0';
    return buffer + 2;
}

void delay(unsigned milliseconds) {
    checkEnd();
    Frontend& active = activeFrontend();
    active.waitUntil(active.now() + static_cast<std::int64_t>(milliseconds) * 1'000'000);
    checkEnd();
}

int toupper(int code) { return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code; }

void restoreStartValuesForTests() {
    frontend = nullptr;
    windowLeft = 0;
    windowTop = 0;
    windowRight = screenColumns - 1;
    windowBottom = maxScreenRows - 1;
    attribute = startAttribute;
    endThrown = false;
    key_queue::restoreStartValuesForTests();
    end_signal::restoreStartValuesForTests();
    grid::restoreStartValuesForTests();
}

}  // namespace console
