// The simulated card through the port bus: register map, latched channel and range, volts to codes,
// inputs that follow the console clock, noise, determinism, and no allocation per conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "card/card.hpp"
#include "console/console.hpp"
#include "ports/bus.hpp"
#include "ports/sim_card.hpp"
#include "support/test_support.hpp"

namespace {
// Compared before and after a stretch of code, so only the difference matters; the start-up of the
// test framework has already raised it.
long allocationCount = 0;
}  // namespace

// Counts every allocation of this test program, so that a test can show a stretch made none. All
// three out of line: where the compiler sees malloc beside a delete-expression (gtest's registration
// of a parameterised suite has both), or free beside a new-expression, it warns of a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // Replacing operator new affects the whole test program, including the library's array form,
    // which calls this one by default.
    ++allocationCount;
    // malloc may return null for a size of 0, but operator new must return a usable pointer or
    // throw, so at least one byte is requested.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc and has to go back through free. The sized form
// below is replaced too, because the compiler may call either one.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// The simulated card stands for the real one, below which it sits: an input behind each of its channels.
static_assert(ports::sim_card::channelCount == card::channelCount);

using ports::inportb;
using ports::outportb;
using ports::sim_card::codeForVolts;
using ports::sim_card::inputVolts;

constexpr std::uint16_t startBase = 0x200;
constexpr std::int64_t ms = 1'000'000;
constexpr int tolerance = 4;  // codes: eight times the converter's noise on the wide ranges

// A conversion takes three steps: latch a channel and a range, write 0 to base+1, then read the
// two result bytes. The helpers follow that split, so that a test can leave out or repeat a step.
// They take the base as an argument for the test that moves the card.
class SimCardTest : public testing_support::HeadlessTest {
protected:
    const ports::PortBus& bus() override { return ports::simulatedCard; }

    // Sets the two latches and starts no conversion; the result registers keep their old code
    // until convert runs. Bit 5 must be set in the range byte, or the card keeps its last range.
    static void select(std::uint8_t channel, std::uint8_t rangeCode, std::uint16_t base = startBase) {
        outportb(base + 2, channel);
        outportb(base + 3, rangeCode | 0x20);
    }
    // The 12-bit code is spread over two bytes: the high byte holds the upper eight bits and the
    // upper half of the low byte the rest. Bytes 0x87 and 0xB0 give 0x870 + 0x00B = 0x87B.
    static std::uint16_t resultCode(std::uint16_t base = startBase) {
        const std::uint8_t high = inportb(base);
        const std::uint8_t low = inportb(base + 1);
        EXPECT_EQ(low & 0x0F, 0) << "the low nibble of the low result byte carries nothing";
        return static_cast<std::uint16_t>(high << 4 | low >> 4);
    }
    // The result can be read straight after the start; there is no busy state to wait for.
    static std::uint16_t convert(std::uint16_t base = startBase) {
        outportb(base + 1, 0);
        return resultCode(base);
    }
    // Waits the remaining time rather than a fixed one, so a test can name absolute times, but
    // they have to rise. A part of a millisecond is dropped. A failed ASSERT returns from this
    // helper only, not from the test that called it.
    static void waitUntil(std::int64_t at) {
        const std::int64_t left = at - console::now();
        ASSERT_GE(left, 0);
        console::delay(static_cast<unsigned>(left / ms));
    }
};

// A range code with the voltages at which its scale begins and ends, the upper end being one step
// beyond the highest code.
struct RangeEnds {
    int code;
    double low, high;
};

void PrintTo(const RangeEnds& range, std::ostream* out) {
    *out << "range code " << range.code << " (" << range.low << " V to " << range.high << " V)";
}

std::vector<RangeEnds> rangeEnds() {
    return {
        {0, -5, 5},  {1, 0, 10},         {2, -2.5, 2.5}, {3, 0, 5},    {4, -1.25, 1.25},
        {5, 0, 2.5}, {6, -0.625, 0.625}, {7, 0, 1.25},   {8, -10, 10},
    };
}

class SimCardCodesOfRange : public testing::TestWithParam<RangeEnds> {};

