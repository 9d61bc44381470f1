// The base address prompt: what each entry does to the base, the box, and the state it leaves.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "card/card.hpp"
#include "console/console.hpp"
#include "console/screen.hpp"
#include "ports/recorder.hpp"
#include "support/test_support.hpp"

namespace {

// Types keys into a headless console, runs the base address prompt and checks the resulting base,
// the drawn text and the console state left behind. Each test starts from a freshly set and
// cleared text screen. Keys must be queued before the call, since the prompt reads them while it
// runs. The table-driven cases cover single entries, and the plain tests cover the box and the
// default carried from one prompt to the next.
class PromptTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        console::textmode(64);
        console::clrscr();
    }
};

constexpr std::uint8_t whiteOnBlue = console::makeAttribute(15, 1);
constexpr std::uint8_t greyOnBlack = console::makeAttribute(7, 0);

struct EntryCase {
    const char* name;
    // A std::string because cursor keys arrive as a zero byte plus a letter. Such rows pass an
    // explicit length, or the text would end at the zero.
    std::string keys;
    std::uint16_t base;
    const char* echo;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

// Accepted bases run from 0x100 to 0x3F0. In "3F5\b0\r" the backspace removes the 5, so the line
// reads 3F0.
std::vector<EntryCase> entryCases() {
    return {
        {"Enter alone", "\r", 0x200, ">"},
        {"lowest", "100\r", 0x100, ">100"},
        {"highest", "3F0\r", 0x3F0, ">3F0"},
        {"lower case", "3f0\r", 0x3F0, ">3f0"},
        {"too low", "FF\r", 0x200, ">FF"},
        {"one above the highest", "3F1\r", 0x200, ">3F1"},
        {"leading zero", "0300\r", 0x300, ">0300"},
        {"leading blank", " 300\r", 0x300, "> 300"},
        {"plus sign", "+300\r", 0x300, ">+300"},
        {"trailing letter", "300z\r", 0x300, ">300z"},
        {"0x prefix", "0x30\r", 0x200, ">0x30"},
        {"minus sign", "-100\r", 0x200, ">-100"},
        {"fifth digit not taken", "12345\r", 0x200, ">1234"},
        {"no alignment asked", "101\r", 0x101, ">101"},
        {"no digits", "xyz\r", 0x200, ">xyz"},
        {"backspace once", "3F5\b0\r", 0x3F0, ">3F0"},
        // The cursor keys as the terminal front-end delivers them: Left erases, the others do nothing.
        {"left arrow erases", std::string("3F5\0K0\r", 7), 0x3F0, ">3F0"},
        {"right arrow erases nothing", std::string("3F0\0M\r", 6), 0x3F0, ">3F0"},
        {"up and down erase nothing", std::string("1\0H0\0P1\r", 8), 0x101, ">101"},
        {"the largest number the line holds", "FFFF\r", 0x200, ">FFFF"},
    };
}

class PromptTestEntries : public PromptTest, public testing::WithParamInterface<EntryCase> {};

TEST_P(PromptTestEntries, EntriesAndTheBaseThatResults) {
    const EntryCase& c = GetParam();
    frontend.type(c.keys);
    EXPECT_EQ(card::AskForBaseAddress(), c.base);
    EXPECT_EQ(card::base, c.base);
    // Padded and cut to the seven columns 10 to 16, so a character left over from an erased digit
    // fails the comparison.
    EXPECT_EQ(console::rowText(12, 10, 16), (std::string(c.echo) + "      ").substr(0, 7));
    // Afterwards: cursor at 1,1 of a window of columns 1-79 by rows 1-50, light grey on black.
    EXPECT_EQ(console::screen().cursorColumn, 0);
    EXPECT_EQ(console::screen().cursorRow, 0);
    // Relies on the cursor already being in column 1: a refused move leaves it there.
    console::gotoxy(80, 1);
    EXPECT_EQ(console::wherex(), 1) << "column 80 lies outside the window";
    console::gotoxy(79, 50);
    EXPECT_EQ(console::wherex(), 79);
    EXPECT_EQ(console::wherey(), 50);
    // Writing a character brings out the attribute now in force.
    console::cprintf("x");
    EXPECT_EQ(console::attributeAt(79, 50), greyOnBlack);
    EXPECT_TRUE(ports::recording::accesses().empty()) << "the prompt touches no port";
}

INSTANTIATE_TEST_SUITE_P(Cases, PromptTestEntries, testing::ValuesIn(entryCases()), testing_support::CaseNamed());

TEST_F(PromptTest, TheBoxAndItsLines) {
    frontend.type("\r");
    card::AskForBaseAddress();
    for (int row = 1; row <= 50; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool inBox = column >= 5 && column <= 75 && row >= 5 && row <= 19;
            // ASSERT stops at the first wrong cell instead of reporting up to 4000.
            ASSERT_EQ(console::attributeAt(column, row), inBox ? whiteOnBlue : greyOnBlack) << column << "," << row;
        }
        if (row >= 5 && row <= 19) continue;
        EXPECT_EQ(console::rowText(row), std::string(80, ' ')) << row;
    }
    EXPECT_EQ(console::rowText(10, 10, 61), "Please enter the Base Address for your card (in hex)");
    EXPECT_EQ(console::rowText(11, 10, 32), "or press ENTER for 200.");
    // Column 5 is the box's left edge, so the five blanks put the > in column 10.
    EXPECT_EQ(console::rowText(12, 5, 12), "     >  ");
    EXPECT_EQ(console::rowText(9, 5, 75), std::string(71, ' '));
}

TEST_F(PromptTest, TheDefaultShownIsTheBaseInEffect) {
    frontend.type("3f0\r");
    card::AskForBaseAddress();
    // Wipes the first prompt's text, so the line checked below can only come from the second.
    console::clrscr();
    frontend.type("\r");
    card::AskForBaseAddress();
    // Typed as 3f0 but shown in upper case.
    EXPECT_EQ(console::rowText(11, 10, 32), "or press ENTER for 3F0.");
    EXPECT_EQ(card::base, 0x3F0);
}

}  // namespace
