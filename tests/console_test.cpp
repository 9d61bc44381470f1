// The console services on the emulated screen: both output paths, the window, keys, cgets, delay.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

using console::attributeAt;
using console::rowText;
using console::screen;

namespace {

// Exercises the console calls on an emulated 80-column screen and compares the cells, attributes,
// cursor, keys and clock they leave behind. Each test starts in the 50-row mode, then changes the
// window, colours and cursor, which later calls in the same test build on. Keys come from a
// scripted front end, either at once or at a set time on the console's clock. Tables of cases feed
// the parameterised fixtures, which add GetParam to this one.
class ConsoleTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, before the first console call.
        HeadlessTest::SetUp();
        console::textmode(64);
    }
    // The screen counts cells from 0; adding 1 gives the absolute screen position, whereas wherex
    // and wherey count from the window's corner.
    static int cursorColumn() { return screen().cursorColumn + 1; }
    static int cursorRow() { return screen().cursorRow + 1; }
    static std::string trimmed(int row) {
        // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // text is erased.
        std::string text = rowText(row);
        return text.erase(text.find_last_not_of(' ') + 1);
    }
};

TEST_F(ConsoleTest, TextmodeSetsRowsWholeScreenWindowAndStartColours) {
    console::textcolor(15);
    console::textbackground(1);
    // Were this window to survive textmode(3), the clrscr below would miss cell 80,25 and
    // gotoxy(80, 25) would be ignored.
    console::window(10, 10, 20, 20);
    console::textmode(3);
    EXPECT_EQ(screen().rows, 25);
    console::clrscr();
    // attributeAt takes the column first, while rowText takes the row first.
    EXPECT_EQ(attributeAt(80, 25), console::makeAttribute(7, 0));
    console::gotoxy(80, 25);
    EXPECT_EQ(console::wherex(), 80);
    EXPECT_EQ(console::wherey(), 25);
    console::textmode(64);
    EXPECT_EQ(screen().rows, 50);
}

struct IgnoredWindowCase {
    const char* name;
    int left, top, right, bottom;
};

void PrintTo(const IgnoredWindowCase& c, std::ostream* out) { *out << c.name; }

// Each row breaks one rule for an 80 by 50 screen: edges lie within it, counting from 1, and right
// and bottom do not come before left and top.
std::vector<IgnoredWindowCase> ignoredWindowCases() {
    return {
        {"right beyond 80", 1, 1, 81, 10},   {"bottom beyond 50", 1, 1, 80, 51}, {"right before left", 20, 1, 10, 10},
        {"bottom above top", 1, 20, 10, 10}, {"left 0", 0, 1, 10, 10},
    };
}

class ConsoleTestIgnoredWindows : public ConsoleTest, public testing::WithParamInterface<IgnoredWindowCase> {};

TEST_P(ConsoleTestIgnoredWindows, LeaveTheWindowAsItWas) {
    // A window away from the corner makes a wrongly accepted case visible: gotoxy(1, 1) reaches
    // screen 5,5 only while this window holds.
    console::window(5, 5, 75, 19);
    const IgnoredWindowCase& c = GetParam();
    console::window(c.left, c.top, c.right, c.bottom);
    console::gotoxy(1, 1);
    EXPECT_EQ(cursorColumn(), 5);
    EXPECT_EQ(cursorRow(), 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleTestIgnoredWindows, testing::ValuesIn(ignoredWindowCases()),
                         testing_support::CaseNamed());

TEST_F(ConsoleTest, GotoxyOutsideTheWindowIsIgnored) {
    console::window(5, 5, 75, 19);
    // The window is 71 columns by 15 rows, so its last cell is 5 + 71 - 1 = 75 across and 5 + 15 -
    // 1 = 19 down.
    console::gotoxy(71, 15);
    EXPECT_EQ(cursorColumn(), 75);
    EXPECT_EQ(cursorRow(), 19);
    // Each pair lies one step past a single edge; the cursor must stay put, not be clamped to that
    // edge.
    for (auto [x, y] : {std::pair{72, 1}, {1, 16}, {0, 1}, {1, 0}}) {
        SCOPED_TRACE("gotoxy " + std::to_string(x) + "," + std::to_string(y));
        console::gotoxy(x, y);
        EXPECT_EQ(cursorColumn(), 75);
        EXPECT_EQ(cursorRow(), 19);
    }
    // Setting a valid window also moves the cursor to its top left cell.
    console::window(1, 1, 79, 50);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 1);
}

