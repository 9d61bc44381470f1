// The bounds of what the plan reader and the fault texts take: each at its limit, taken, and one
// past it, refused with the line that names the file or the fault and the allowed range.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "plan/plan.hpp"
#include "ports/sim_card.hpp"
#include "support/file_conditions.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace {

// 262144 bytes, the largest file the reader takes. LargestFile is padded to just this size and
// OneByteTooLarge to 262145.
constexpr std::size_t planFileLimit = 256 * 1024;

std::string scanSteps(int count) {
    std::string text = "[plan]\n";
    for (int i = 0; i < count; ++i) text += "[[plan.scan]]\nrange = \"a\"\nscans = 1\n";
    return text;
}

// A plan of one scan step, padded with a comment to exactly `size` bytes.
std::string planOfSize(std::size_t size) {
    std::string text = scanSteps(1);
    // The 2 stands for the "#" and the newline. The one-step plan is 43 bytes, so a size of 262144
    // gets 262099 dashes. A size below 45 would wrap the unsigned subtraction round to a huge
    // count.
    text += "#" + std::string(size - text.size() - 2, '-') + "\n";
    return text;
}

std::string monitorStep(const std::string& keys) { return "[plan]\n[[plan.monitor]]\n" + keys; }

struct PlanBound {
    // Also the last part of the test's name in gtest, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::string text;
    std::string problem;  // empty: taken
    std::size_t steps;    // when taken
};

// gtest finds this by the argument's type and prints the name where it would otherwise dump the
// object's bytes.
void PrintTo(const PlanBound& c, std::ostream* out) { *out << c.name; }

class PlanBoundTest : public ::testing::TestWithParam<PlanBound> {
protected:
    // gtest makes a new fixture for each case, so this is set up before the body writes jig.toml
    // and gone before the next case.
    testing_support::TemporaryDirectory directory;
};

TEST_P(PlanBoundTest, IsTakenAtItsLimitAndRefusedPastIt) {
    const PlanBound& c = GetParam();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream("jig.toml", std::ios::binary) << c.text;
    plan::Plan plan;
    // An empty string means the plan was taken, so one comparison covers both outcomes.
    EXPECT_EQ(plan::readPlanFile("jig.toml", plan::Card::Simulated, plan), c.problem);
    if (c.problem.empty()) {
        EXPECT_EQ(plan.steps.size(), c.steps);
    }
}

// Bases are written in hexadecimal but reported in decimal: 0x3F0 is 1008, the highest taken, and
// 0x3F1 is 1009. The refusal for size names only the file, while the others also give the line and
// column of the step or value.
INSTANTIATE_TEST_SUITE_P(
    PlanFile, PlanBoundTest,
    ::testing::Values(PlanBound{"MostSteps", scanSteps(256), "", 256},
                      PlanBound{"OneStepTooMany", scanSteps(257), "jig.toml:770:1: a plan holds at most 256 steps", 0},
                      PlanBound{"LargestFile", planOfSize(planFileLimit), "", 1},
                      PlanBound{"OneByteTooLarge", planOfSize(planFileLimit + 1),
                                "jig.toml: the plan file is larger than 256 KiB: no plan needs so much", 0},
                      PlanBound{"LastChannel", monitorStep("channel = 47\nrange = \"a\"\npasses = 1\n"), "", 1},
                      PlanBound{"MostPasses", monitorStep("channel = 0\nrange = \"a\"\npasses = 100000\n"), "", 1},
                      PlanBound{"OnePassTooMany", monitorStep("channel = 0\nrange = \"a\"\npasses = 100001\n"),
                                "jig.toml:5:10: passes 100001 is not a number of passes (1 to 100000)", 0},
                      PlanBound{"MostScans", "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 10000000\n", "", 1},
                      PlanBound{"OneScanTooMany", "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 10000001\n",
                                "jig.toml:4:9: scans 10000001 is not a number of scans (1 to 10000000)", 0},
                      PlanBound{"HighestBase", "[plan]\nbase = 0x3F0\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n", "",
                                1},
                      PlanBound{"BaseOneTooHigh", "[plan]\nbase = 0x3F1\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n",
                                "jig.toml:2:8: base 1009 is not a base address the card can take (256 to 1008)", 0},
                      PlanBound{"LowestBase", "[plan]\nbase = 0x100\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n", "", 1},
                      PlanBound{"BaseOneTooLow", "[plan]\nbase = 0xFF\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n",
                                "jig.toml:2:8: base 255 is not a base address the card can take (256 to 1008)", 0}),
    [](const auto& instance) { return std::string(instance.param.name); });

// What is not a regular file is refused at once, without a wait for a writer or a terminal taken.
TEST(PlanFileKind, AnythingButARegularFileIsRefusedWithItsName) {
    testing_support::TemporaryDirectory directory;
    // A plain blocking open of a FIFO for reading waits until a writer comes. None does here, so a
    // reader that opened it that way would hang the test.
    testing_support::make(testing_support::Entry::Fifo, "fifo.toml");
    ASSERT_EQ(::mkdir("folder.toml", 0755), 0);
    for (const char* name : {"fifo.toml", "folder.toml", "/dev/null"}) {
        SCOPED_TRACE(name);
        plan::Plan plan;
        EXPECT_EQ(plan::readPlanFile(name, plan::Card::Simulated, plan),
                  std::string(name) + ": the plan file is not a regular file");
        // A refusal must also leave the plan marked as not given.
        EXPECT_FALSE(plan.given);
    }
}

