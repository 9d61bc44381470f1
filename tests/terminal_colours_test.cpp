// The terminal front-end's colours: the PC's colour numbers as curses numbers them, the colour pairs
// the attributes share, and the depth a terminal is driven at.
#include <gtest/gtest.h>

#include <curses.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "console/terminal.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::hex;
namespace colours = console::terminal_colours;
using colours::Depth;

// The array index is the PC's colour number and the value is the curses constant. The two orders
// swap red and blue: PC 1 is blue, which curses numbers 4, and PC 4 is red, which curses numbers
// 1.
TEST(TerminalColours, PcColourNumbersBecomeCursesColourNumbers) {
    const short cursesOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    for (int pc = 0; pc < 8; ++pc) {
        SCOPED_TRACE("PC colour " + std::to_string(pc));
        for (const Depth depth : {Depth::Sixteen, Depth::Eight}) {
            EXPECT_EQ(colours::lookOf(console::makeAttribute(pc, 0), depth).foreground, cursesOfPc[pc]);
            EXPECT_EQ(colours::lookOf(console::makeAttribute(0, pc), depth).background, cursesOfPc[pc]);
        }
        // Bright foregrounds keep their own number only at sixteen colours: PC 9 must become 4 + 8
        // = 12. At eight colours there is no number above 7, so brightness has to travel as bold.
        EXPECT_EQ(colours::lookOf(console::makeAttribute(pc + 8, 0), Depth::Sixteen).foreground, cursesOfPc[pc] + 8);
    }
}

TEST(TerminalColours, WhiteOnBlueStaysWhiteOnBlueAtEveryDepth) {
    const std::uint8_t whiteOnBlue = console::makeAttribute(15, 1);
    const colours::Look sixteen = colours::lookOf(whiteOnBlue, Depth::Sixteen);
    EXPECT_EQ(sixteen.foreground, COLOR_WHITE + 8);
    EXPECT_EQ(sixteen.background, COLOR_BLUE);
    EXPECT_FALSE(sixteen.bold);
    const colours::Look eight = colours::lookOf(whiteOnBlue, Depth::Eight);
    EXPECT_EQ(eight.foreground, COLOR_WHITE);
    EXPECT_EQ(eight.background, COLOR_BLUE);
    EXPECT_TRUE(eight.bold);
    // Without colours only bold and reverse are checked: the blue background must show as reverse,
    // while light grey on black, attribute 7, must stay plain.
    const colours::Look monochrome = colours::lookOf(whiteOnBlue, Depth::Monochrome);
    EXPECT_TRUE(monochrome.bold);
    EXPECT_TRUE(monochrome.reverse);
    const colours::Look lightGreyOnBlack = colours::lookOf(console::makeAttribute(7, 0), Depth::Monochrome);
    EXPECT_FALSE(lightGreyOnBlack.bold || lightGreyOnBlack.reverse);
}

// Two attributes share a colour pair exactly when they look alike, and every pair fits the
// terminal's count: 128 pairs at sixteen colours, 64 (TERM=screen) at eight.
TEST(TerminalColours, ColourPairsFitTheTerminalAndTellLooksApart) {
    // The counts are foregrounds times backgrounds: 16 x 8 = 128, and 8 x 8 = 64.
    for (const auto& [depth, pairs] : {std::pair{Depth::Sixteen, 128}, std::pair{Depth::Eight, 64}}) {
        SCOPED_TRACE(pairs);
        // Stopping at 127 keeps the attribute's top bit clear, so backgrounds stay within 0 to 7.
        for (unsigned a = 0; a < 128; ++a) {
            const colours::Look first = colours::lookOf(static_cast<std::uint8_t>(a), depth);
            ASSERT_GE(first.pair, 0);
            ASSERT_LT(first.pair, pairs);
            // The check works both ways: black on black must get pair 0, and no other look may.
            // Curses reserves pair 0 for the terminal's default, and init_pair does not set it.
            EXPECT_EQ(first.pair == 0, first.foreground == COLOR_BLACK && first.background == COLOR_BLACK) << hex(a);
            for (unsigned b = 0; b < a; ++b) {
                const colours::Look second = colours::lookOf(static_cast<std::uint8_t>(b), depth);
                // Bold is left out because a curses pair holds only two colours. At eight colours,
                // 0x07 and 0x0F are both white on black and must share a pair, though only the
                // second is bold.
                const bool alike = first.foreground == second.foreground && first.background == second.background;
                EXPECT_EQ(first.pair == second.pair, alike) << hex(a) << " and " << hex(b);
            }
        }
    }
}

struct DepthCase {
    const char* name;
    bool hasColours;
    int colours, pairs;
    Depth depth;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DepthCase; without it a failure would print the row's raw bytes.
void PrintTo(const DepthCase& row, std::ostream* out) { *out << row.name; }

// Running out of pairs lowers the depth one step at a time: 16 colours with 127 pairs still have
// the 64 needed for Eight, while 63 pairs leave only Monochrome.
std::vector<DepthCase> depthCases() {
    return {
        {"256 colours", true, 256, 65536, Depth::Sixteen},
        {"16 colours", true, 16, 256, Depth::Sixteen},
        {"16 colours, 64 pairs", true, 16, 64, Depth::Eight},
        {"screen", true, 8, 64, Depth::Eight},
        {"too few pairs", true, 8, 32, Depth::Monochrome},
        {"no colours", false, 0, 0, Depth::Monochrome},
        // At each edge: 16 colours need the 128 pairs of the 128 attributes, 8 the 64 of their looks.
        {"16 colours, 128 pairs", true, 16, 128, Depth::Sixteen},
        {"16 colours, 127 pairs", true, 16, 127, Depth::Eight},
        {"15 colours", true, 15, 256, Depth::Eight},
        {"8 colours, 63 pairs", true, 8, 63, Depth::Monochrome},
        {"7 colours", true, 7, 64, Depth::Monochrome},
    };
}

class TerminalColoursDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(TerminalColoursDepth, DepthFollowsWhatTheTerminalCanShow) {
    const DepthCase& row = GetParam();
    EXPECT_EQ(colours::depthFor(row.hasColours, row.colours, row.pairs), row.depth);
}

// GoogleTest allows only letters, digits and underscores in test names, and the row names contain
// spaces and commas, so the suite needs a name generator of its own.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalColoursDepth, testing::ValuesIn(depthCases()), testing_support::CaseNamed());

}  // namespace