// The points are worked out from the ends of the range, so the same table serves the nine ranges.
// They fix the rounding to the nearest code, by the pair at 0.49 and 0.51 of a step, and the
// clipping outside the scale.
TEST_P(SimCardCodesOfRange, EachRangeMapsItsEndsAndClips) {
    const RangeEnds& range = GetParam();
    // The voltage of one code. On +-5 V it is 10 / 4096, about 2.44 mV, and the high end itself
    // would be code 4096, which clips to 4095.
    const double lsb = (range.high - range.low) / 4096;
    struct Point {
        const char* name;
        double volts;
        std::uint16_t code;
    } points[] = {
        {"low end", range.low, 0},
        {"one LSB up", range.low + lsb, 1},
        {"just under half an LSB up", range.low + 0.49 * lsb, 0},
        {"just over half an LSB up", range.low + 0.51 * lsb, 1},
        {"a quarter", range.low + (range.high - range.low) / 4, 1024},
        {"middle", (range.low + range.high) / 2, 2048},
        {"two LSB under the high end", range.high - 2 * lsb, 4094},
        {"one LSB under the high end", range.high - lsb, 4095},
        {"high end", range.high, 4095},
        {"below the low end", range.low - 1, 0},
        {"far above the high end", range.high + 100, 4095},
    };
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        EXPECT_EQ(codeForVolts(point.volts, range.code), point.code);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCardCodesOfRange, testing::ValuesIn(rangeEnds()),
                         [](const testing::TestParamInfo<RangeEnds>& each) {
                             return "range_code_" + std::to_string(each.param.code);
                         });

// Two moving inputs, or a moving and a steady one, can meet at one instant, so a pair is compared
// at seven times and only its largest difference has to exceed 10 mV.
TEST(SimCardInputs, EveryChannelIsDistinctAndUnknownOnesAreZero) {
    const std::int64_t times[] = {0, 700 * ms, 1300 * ms, 2900 * ms, 4100 * ms, 7700 * ms, 12300 * ms};
    for (int first = 0; first < ports::sim_card::channelCount; ++first)
        for (int second = first + 1; second < ports::sim_card::channelCount; ++second) {
            double largestDifference = 0;
            for (std::int64_t at : times)
                largestDifference =
                    std::max(largestDifference, std::abs(inputVolts(first, at) - inputVolts(second, at)));
            EXPECT_GT(largestDifference, 0.010) << "channels " << first << " and " << second << " look alike";
        }
    // The values lie just below the first channel, just past the last, and at the top of a channel
    // byte. Exact equality is right here, as an absent input is plain 0 V.
    for (int channel : {-1, 48, 255}) EXPECT_EQ(inputVolts(channel, 1300 * ms), 0.0) << "channel " << channel;
}

// The channel and range ports, 0x202 and 0x203, can be written but read as 0xFF, just like ports
// outside the card. The two result ports give 0 before the first conversion, not 0xFF.
TEST_F(SimCardTest, OtherPortsReadAsAnEmptyBus) {
    EXPECT_EQ(resultCode(), 0) << "no conversion yet";
    for (const std::uint16_t port :
         std::initializer_list<std::uint16_t>{0x000, 0x1FF, 0x202, 0x203, 0x204, 0x300, 0x3F3, 0xFFFF})
        EXPECT_EQ(inportb(port), 0xFF) << "port " << std::hex << port;
}

// The test keeps one converted code and then tries things that must leave it alone. Channels 12
// and 13 lie at opposite voltages, so a conversion made by mistake would move the result from
// about 0xC00 to about 0x400.
TEST_F(SimCardTest, OnlyAZeroAtBasePlusOneConverts) {
    select(12, 0);  // +2.500 V: 0xC00
    const std::uint16_t first = convert();
    EXPECT_NEAR(first, 0xC00, tolerance);

    select(13, 0);  // -2.500 V: 0x400, but only once converted
    console::delay(100);
    EXPECT_EQ(resultCode(), first) << "a channel byte alone converts nothing";
    for (const std::uint8_t value : std::initializer_list<std::uint8_t>{0x01, 0x80, 0xFF}) {
        outportb(startBase + 1, value);
        EXPECT_EQ(resultCode(), first) << "writing " << int(value) << " to base+1";
    }
    // Writes to ports other than base+1 to base+3 change neither the result nor the latches.
    for (const std::uint16_t port :
         std::initializer_list<std::uint16_t>{0x200, 0x1FF, 0x204, 0x205, 0x206, 0x207, 0x301})
        outportb(port, 0);
    // Four ports above the channel and range registers, with values that would be valid there. Had
    // the card looked only at the low address bits, channel 12 on +-10 V would be latched and the
    // last conversion would give 0xA00.
    outportb(0x206, 12);
    outportb(0x207, 0x28);
    EXPECT_EQ(resultCode(), first);

    // The latches still hold what select set before the stray writes, and a zero at base+1 now
    // converts it.
    EXPECT_NEAR(convert(), 0x400, tolerance) << "channel 13 at +-5 V";
}