// The simulated card keeps its faults in a fixed table: a plan and the command line together fill
// it to the last place, and one more is refused before anything is added.
TEST(FaultCount, TheCardsTableIsFilledToItsLastPlaceAndNoFurther) {
    const command_line::Program program = {"quelnix-sim", "", plan::optionsWithValue, true};
    for (const int count : {ports::sim_card::faultCapacity, ports::sim_card::faultCapacity + 1}) {
        SCOPED_TRACE(count);
        // Each count starts from the start values, so that the second is judged by itself and not
        // on top of the faults of the first.
        testing_support::restoreAllStartValues();
        plan::Arguments arguments;
        // The same text is repeated on purpose: equal faults are not merged, and each takes a
        // place of its own.
        arguments.faults.assign(static_cast<std::size_t>(count), "offset=1");
        plan::Plan plan;
        const int status = plan::readPlan(arguments, program, plan::Card::Simulated, plan);
        EXPECT_EQ(status, count <= ports::sim_card::faultCapacity ? command_line::goOn : command_line::exitBadUsage);
    }
    testing_support::restoreAllStartValues();
}

struct FaultBound {
    const char* name;
    std::string text;
    std::string problem;  // empty: taken
    double value;         // when taken
};

void PrintTo(const FaultBound& c, std::ostream* out) { *out << c.name; }

// No directory is needed here, since parseFault takes the text itself and reads no file.
class FaultBoundTest : public ::testing::TestWithParam<FaultBound> {};

TEST_P(FaultBoundTest, IsTakenAtItsLimitAndRefusedPastIt) {
    const FaultBound& c = GetParam();
    ports::sim_card::Fault fault{};
    EXPECT_EQ(plan::parseFault(c.text, fault), c.problem);
    if (c.problem.empty()) {
        // Exact comparison of doubles holds because every accepted value, -99.5 included, has an
        // exact binary form.
        EXPECT_EQ(fault.value, c.value);
    }
}

const std::string noiseRange = "the extra noise must be more than 0 and at most 4096 codes rms";
const std::string offsetRange = "the offset must be -4096 to 4096 codes";
const std::string gainRange = "a gain error must be more than -100 and at most 1000 percent";

// Builds the whole refusal from the text and the rule it breaks, so "gain=-100" gives: fault
// "gain=-100": a gain error must be more than -100 and so on. The value 0 is a filler, as the test
// compares values only for faults that are taken.
FaultBound refused(const char* name, const std::string& text, const std::string& range) {
    return {name, text, "fault \"" + text + "\": " + range, 0};
}

// 1e308 still fits a double and 1e999 does not, yet both must get the same range text. NaN
// compares false with any bound, so a check that only looks for values outside the limits would
// let it through. Noise of 0 and gain of -100 are themselves refused, while the other limits are
// included.
INSTANTIATE_TEST_SUITE_P(
    FaultText, FaultBoundTest,
    ::testing::Values(
        FaultBound{"MostNoise", "noisy-channel:47=4096", "", 4096},
        refused("NoiseJustOver", "noisy-channel:0=4096.5", noiseRange),
        refused("NoiseOfADouble", "noisy-channel:0=1e308", noiseRange),
        refused("NoiseBeyondADouble", "noisy-channel:0=1e999", noiseRange),
        refused("NoiseNaN", "noisy-channel:0=nan", noiseRange),
        refused("NoiseInfinite", "noisy-channel:0=inf", noiseRange),
        refused("NoNoise", "noisy-channel:0=0", noiseRange),
        refused("NoiseOnChannel48", "noisy-channel:48=1", "the channel must be 0 to 47"),
        FaultBound{"HighestOffset", "offset=4096", "", 4096}, FaultBound{"LowestOffset", "offset=-4096@a", "", -4096},
        refused("OffsetOneOver", "offset=4097", offsetRange), refused("OffsetOneUnder", "offset=-4097", offsetRange),
        refused("OffsetNegativeInfinite", "offset=-inf", offsetRange),
        refused("OffsetNaN", "offset=nan@i", offsetRange), FaultBound{"HighestGain", "gain=1000", "", 1000},
        FaultBound{"GainNearMinus100", "gain=-99.5", "", -99.5}, refused("GainOver", "gain=1000.5", gainRange),
        refused("GainOfMinus100", "gain=-100", gainRange), refused("GainHuge", "gain=1e300", gainRange),
        FaultBound{"HighestCode", "dead-channel:47=4095", "", 4095},
        refused("CodeOneOver", "dead-channel:47=4096", "the code must be 0 to 4095 (or 0x000 to 0xFFF)"),
        refused("HexCodeOneOver", "missing-code:0x1000", "the code must be 0 to 4095 (or 0x000 to 0xFFF)"),
        FaultBound{"HighestBit", "stuck-bit:11=1", "", 1},
        refused("BitOneOver", "stuck-bit:12=1", "write it as stuck-bit:BIT=0 or stuck-bit:BIT=1 (BIT 0 to 11)")),
    [](const auto& instance) { return std::string(instance.param.name); });

// On the command line the option names the fault, once, and the refusal gives the allowed range.
TEST(FaultOption, IsRefusedWithTheOptionNamedOnceAndTheRange) {
    const auto run = testing_support::runProgram({QUELNIX_BINARY_DIR "/src/quelnix-sim", "--fault", "gain=1e308"});
    EXPECT_EQ(run.status, 2);
    // parseFault begins its refusal with the word fault, which would repeat the option's name
    // here. The whole text is compared, so a second mention fails.
    EXPECT_EQ(run.err,
              "quelnix-sim: --fault \"gain=1e308\": a gain error must be more than -100 and at most 1000 percent "
              "(see quelnix-sim --help)\n");
}

}  // namespace
