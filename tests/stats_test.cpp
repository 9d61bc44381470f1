// Histogram passes and span sets fed with code streams: what the screen shows, and when.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "stats/stats.hpp"
#include "support/test_support.hpp"

namespace {

using console::rowText;

// Drives the histogram through its real entry point and reads the results back as screen text. The
// fixture's fixed position sets every row the tests name: the minimum is two rows above the list,
// the list starts at row 5, and the extremes are at row 46, 41 below its start.
class StatsTest : public testing_support::RunWindowTest {
protected:
    static void feed(std::uint16_t code, int times = 1) {
        for (int i = 0; i < times; ++i) stats::histogram(code, 50, 5);
    }
    // The 25 columns of the statistics from column 50.
    static std::string statsRow(int row) { return rowText(row, 50, 74); }
    // Reads the screen's generation counter, so two equal readings mean nothing was shown in
    // between.
    static std::uint64_t changes() { return console::screen().generation; }
};

// Pads to the full width, so a comparison also catches stray characters right of the text. A text
// longer than the width would be cut, not reported.
std::string padded(std::string text, std::size_t width = 25) {
    text.resize(width, ' ');
    return text;
}

TEST_F(StatsTest, PassOfEqualCodesAndItsEnd) {
    feed(2048, 1000);
    EXPECT_EQ(stats::sample_count, 1000);
    EXPECT_EQ(statsRow(3), padded(""));
    feed(2048);  // the 1001st call ends the pass in the same call
    EXPECT_EQ(statsRow(3), padded("Minimum value is 2048.   "));
    EXPECT_EQ(statsRow(5), padded("2048:   1001 100.00%"));
    EXPECT_EQ(statsRow(6), padded(""));
    EXPECT_EQ(statsRow(46), padded("Max=   2048. Span=      0"));
    EXPECT_EQ(stats::sample_count, 0);
    // The counts must be zero again when a pass ends, or its codes would leak into the next pass's
    // list.
    EXPECT_EQ(stats::fullCounts[2048], 0);
    feed(7);  // the 1002nd starts the next pass
    EXPECT_EQ(stats::sample_count, 1);
    EXPECT_EQ(stats::fullCounts[7], 1);
    EXPECT_EQ(stats::sample[0], 7);
}

TEST_F(StatsTest, PercentageOfEveryCountIsRoundedToHundredths) {
    const std::pair<int, const char*> spotChecks[] = {{1, "  0.10%"}, {500, " 49.95%"}, {1001, "100.00%"}};
    // The two feeds add up to 1001, so each round completes exactly one pass and starts the next
    // from zero. Code 100 is the lower one and therefore stays on the first list row. At count 500
    // the formula gives 10001001 / 2002 = 4995, shown as 49.95%. No count falls exactly between
    // two hundredths.
    for (int count = 1; count <= 1001; ++count) {
        feed(100, count);
        feed(200, 1001 - count);
        // count x 100 / 1001 to the nearest hundredth, in whole numbers: no floating point here.
        const long hundredths = (count * 10000L * 2 + 1001) / (2 * 1001);
        char expected[32];
        std::snprintf(expected, sizeof expected, " 100: %6d %3ld.%02ld%%", count, hundredths / 100, hundredths % 100);
        ASSERT_EQ(rowText(5, 50, 69), expected) << "count " << count;
        for (const auto& [spotCount, text] : spotChecks) {
            if (count == spotCount) {
                EXPECT_EQ(rowText(5, 63, 69), text);
            }
        }
    }
}

TEST_F(StatsTest, CodeListShowsTheFortyLowestCodesAndLeavesOlderRows) {
    // 1001 samples over 50 codes give 20 to each of 4046 to 4094 and 21 to 4095. The forty rows
    // end at 4046 + 39 = 4085, so the ten highest codes go unlisted while 4095 still sets the
    // maximum.
    for (int code = 0; code < 1001; ++code) feed(static_cast<std::uint16_t>(4095 - code % 50));  // 50 distinct codes
    EXPECT_EQ(statsRow(5), padded("4046:     20   2.00%"));
    EXPECT_EQ(statsRow(44), padded("4085:     20   2.00%"));
    EXPECT_EQ(statsRow(45), padded("")) << "row y+40 is never written";
    EXPECT_EQ(statsRow(3), padded("Minimum value is 4046.   "));
    EXPECT_EQ(statsRow(46), padded("Max=   4095. Span=     49"));

    feed(3, 1000);  // a short list after the long one
    feed(5);
    EXPECT_EQ(statsRow(5), padded("   3:   1000  99.90%"));
    EXPECT_EQ(statsRow(6), padded("   5:      1   0.10%"));
    EXPECT_EQ(statsRow(7), padded("4048:     20   2.00%")) << "the earlier pass's row stays";
    // The three blanks after the full stop cover what is left of "4046." once "3." is written over
    // it.
    EXPECT_EQ(statsRow(3), padded("Minimum value is 3.   ")) << "no digit of the longer minimum is left";
    EXPECT_EQ(statsRow(46), padded("Max=      5. Span=      2"));
}

// Every sample of the pass counts for the minimum and the maximum, the first and the 1001st alike; a
// code above 4095 counts for them too but is no code of the list, while 4095 is.
struct EdgeSampleCase {
    const char* name;
    std::uint16_t first, rest, last;
    // Expected texts without their padding; an empty one stands for a blank row.
    const char *minimum, *extremes, *firstListRow, *secondListRow;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type.
void PrintTo(const EdgeSampleCase& c, std::ostream* out) { *out << c.name; }

std::vector<EdgeSampleCase> edgeSampleCases() {
    return {
        {"beyond twelve bits first", 5000, 10, 10, "Minimum value is 10.   ", "Max=   5000. Span=   4990",
         "  10:   1000  99.90%", ""},
        {"4096 last is no code", 10, 10, 4096, "Minimum value is 10.   ", "Max=   4096. Span=   4086",
         "  10:   1000  99.90%", ""},
        {"4095 last is the highest code", 10, 10, 4095, "Minimum value is 10.   ", "Max=   4095. Span=   4085",
         "  10:   1000  99.90%", "4095:      1   0.10%"},
        {"the lowest sample last", 300, 300, 20, "Minimum value is 20.   ", "Max=    300. Span=    280",
         "  20:      1   0.10%", " 300:   1000  99.90%"},
        {"the lowest sample first", 0, 300, 300, "Minimum value is 0.   ", "Max=    300. Span=    300",
         "   0:      1   0.10%", " 300:   1000  99.90%"},
    };
}

// StatsTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class StatsTestEdgeSamples : public StatsTest, public testing::WithParamInterface<EdgeSampleCase> {};

TEST_P(StatsTestEdgeSamples, FirstAndLastSamplesAndTheEdgeOfTwelveBits) {
    const EdgeSampleCase& c = GetParam();
    // A short list leaves older rows standing, so a blank second row can only be expected on a
    // cleared screen.
    console::clrscr();
    feed(c.first);
    feed(c.rest, 999);
    feed(c.last);
    EXPECT_EQ(statsRow(3), padded(c.minimum));
    EXPECT_EQ(statsRow(46), padded(c.extremes));
    EXPECT_EQ(statsRow(5), padded(c.firstListRow));
    EXPECT_EQ(statsRow(6), padded(c.secondListRow));
}

INSTANTIATE_TEST_SUITE_P(Cases, StatsTestEdgeSamples, testing::ValuesIn(edgeSampleCases()),
                         testing_support::CaseNamed());

TEST_F(StatsTest, ResetInMidPassLeavesNoTrace) {
    feed(1, 600);
    // Taken after the 600 samples, so that only the reset itself is measured.
    const auto before = changes();
    stats::ResetHistogramPass();
    EXPECT_EQ(changes(), before) << "a reset shows nothing";
    EXPECT_EQ(stats::sample_count, 0);
    EXPECT_EQ(stats::fullCounts[1], 0);
    EXPECT_EQ(stats::sample[599], 0);
    // Had the 600 earlier samples still counted, the pass would end at the 401st of these and fill
    // row 5 too early.
    feed(9, 1000);
    EXPECT_EQ(statsRow(5), padded("")) << "the pass ends 1001 samples after the reset";
    feed(9);
    EXPECT_EQ(statsRow(5), padded("   9:   1001 100.00%"));
}

class SpanTest : public StatsTest {
protected:
    static void feedSpan(std::uint16_t code, int times = 1) {
        for (int i = 0; i < times; ++i) stats::span(code, 35, 2);
    }
    // The list takes every second row from row 2, in the 15 columns just left of the histogram.
    static std::string spanRow(int index) { return rowText(2 + 2 * index, 35, 49); }
};

TEST_F(SpanTest, ConstantInputListsTenZeroSpansAfterTenSets) {
    // A set takes 1001 calls, 1000 measured codes and one that closes it, so ten sets need 10010
    // calls; this stops one short.
    feedSpan(700, 10 * 1001 - 1);
    EXPECT_EQ(spanRow(0), std::string(15, ' ')) << "nothing before the call that closes the tenth set";
    feedSpan(700);
    for (int index = 0; index < 10; ++index) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%2d :      0    ", index);
        EXPECT_EQ(spanRow(index), expected);
    }
    EXPECT_EQ(rowText(3, 35, 49), std::string(15, ' ')) << "only every second row";
    EXPECT_EQ(stats::curSet, 0);
    EXPECT_EQ(stats::curSample, 0);
}

TEST_F(SpanTest, EachSetIsMeasuredOnItsOwn) {
    // Each set lies apart from the others and has its own spread, so that a largest or smallest code
    // carried over from an earlier set shows in the list.
    struct Set {
        std::uint16_t lowest, spread;
        const char* row;
    } sets[] = {
        {3000, 1, " 0 :      1    "}, {2000, 2, " 1 :      2    "},  {2900, 3, " 2 :      3    "},
        {100, 4, " 3 :      4    "},  {4000, 95, " 4 :     95    "}, {1500, 6, " 5 :      6    "},
        {0, 7, " 6 :      7    "},    {4088, 7, " 7 :      7    "},  {2048, 0, " 8 :      0    "},
        {700, 10, " 9 :     10    "},
    };
    for (const Set& set : sets) {
        // i * 7 % 11 runs through 0 to 10 in mixed order, so both the lowest code and lowest +
        // spread occur in each set. For spread 95 the steps are 0, 9, 19 and so on up to 95.
        for (int i = 0; i < 1000; ++i)
            feedSpan(static_cast<std::uint16_t>(set.lowest + (i * 7 % 11) * set.spread / 10));
        // Lies far above the set's own codes: if it were measured, the span would be 500 instead
        // of the small spread expected.
        feedSpan(set.lowest + 500);  // the call that closes the set
    }
    for (int index = 0; index < 10; ++index) {
        SCOPED_TRACE("set " + std::to_string(index));
        EXPECT_EQ(spanRow(index), sets[index].row);
    }
}

TEST_F(SpanTest, AlternatingExtremesAndTheIgnoredClosingCode) {
    // Runs on through both halves of the test. The first half makes 10010 calls, a multiple of
    // 1001, so the second starts on a set boundary too.
    std::uint64_t calls = 0;
    auto next = [&](std::uint16_t code) {
        ++calls;
        // Every 1001st call closes a set; its code, however far off, belongs to no set.
        feedSpan(calls % 1001 == 0 ? 2000 : code);
    };
    for (int i = 0; i < 10 * 1001; ++i) next(i % 2 == 0 ? 100 : 110);
    for (int index = 0; index < 10; ++index) EXPECT_EQ(spanRow(index).substr(5), "    10    ") << index;

    // Removes the first list, so that the blank row checked below proves no new one has been
    // written yet.
    console::clrscr();
    for (int i = 0; i < 10 * 1001 - 1; ++i) next(i % 2 == 0 ? 0 : 4095);
    EXPECT_EQ(spanRow(0), std::string(15, ' ')) << "the next list comes 10 x 1001 calls later";
    // This is call 20020, so the helper passes 2000 in place of the 0, and the tenth set closes.
    next(0);
    for (int index = 0; index < 10; ++index) EXPECT_EQ(spanRow(index).substr(5), "  4095    ") << index;
}

}  // namespace