// The range bytes are written in the order given. The code expected is the one for the last valid
// byte among them.
struct LatchCase {
    const char* name;
    std::uint8_t channel;
    std::vector<std::uint8_t> rangeBytes;
    std::uint16_t code;
};

void PrintTo(const LatchCase& c, std::ostream* out) { *out << c.name; }

// The same +2.5 V gives 7.5 / 10 * 4096 = 0xC00 on +-5 V and 12.5 / 20 * 4096 = 0xA00 on +-10 V,
// so the code tells which range was latched. 0x8C is 12 with bit 7 set: it must read 0 V, or
// 0x800, which shows that the upper bit is not ignored.
std::vector<LatchCase> latchCases() {
    return {
        {"+2.5 V at +-5 V", 12, {0x20}, 0xC00},
        {"+2.5 V at +-10 V", 12, {0x28}, 0xA00},
        {"+2.5 V at 0-5 V", 12, {0x23}, 0x800},
        {"+7.5 V at 0-10 V", 45, {0x21}, 0xC00},
        {"+0.3 V at +-0.625 V", 1, {0x26}, 0xBD7},
        {"-2 V clips at 0 on 0-1.25 V", 3, {0x27}, 0},
        {"+4.99 V clips at 4095 on +-2.5 V", 4, {0x22}, 4095},
        {"the staircase at +-10 V", 23, {0x28}, 0x780},
        {"the fine staircase at 0-1.25 V", 35, {0x27}, 0x700},
        {"a range code above 8 keeps the last range", 12, {0x28, 0x29}, 0xA00},
        {"a range byte without bit 5 keeps the last range", 12, {0x28, 0x00}, 0xA00},
        {"a range byte 0x3F keeps the last range", 12, {0x28, 0x3F}, 0xA00},
        {"the range byte 0x1F, just below the first, keeps the last range", 12, {0x28, 0x1F}, 0xA00},
        {"the first range byte after another", 12, {0x28, 0x20}, 0xC00},
        {"channel 47 has the last input", 47, {0x20}, 0xD48},
        {"channel 48 has no input", 48, {0x20}, 0x800},
        {"channel 60 has no input: 0 V", 60, {0x20}, 0x800},
        {"channel 0x8C is not channel 12", 0x8C, {0x20}, 0x800},
    };
}

class SimCardTestLatch : public SimCardTest, public testing::WithParamInterface<LatchCase> {};

