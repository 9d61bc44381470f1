// The console and timing services under the names the program calls.
#pragma once

#include <cstdint>
#include <string>

#include "console/frontend.hpp"

namespace console {

// Thrown by a console call once an end signal is pending: the one way the run ends early.
struct OrderlyEnd {
    int signalNumber;
};

// Installs the front-end for the rest of the program (or until finish) and opens it.
void start(Frontend& frontend);
// Closes the front-end; the terminal is given back.
void finish();
// Nanoseconds on the front-end's clock, for what must follow it (the simulated card).
std::int64_t now();
// A line about the run beside the 80x50 screen (Frontend::showStatus), such as a plan's step.
void showStatus(const std::string& text);

void textmode(int mode);  // 64: 80x50 colour, 3: 80x25
void window(int left, int top, int right, int bottom);
void textcolor(int color);
void textbackground(int color);
void clrscr();
void gotoxy(int x, int y);
int wherex();
int wherey();

// Windowed output, in the current colours, kept inside the window.
[[gnu::format(printf, 1, 2)]] int cprintf(const char* format, ...);
// Standard output at the cursor: not bound to the window, the cells keep their colours,
// every "\n" goes out as carriage return and line feed.
[[gnu::format(printf, 1, 2)]] int printf(const char* format, ...);
int puts(const char* text);

int kbhit();
int getch();
// Line input: buffer[0] holds the room (characters + 1); the text comes back from buffer[2],
// zero-terminated, its length in buffer[1].
char* cgets(char* buffer);

void delay(unsigned milliseconds);
int toupper(int code);

// Back to the state at program start, for tests only; the program never calls it.
void restoreStartValuesForTests();

}  // namespace console