TEST_F(ConsoleTest, WindowedOutputStaysInsideTheWindowInCurrentColours) {
    console::window(10, 7, 14, 9);  // 5 columns, 3 rows
    console::textcolor(15);
    console::textbackground(1);
    console::clrscr();
    console::cprintf("abcdefg");  // wraps at the window's right edge
    // Columns 9 to 15 take in one column on either side of the window, so output spilling over an
    // edge would show.
    EXPECT_EQ(rowText(7, 9, 15), " abcde ");
    EXPECT_EQ(rowText(8, 9, 15), " fg    ");
    console::cprintf("\n1");  // line feed keeps the column
    EXPECT_EQ(rowText(9, 10, 14), "  1  ");
    console::cprintf("\r2");  // carriage return goes to the window's first column
    EXPECT_EQ(rowText(9, 10, 14), "2 1  ");
    console::cprintf("\n3");  // a line feed at the bottom scrolls only the window's rows
    EXPECT_EQ(rowText(7, 9, 15), " fg    ");
    EXPECT_EQ(rowText(8, 9, 15), " 2 1   ");
    EXPECT_EQ(rowText(9, 9, 15), "  3    ");
    EXPECT_EQ(attributeAt(11, 9), console::makeAttribute(15, 1));
    EXPECT_EQ(attributeAt(9, 9), console::makeAttribute(7, 0));
    EXPECT_EQ(attributeAt(15, 8), console::makeAttribute(7, 0));
    EXPECT_EQ(console::wherex(), 3);
    EXPECT_EQ(console::wherey(), 3);
}

TEST_F(ConsoleTest, StandardOutputIgnoresTheWindowKeepsColoursAndScrollsTheScreen) {
    console::textcolor(15);
    console::textbackground(1);
    console::window(5, 5, 10, 10);
    console::clrscr();
    console::textcolor(7);
    console::textbackground(0);
    console::printf("ab\ncd");  // "\n" is carriage return and line feed, past the window's edge
    EXPECT_EQ(rowText(5, 4, 12), " ab      ");
    EXPECT_EQ(rowText(6, 1, 6), "cd    ");
    EXPECT_EQ(attributeAt(5, 5), console::makeAttribute(15, 1));  // written cells keep their colours
    console::puts("xy");                                          // puts adds a line end
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 7);

    // Setting the window afterwards homes the cursor, so the gotoxy to 79,50 is what places the
    // next output.
    console::gotoxy(1, 1);  // window-relative: screen 5,5
    console::window(1, 1, 80, 50);
    console::gotoxy(79, 50);
    // 1 and 2 fill columns 79 and 80, the wrap scrolls, 345 starts the new bottom row, and the 9
    // after the carriage return overwrites the 3.
    console::printf("12345\r9");  // wraps at screen column 80 and scrolls the whole screen at row 50
    EXPECT_EQ(trimmed(49), std::string(78, ' ') + "12");
    EXPECT_EQ(trimmed(50), "945");
    EXPECT_EQ(trimmed(4), "    ab");  // everything moved up one row
    EXPECT_EQ(screen().clampedWrites, 0u);
}

TEST_F(ConsoleTest, FormatsWithFieldWidths) {
    console::printf("%s|%u|%hu|%02d|%X|%02hX|%04X|%6.2f|%%", "t", 7u, static_cast<unsigned short>(65535), 5, 0x3F0,
                    static_cast<unsigned short>(0xA), 0x123, 49.95f);
    EXPECT_EQ(trimmed(1), "t|7|65535|05|3F0|0A|0123| 49.95|%");
}

TEST_F(ConsoleTest, KeysComeInOrderAndKbhitTakesNothing) {
    EXPECT_EQ(console::kbhit(), 0);
    // The explicit length keeps the zero byte, which would otherwise end the string; 0 and H (72)
    // are the two codes of one key.
    frontend.type(std::string("a\0H", 3));
    EXPECT_NE(console::kbhit(), 0);
    EXPECT_NE(console::kbhit(), 0);
    EXPECT_EQ(console::getch(), 'a');
    EXPECT_EQ(console::getch(), 0);
    EXPECT_EQ(console::getch(), 72);
    EXPECT_EQ(console::kbhit(), 0);
}