TEST_P(SimCardTestLatch, ConvertsTheLatchedChannelAtTheLatchedRange) {
    const LatchCase& c = GetParam();
    // Gives the card a valid range before the channel is chosen. The bytes of the case then follow
    // the channel byte, so the conversion has to combine the two latches as they stand at its
    // start.
    outportb(startBase + 3, 0x20);
    outportb(startBase + 2, c.channel);
    for (std::uint8_t rangeByte : c.rangeBytes) outportb(startBase + 3, rangeByte);
    EXPECT_NEAR(convert(), c.code, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCardTestLatch, testing::ValuesIn(latchCases()), testing_support::CaseNamed());

// The table of the 48 inputs in docs/card.md, as codes: a steady input as one code, a moving one as the
// lowest and highest it reaches. Every channel on +-5 V and +-10 V, and on another range where the
// table names one.
enum Range : std::uint8_t {
    // The values are the card's own range codes and go straight into select. Code 5 is left out
    // because no row of the table uses it.
    plusMinus5V = 0,
    zeroTo10V = 1,
    plusMinus2p5V = 2,
    zeroTo5V = 3,
    plusMinus1p25V = 4,
    plusMinus0p625V = 6,
    zeroTo1p25V = 7,
    plusMinus10V = 8,
};

// Both codes are inclusive and without noise. They are equal for a steady input, and the test adds
// its own tolerance around them.
struct Reading {
    Range range;
    std::uint16_t lowest, highest;
};

struct Documented {
    std::uint8_t channel;
    std::vector<Reading> readings;
};

void PrintTo(const Documented& row, std::ostream* out) { *out << "channel " << int(row.channel); }

// Channel 5 swings between -2 V and +2 V: on +-5 V that is 3 / 10 * 4096 = 0x4CD and 7 / 10 * 4096
// = 0xB33. Where an input leaves the scale, the end code stands in its place, as for channel 9,
// whose ramp reaches 0xFFF on +-5 V and only 0xC00 on +-10 V.
std::vector<Documented> documentedInputs() {
    return {
        {0, {{plusMinus5V, 0x800, 0x800}, {plusMinus10V, 0x800, 0x800}, {zeroTo10V, 0x000, 0x001}}},
        {1, {{plusMinus5V, 0x87B, 0x87B}, {plusMinus10V, 0x83D, 0x83D}}},
        {2, {{plusMinus5V, 0x99A, 0x99A}, {plusMinus10V, 0x8CD, 0x8CD}, {plusMinus0p625V, 0xFFF, 0xFFF}}},
        {3, {{plusMinus5V, 0x4CD, 0x4CD}, {plusMinus10V, 0x666, 0x666}, {zeroTo10V, 0, 0}, {plusMinus1p25V, 0, 0}}},
        {4, {{plusMinus5V, 0xFFC, 0xFFC}, {plusMinus10V, 0xBFE, 0xBFE}, {zeroTo5V, 0xFF8, 0xFF8}}},
        {5, {{plusMinus5V, 0x4CD, 0xB33}, {plusMinus10V, 0x666, 0x99A}}},
        {6, {{plusMinus5V, 0x829, 0x9C3}, {plusMinus10V, 0x814, 0x8E1}, {zeroTo1p25V, 0x148, 0xE14}}},
        {7, {{plusMinus5V, 0xFFF, 0xFFF}, {plusMinus10V, 0xF9A, 0xF9A}, {zeroTo10V, 0xF33, 0xF33}}},
        {8, {{plusMinus5V, 0, 0}, {plusMinus10V, 0x066, 0x066}, {zeroTo10V, 0, 0}}},
        {9, {{plusMinus5V, 0x800, 0xFFF}, {plusMinus10V, 0x800, 0xC00}}},
        {10, {{plusMinus5V, 0x666, 0x99A}, {plusMinus10V, 0x733, 0x8CD}}},
        {11, {{plusMinus5V, 0, 0xFFF}, {plusMinus10V, 0x0CD, 0xF33}}},
        {12, {{plusMinus5V, 0xC00, 0xC00}, {plusMinus10V, 0xA00, 0xA00}}},
        {13, {{plusMinus5V, 0x400, 0x400}, {plusMinus10V, 0x600, 0x600}}},
        {14, {{plusMinus5V, 0xA00, 0xA00}, {plusMinus10V, 0x900, 0x900}}},
        {15, {{plusMinus5V, 0x600, 0x600}, {plusMinus10V, 0x700, 0x700}}},
        {16, {{plusMinus5V, 0, 0}, {plusMinus10V, 0x080, 0x080}}},
        {17, {{plusMinus5V, 0, 0}, {plusMinus10V, 0x180, 0x180}}},
        {18, {{plusMinus5V, 0, 0}, {plusMinus10V, 0x280, 0x280}}},
        {19, {{plusMinus5V, 0, 0}, {plusMinus10V, 0x380, 0x380}}},
        {20, {{plusMinus5V, 0x100, 0x100}, {plusMinus10V, 0x480, 0x480}}},
        {21, {{plusMinus5V, 0x300, 0x300}, {plusMinus10V, 0x580, 0x580}}},
        {22, {{plusMinus5V, 0x500, 0x500}, {plusMinus10V, 0x680, 0x680}}},
        {23, {{plusMinus5V, 0x700, 0x700}, {plusMinus10V, 0x780, 0x780}}},
        {24, {{plusMinus5V, 0x900, 0x900}, {plusMinus10V, 0x880, 0x880}}},
        {25, {{plusMinus5V, 0xB00, 0xB00}, {plusMinus10V, 0x980, 0x980}}},
        {26, {{plusMinus5V, 0xD00, 0xD00}, {plusMinus10V, 0xA80, 0xA80}}},
        {27, {{plusMinus5V, 0xF00, 0xF00}, {plusMinus10V, 0xB80, 0xB80}}},
        {28, {{plusMinus5V, 0xFFF, 0xFFF}, {plusMinus10V, 0xC80, 0xC80}}},
        {29, {{plusMinus5V, 0xFFF, 0xFFF}, {plusMinus10V, 0xD80, 0xD80}}},
        {30, {{plusMinus5V, 0xFFF, 0xFFF}, {plusMinus10V, 0xE80, 0xE80}}},
        {31, {{plusMinus5V, 0xFFF, 0xFFF}, {plusMinus10V, 0xF80, 0xF80}}},
        {32, {{plusMinus5V, 0x820, 0x820}, {plusMinus10V, 0x810, 0x810}, {zeroTo1p25V, 0x100, 0x100}}},
        {33, {{plusMinus5V, 0x860, 0x860}, {plusMinus10V, 0x830, 0x830}, {zeroTo1p25V, 0x300, 0x300}}},
        {34, {{plusMinus5V, 0x8A0, 0x8A0}, {plusMinus10V, 0x850, 0x850}, {zeroTo1p25V, 0x500, 0x500}}},
        {35, {{plusMinus5V, 0x8E0, 0x8E0}, {plusMinus10V, 0x870, 0x870}, {zeroTo1p25V, 0x700, 0x700}}},
        {36, {{plusMinus5V, 0x920, 0x920}, {plusMinus10V, 0x890, 0x890}, {zeroTo1p25V, 0x900, 0x900}}},
        {37, {{plusMinus5V, 0x960, 0x960}, {plusMinus10V, 0x8B0, 0x8B0}, {zeroTo1p25V, 0xB00, 0xB00}}},
        {38, {{plusMinus5V, 0x9A0, 0x9A0}, {plusMinus10V, 0x8D0, 0x8D0}, {zeroTo1p25V, 0xD00, 0xD00}}},
        {39, {{plusMinus5V, 0x9E0, 0x9E0}, {plusMinus10V, 0x8F0, 0x8F0}, {zeroTo1p25V, 0xF00, 0xF00}}},
        {40, {{plusMinus5V, 0x733, 0x8CD}, {plusMinus10V, 0x79A, 0x866}}},
        {41, {{plusMinus5V, 0x19A, 0xE66}, {plusMinus10V, 0x4CD, 0xB33}}},
        {42, {{plusMinus5V, 0xCC5, 0xCD5}, {plusMinus10V, 0xA62, 0xA6A}}},
        {43, {{plusMinus5V, 0x852, 0x852}, {plusMinus10V, 0x829, 0x829}}},
        {44, {{plusMinus5V, 3062, 3082}, {plusMinus10V, 2555, 2565}, {zeroTo5V, 2028, 2068}, {zeroTo10V, 1014, 1034}}},
        {45, {{plusMinus5V, 0xFFF, 0xFFF}, {plusMinus10V, 0xE00, 0xE00}, {zeroTo10V, 0xC00, 0xC00}}},
        {46, {{plusMinus5V, 0x004, 0x004}, {plusMinus10V, 0x402, 0x402}, {plusMinus2p5V, 0, 0}}},
        {47, {{plusMinus5V, 0xD48, 0xD48}, {plusMinus10V, 0xAA4, 0xAA4}, {zeroTo5V, 0xA8F, 0xA8F}}},
    };
}

// Guards the parameter list itself: a missing, doubled or misplaced row would otherwise leave a
// channel untested without a failure. The size is asserted first, since the loop alone would
// accept a short table.
TEST(SimCardInputs, TheDocumentedTableHasOneRowPerChannel) {
    const std::vector<Documented> table = documentedInputs();
    ASSERT_EQ(table.size(), std::size_t{ports::sim_card::channelCount});
    for (std::size_t r = 0; r < table.size(); ++r) EXPECT_EQ(table[r].channel, r) << "one row per channel, in order";
}

class SimCardTestDocumented : public SimCardTest, public testing::WithParamInterface<Documented> {};

// The lowest and the highest code seen are compared with the table on both sides, so an input that
// moves too little fails as well as one that moves too far.
TEST_P(SimCardTestDocumented, EveryInputShowsItsDocumentedCodes) {
    const Documented& row = GetParam();
    // One sweep of the slowest wave's 50 s period, every 37 ms: a step that is no whole number of
    // any wave's period, so that each wave is seen near its peaks.
    struct Seen {
        // The start values are the wrong way round on purpose: the first code replaces both.
        std::uint16_t lowest = 0xFFFF, highest = 0;
    };
    std::vector<Seen> seen(row.readings.size());
    // The steps run from 0 to 1351 times 37 ms, which is 49,987 ms, so there are 1352 of them.
    for (std::int64_t at = 0; at <= 50'000 * ms; at += 37 * ms) {
        waitUntil(at);
        // Port accesses do not move the clock, so the readings of one step see the input at the
        // same instant on their different ranges.
        for (std::size_t k = 0; k < row.readings.size(); ++k) {
            select(row.channel, row.readings[k].range);
            const std::uint16_t code = convert();
            seen[k].lowest = std::min(seen[k].lowest, code);
            seen[k].highest = std::max(seen[k].highest, code);
        }
    }
    // The noise's extremes over the 1352 conversions of each reading reach 4 codes on 0-1.25 V, where
    // the input's own noise is a whole code rms.
    constexpr int sweepTolerance = 5;
    for (std::size_t k = 0; k < row.readings.size(); ++k) {
        SCOPED_TRACE("range code " + std::to_string(row.readings[k].range));
        EXPECT_NEAR(seen[k].lowest, row.readings[k].lowest, sweepTolerance);
        EXPECT_NEAR(seen[k].highest, row.readings[k].highest, sweepTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCardTestDocumented, testing::ValuesIn(documentedInputs()),
                         [](const testing::TestParamInfo<Documented>& each) {
                             return "channel_" + std::to_string(each.param.channel);
                         });

// Settling on a base moves the four ports as a block: the new addresses answer, and the old ones
// must neither read as the card nor reach its latches.
TEST_F(SimCardTest, AnswersAtTheSettledBase) {
    for (const std::uint16_t base : std::initializer_list<std::uint16_t>{0x100, 0x300, 0x3F0}) {
        SCOPED_TRACE("base " + std::to_string(base));
        // Takes the card back to its start state, so that nothing latched or converted at the
        // previous base can make this round pass.
        ports::sim_card::restoreStartValuesForTests();
        ports::installed().settleBase(base);
        select(12, 0, base);
        EXPECT_NEAR(convert(base), 0xC00, tolerance);
        EXPECT_EQ(inportb(startBase), 0xFF);
        EXPECT_EQ(inportb(startBase + 1), 0xFF);
        // Channel 13 would convert to 0x400. A result still near 0xC00 shows that both writes went
        // nowhere.
        outportb(startBase + 2, 13);
        outportb(startBase + 1, 0);
        EXPECT_NEAR(resultCode(base), 0xC00, tolerance) << "the ports at 0x200 are not the card's any more";
    }
}

// A moment on the virtual clock, in nanoseconds, and the code the input must give at that moment
// on +-5 V.
struct TimedCase {
    std::int64_t at;
    std::uint8_t channel;
    std::uint16_t code;
    const char* name;
};

void PrintTo(const TimedCase& c, std::ostream* out) { *out << c.name; }

// Peak, zero and trough of the sine at 1, 2 and 3 s fit a period of 4 s. The ramp climbs 0.5 V a
// second and starts again after 10 s, so at 10.5 s it stands at 0.25 V: 5.25 / 10 * 4096 = 2150,
// or 0x866.
std::vector<TimedCase> timedCases() {
    return {
        // in time order
        {1000 * ms, 5, 0xB33, "sine at its peak, +2 V"},
        {1000 * ms, 10, 0x99A, "square in its high half, +1 V"},
        {2000 * ms, 5, 0x800, "sine through zero"},
        {3000 * ms, 5, 0x4CD, "sine at its trough, -2 V"},
        {3000 * ms, 10, 0x666, "square in its low half, -1 V"},
        {5000 * ms, 9, 0xC00, "ramp half way up, +2.5 V"},
        {9900 * ms, 9, 0xFEC, "ramp near its top, +4.95 V"},
        {10500 * ms, 9, 0x866, "ramp started again, +0.25 V"},
    };
}

class SimCardTestTimed : public SimCardTest, public testing::WithParamInterface<TimedCase> {};

// The case has a clock of its own that starts before its time, so waitUntil can go straight there.
TEST_P(SimCardTestTimed, TimeVaryingInputsFollowTheConsoleClock) {
    const TimedCase& c = GetParam();
    waitUntil(c.at);
    select(c.channel, 0);
    EXPECT_NEAR(convert(), c.code, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCardTestTimed, testing::ValuesIn(timedCases()), testing_support::CaseNamed());

// A card that sampled on reading would give a code some 128 below the expected one, far outside
// the tolerance of 4.
TEST_F(SimCardTest, TheInputIsTakenWhenTheConversionStarts) {
    waitUntil(2000 * ms);  // channel 5 falls through 0 V here at 3.1 V/s
    select(5, 0);
    outportb(startBase + 1, 0);
    console::delay(100);  // by now the input is at -0.31 V (0x780)
    EXPECT_NEAR(resultCode(), 0x800, tolerance);
}

// A run of conversions as the monitor and the scan make them, with the clock moving on.
std::vector<std::uint16_t> conversionSequence() {
    std::vector<std::uint16_t> codes;
    // Each third step reads channel 43, a steady input whose changes come from noise alone; the
    // other steps walk through the channels. The range code goes up by one every 50 steps, so 300
    // steps use codes 0 to 5.
    for (unsigned step = 0; step < 300; ++step) {
        const std::uint8_t channel = static_cast<std::uint8_t>(step % 3 == 0 ? 43 : step % 48);
        outportb(startBase + 2, channel);
        outportb(startBase + 3, static_cast<std::uint8_t>(0x20 | (step / 50) % 9));
        outportb(startBase + 1, 0);
        // Waits of 1, 2 and 3 ms in turn come between start and read, so the codes depend on the
        // clock as well as on the noise.
        console::delay(1 + step % 3);
        codes.push_back(static_cast<std::uint16_t>(inportb(startBase) << 4 | inportb(startBase + 1) >> 4));
    }
    return codes;
}

// Noise comes from a generator with a state of its own, apart from the clock. Restarting the clock
// alone must change the codes, and restoring the start values as well must bring back the first
// run exactly.
TEST_F(SimCardTest, SameSequenceAgainAfterRestoringStartValues) {
    const std::vector<std::uint16_t> first = conversionSequence();
    // With few distinct codes two runs could agree by chance, and the comparisons below would
    // prove little.
    EXPECT_GT(std::set<std::uint16_t>(first.begin(), first.end()).size(), 100u);

    // The clock starts again but the noise generator runs on: the noise differs.
    console::finish();
    console::HeadlessFrontend restartedClock;
    console::start(restartedClock);
    EXPECT_NE(conversionSequence(), first);
    console::finish();

    // The bus is installed again after this, before the console starts, so the third run goes
    // through the same set-up as the first.
    testing_support::restoreAllStartValues();
    console::HeadlessFrontend freshClock;
    ports::install(ports::simulatedCard);
    console::start(freshClock);
    EXPECT_EQ(conversionSequence(), first);
    console::finish();
    console::start(frontend);  // for TearDown
}

// Distinct codes, extremes and mean of one pass, with the rms taken about the pass's own mean and
// measured in codes.
struct NoiseFigures {
    std::size_t distinctCodes;
    double meanCode;
    double rmsCodes;
    std::uint16_t lowest, highest;
};

// Takes 1001 conversions 3 ms apart, the size and pace of a monitor pass. It suits steady inputs
// only: a moving one would add its own travel to the rms.
NoiseFigures noiseOfPass(std::uint8_t channel, std::uint8_t rangeCode) {
    outportb(startBase + 2, channel);
    outportb(startBase + 3, rangeCode | 0x20);
    std::vector<std::uint16_t> codes;
    for (int i = 0; i < 1001; ++i) {
        outportb(startBase + 1, 0);
        codes.push_back(static_cast<std::uint16_t>(inportb(startBase) << 4 | inportb(startBase + 1) >> 4));
        console::delay(3);
    }
    double sum = 0, squares = 0;
    for (std::uint16_t code : codes) sum += code;
    const double mean = sum / static_cast<double>(codes.size());
    // A second loop, because the deviations need the finished mean.
    for (std::uint16_t code : codes) squares += (code - mean) * (code - mean);
    // These are iterators into the local vector, so the values behind them are copied into the
    // result before the vector goes.
    const auto [lowest, highest] = std::minmax_element(codes.begin(), codes.end());
    return {std::set<std::uint16_t>(codes.begin(), codes.end()).size(), mean,
            std::sqrt(squares / static_cast<double>(codes.size())), *lowest, *highest};
}

// Channel 1, +0.300 V, is on scale on every range; its own noise of 0.3 mV rms is a small part of a
// code on the widest range and a whole one on the narrowest, over the converter's half code.
struct QuietCase {
    std::uint8_t rangeCode;
    double rmsLow, rmsHigh;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << "range code " << int(c.rangeCode); }

// From the widest range to the narrowest.
std::vector<QuietCase> quietCases() {
    // The spread adds up as squares: half a code from the converter, the input's 0.3 mV, and about
    // 0.29 code from rounding. On +-10 V a code is 4.88 mV, which gives about 0.58; on +-0.625 V
    // it is 0.31 mV, which gives about 1.14. The bounds lie around such values.
    return {{8, 0.45, 0.75}, {0, 0.45, 0.75}, {2, 0.5, 0.8}, {4, 0.6, 0.95}, {6, 0.95, 1.35}};
}

class SimCardTestQuiet : public SimCardTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(SimCardTestQuiet, AQuietInputShowsSeveralCodes) {
    const QuietCase& c = GetParam();
    const NoiseFigures figures = noiseOfPass(1, c.rangeCode);
    EXPECT_GE(figures.distinctCodes, 3u);
    // codeForVolts gives a rounded code, up to half a code away from the true mean. On +-10 V the
    // input stands at 2109.44 but the function returns 2109, so 0.6 leaves little room for chance.
    EXPECT_NEAR(figures.meanCode, codeForVolts(0.300, c.rangeCode), 0.6);
    EXPECT_GT(figures.rmsCodes, c.rmsLow);
    EXPECT_LT(figures.rmsCodes, c.rmsHigh);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCardTestQuiet, testing::ValuesIn(quietCases()),
                         [](const testing::TestParamInfo<QuietCase>& each) {
                             return "range_code_" + std::to_string(each.param.rangeCode);
                         });

// Relies on the order of quietCases, with the widest range first and the narrowest last. The
// factor of 1.5 on the rms stays well below the ratio of nearly 2 that the figures above lead to.
TEST_F(SimCardTest, AQuietInputShowsMoreCodesOnTheNarrowestRangeThanOnTheWidest) {
    const NoiseFigures widest = noiseOfPass(1, quietCases().front().rangeCode);
    const NoiseFigures narrowest = noiseOfPass(1, quietCases().back().rangeCode);
    EXPECT_GT(narrowest.distinctCodes, widest.distinctCodes + 1);
    EXPECT_GT(narrowest.highest - narrowest.lowest, widest.highest - widest.lowest);
    EXPECT_GT(narrowest.rmsCodes, 1.5 * widest.rmsCodes);
}

struct ScaleEndCase {
    const char* name;
    std::uint8_t channel, rangeCode;
    std::uint16_t lowest, highest;  // bounds; a pass at 0 or 4095 must reach it
};

void PrintTo(const ScaleEndCase& c, std::ostream* out) { *out << c.name; }

// Two inputs lie far outside the scale, where noise cannot bring them back and a single code
// remains. The other two lie at the bottom end and just below the top, at 4.99 / 5 * 4096 = 4088,
// or 0xFF8, so that noise shows without leaving the scale.
std::vector<ScaleEndCase> scaleEndCases() {
    return {
        {"grounded on 0-1.25 V", 0, 7, 0, 4},
        {"+4.99 V on +-2.5 V", 4, 2, 4095, 4095},
        {"-9.5 V on +-5 V", 8, 0, 0, 0},
        {"+4.99 V on 0-5 V, just under the top", 4, 3, 0xFF8 - tolerance, 0xFF8 + tolerance},
    };
}

class SimCardTestScaleEnd : public SimCardTest, public testing::WithParamInterface<ScaleEndCase> {};

// Noise added after the clipping would show several codes for the two inputs off the scale, or run
// past an end for the grounded one.
TEST_P(SimCardTestScaleEnd, NoiseStopsAtBothEndsOfTheScale) {
    const ScaleEndCase& c = GetParam();
    const NoiseFigures figures = noiseOfPass(c.channel, c.rangeCode);
    EXPECT_GE(figures.lowest, c.lowest);
    EXPECT_LE(figures.highest, c.highest);
    // The bounds alone would accept a pass that stays between 1 and 4, so an end of the scale
    // named in the case must also be reached.
    if (c.lowest == 0) {
        EXPECT_EQ(figures.lowest, 0);
    }
    if (c.highest == 4095) {
        EXPECT_EQ(figures.highest, 4095);
    }
    // Where the bounds leave room the noise must be visible; where they are equal one code is the
    // right answer.
    if (c.lowest != c.highest) {
        EXPECT_GE(figures.distinctCodes, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCardTestScaleEnd, testing::ValuesIn(scaleEndCases()), testing_support::CaseNamed());

TEST_F(SimCardTest, ConversionsAllocateNothing) {
    select(43, 6);
    // Read after select, so only the loop is measured.
    const long before = allocationCount;
    for (int i = 0; i < 10000; ++i) {
        outportb(startBase + 1, 0);
        // The result bytes are read directly and dropped. The helper resultCode contains a test
        // assertion, which could allocate memory itself and spoil the count.
        inportb(startBase);
        inportb(startBase + 1);
        // The next conversion gets a new channel and a new range, so the loop passes over the 48
        // channels and the nine range codes, the moving inputs among them.
        outportb(startBase + 2, static_cast<std::uint8_t>(i % 48));
        outportb(startBase + 3, static_cast<std::uint8_t>(0x20 | i % 9));
    }
    EXPECT_EQ(allocationCount, before);
}

}  // namespace