TEST_F(ConsoleTest, KeysArriveOnTheClockAndGetchWaitsForThem) {
    // Times are in nanoseconds, so this key is due at 50 ms: absent after 49 ms, present at
    // exactly 50.
    frontend.typeAt(50'000'000, "k");
    EXPECT_EQ(console::kbhit(), 0);
    console::delay(49);
    EXPECT_EQ(console::kbhit(), 0);
    console::delay(1);
    EXPECT_NE(console::kbhit(), 0);
    frontend.typeAt(200'000'000, "z");
    // k is already waiting, so only the second getch has to move the clock on, to the moment z is
    // due.
    EXPECT_EQ(console::getch(), 'k');
    EXPECT_EQ(console::getch(), 'z');
    EXPECT_EQ(console::now(), 200'000'000);
}

TEST_F(ConsoleTest, WaitingForAKeyTheScriptNeverSendsFailsClearly) {
    // With no key scheduled the wait could never end, so getch throws instead of hanging.
    EXPECT_THROW(console::getch(), console::HeadlessStall);
}

TEST_F(ConsoleTest, ToupperChangesOnlyLowerCaseLetters) {
    for (int code = 0; code < 256; ++code) {
        const int expected = code >= 'a' && code <= 'z' ? code - 32 : code;
        ASSERT_EQ(console::toupper(code), expected) << code;
    }
}

// echo is what columns 1 to 6 of the first row show afterwards, the prompt included.
struct CgetsEditingCase {
    const char* name;
    std::string keys;
    std::string text;
    std::string echo;
};

void PrintTo(const CgetsEditingCase& c, std::ostream* out) { *out << c.name; }

// Keys holding a zero byte are given with their length: a, b, 0, K, c and Enter make 6.
std::vector<CgetsEditingCase> cgetsEditingCases() {
    return {
        {"fifth character ignored and not echoed", "12345\r", "1234", ">1234 "},
        {"backspace erases the last", "12\b3\r", "13", ">13   "},
        {"backspace on an empty line", "\b\bA\r", "A", ">A    "},
        {"left arrow erases", std::string("ab\0Kc\r", 6), "ac", ">ac   "},
        {"other two-code keys ignored", std::string("a\0H\0Mb\r", 7), "ab", ">ab   "},
        {"Enter alone", "\r", "", ">     "},
        {"room freed by backspace is usable", "1234\b5\r", "1235", ">1235 "},
    };
}

class ConsoleTestCgetsEditing : public ConsoleTest, public testing::WithParamInterface<CgetsEditingCase> {};

TEST_P(ConsoleTestCgetsEditing, CgetsEditing) {
    const CgetsEditingCase& c = GetParam();
    console::clrscr();
    console::cprintf(">");
    // The first byte is the room including the terminating zero, so 5 allows four characters.
    // cgets puts the count in the second byte and the text from the third on.
    char buffer[81] = {5};
    frontend.type(c.keys);
    const char* text = console::cgets(buffer);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(buffer[1], static_cast<char>(c.text.size()));
    EXPECT_EQ(text, buffer + 2);
    EXPECT_EQ(rowText(1, 1, 6), c.echo);
    // The prompt takes column 1, and Enter leaves the cursor right after the text.
    EXPECT_EQ(cursorColumn(), 2 + static_cast<int>(c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleTestCgetsEditing, testing::ValuesIn(cgetsEditingCases()),
                         testing_support::CaseNamed());

TEST_F(ConsoleTest, DelayAdvancesTheClockByExactlyItsMilliseconds) {
    const auto before = console::now();
    console::delay(1);
    console::delay(100);
    EXPECT_EQ(console::now() - before, 101'000'000);
}

TEST_F(ConsoleTest, AnEndSignalEndsTheRunAtTheNextConsoleCallOnce) {
    // This only records the signal; the exception comes from the next console call, here delay.
    console::noteEndSignal(15);
    try {
        console::delay(1);
        FAIL() << "no orderly end";
    } catch (const console::OrderlyEnd& end) {
        EXPECT_EQ(end.signalNumber, 15);
    }
    EXPECT_NO_THROW(console::printf("closing"));  // the orderly end itself may still write
    EXPECT_EQ(console::endSignal(), 15);
}

}  // namespace
