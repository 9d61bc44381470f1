// The example limits file against real bench runs of the simulated card: quelnix-sim in tmux
// through the monitor and the scan, and longer runs of the same flow headless on the virtual clock;
// then the report on the logs they left.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "ports/sim_card.hpp"
#include "run/run.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"
#include "tmux/tmux_session.hpp"

namespace {

using namespace std::chrono_literals;
using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

const std::string simProgram = QUELNIX_BINARY_DIR "/src/quelnix-sim";
const std::string exampleLimits = QUELNIX_SOURCE_DIR "/examples/sim-card-limits.toml";

int lines(const std::string& path) {
    const std::string text = readFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ReportOnASimSession, TheExampleLimitsNeverFaultAShortRunAndOneTightenedLimitFailsOnIt) {
    TemporaryDirectory directory;
    {
        tmux::SessionOptions options;
        options.workingDirectory = directory.path();
        options.environment = {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="};
        tmux::Session session({simProgram}, options);
        ASSERT_TRUE(session.waitForText("Please enter the Base Address")) << session.lastScreenText();
        session.sendKeys({"Enter"});
        // Two passes of channel 0 at +-5V (about 3 s each), then a scan long enough for a drift.
        ASSERT_TRUE(testing_support::waitUntil([] { return lines("HIST0000.LOG") >= 3; }, 20s))
            << session.lastScreenText();
        session.sendKeys({"Enter"});
        ASSERT_TRUE(testing_support::waitUntil([] { return lines("CH480000.LOG") >= 41; }, 60s))
            << session.lastScreenText();
        session.sendKeys({"Escape"});
        ASSERT_TRUE(session.waitForEnd()) << session.lastScreenText();
    }

    // Two passes and 41 scans are too few for the example's requirements: not judged, never a fault.
    const ReportRun run = runReport("--limits " + exampleLimits + " --json session.json HIST0000.LOG CH480000.LOG");
    EXPECT_EQ(run.status, statusNotJudged) << run.out << run.err;
    EXPECT_EQ(schemaErrors("session.json"), "") << "the record of a real session against docs/report.schema.json";
    EXPECT_EQ(run.out.rfind("verdict: not judged\n", 0), 0u) << run.out;
    for (const std::string& flag : flagLines(run.out)) EXPECT_EQ(flag.rfind("FAULT", 0), std::string::npos) << flag;

    // Channel 1 reads +0.300 V, 0x87B on +-5V: a jig that expects ten codes more faults that
    // channel's level, and nothing else.
    std::string tightened = readFile(exampleLimits);
    const std::size_t at = tightened.find("level_codes = 2171");
    ASSERT_NE(at, std::string::npos);
    tightened.replace(at, 18, "level_codes = 2181");
    writeFile("tightened.toml", tightened);
    const ReportRun tight = runReport("--limits tightened.toml HIST0000.LOG CH480000.LOG");
    EXPECT_EQ(tight.status, statusFault) << tight.out;
    std::vector<std::string> faults;
    for (const std::string& flag : flagLines(tight.out))
        if (flag.rfind("FAULT", 0) == 0) faults.push_back(flag);
    ASSERT_EQ(faults.size(), 1u) << tight.out;
    EXPECT_EQ(faults[0].rfind("FAULT: CH480000.LOG, CH01: mean code 21", 0), 0u) << faults[0];
    EXPECT_NE(faults[0].find(" off the level 2181, beyond the tolerance \xC2\xB1"
                             "3 codes (limit channels.1.level_codes)"),
              std::string::npos)
        << faults[0];
}

// The bench's own flow on the simulated card, headless on the virtual clock: minutes of a run in a
// fraction of a second.
class ReportOnAHeadlessSimRun : public testing_support::HeadlessTest {
protected:
    const ports::PortBus& bus() override { return ports::simulatedCard; }
};

struct ExampleRunCase {
    unsigned channel;      // monitored at +-5V, the range a run starts on
    std::int64_t monitor;  // seconds in the monitor, then in the scan
    std::int64_t scan;
    int status;
};

void PrintTo(const ExampleRunCase& c, std::ostream* out) {
    *out << "CH" << c.channel << ", " << c.monitor << " s monitor, " << c.scan << " s scan";
}

std::vector<ExampleRunCase> exampleRunCases() {
    // The example requires 200 scans in each stretch: about 40 s of scanning.
    return {
        {0, 10, 5, statusNotJudged},
        {0, 10, 30, statusNotJudged},
        {0, 10, 120, statusPass},
        {3, 120, 120, statusPass},
        {5, 120, 120, statusNotJudged},
        // The sine of channel 5 spreads a pass over 3400 codes: 200 passes cannot decide its DNL against
        // the example's 0.5 LSB (channel 44's window about a carry does in 10).
        {5, 600, 60, statusNotJudged},
        {43, 30, 600, statusPass},
        {12, 10, 30, statusNotJudged},
        // Ten minutes of the other documented inputs: over range (CH07), sines (CH06, CH40, CH41), the
        // hum (CH42) and the square wave (CH10), whose code density 200 passes cannot decide.
        {7, 600, 60, statusPass},
        {6, 600, 60, statusPass},
        {40, 600, 60, statusPass},
        // The hum of 50 Hz on the virtual clock's exact 3 ms samples: every pass the same phases.
        {42, 600, 60, statusNotJudged},
        {41, 600, 60, statusNotJudged},
        {10, 600, 60, statusNotJudged},
        // The ramp (CH09) and the clipped sine (CH11) reach code 4095: their passes that spread from
        // it are an input beyond the range, whose noise and span are not judged; neither's code
        // density 200 passes can decide at 0.5 LSB.
        {9, 600, 60, statusNotJudged},
        {11, 600, 60, statusNotJudged},
    };
}

class ReportOnAHeadlessSimRunOfTheExample : public ReportOnAHeadlessSimRun,
                                            public testing::WithParamInterface<ExampleRunCase> {};

TEST_P(ReportOnAHeadlessSimRunOfTheExample, TheExampleLimitsPassTheGoodCardOrSayWhatIsTooShort) {
    constexpr std::int64_t second = 1'000'000'000;
    const ExampleRunCase& test = GetParam();
    const std::string example = readFile(exampleLimits);
    const std::string withoutPlan = example.substr(0, example.find("\n[plan]\n") + 1);
    ASSERT_LT(withoutPlan.size(), example.size());
    TemporaryDirectory directory;
    frontend.type("\r" + std::string(test.channel, ' '));
    frontend.typeAt(test.monitor * second, "\r");
    frontend.typeAt((test.monitor + test.scan) * second, "\x1b");
    run::main();
    // The example's limits and requirements without its plan: pass where the run is long enough.
    writeFile("unplanned.toml", withoutPlan);
    const ReportRun run = runReport("--limits unplanned.toml HIST0000.LOG CH480000.LOG");
    EXPECT_EQ(run.status, test.status) << run.out << run.err;
    for (const std::string& flag : flagLines(run.out)) EXPECT_EQ(flag.rfind("FAULT", 0), std::string::npos) << flag;
    // With its plan, whose steps no operator's run of one channel holds: never a pass, never a fault.
    const ReportRun planned = runReport("--limits " + exampleLimits + " HIST0000.LOG CH480000.LOG");
    EXPECT_EQ(planned.status, statusNotJudged) << planned.out;
    EXPECT_NE(planned.out.find("the plan takes (limit plan.monitor)"), std::string::npos) << planned.out;
    // Without limits the same logs pass or, where the monitored input cannot show its INL, are
    // not judged: the card's own checks find nothing, and the channels whose inputs lie beyond
    // the range are over range, not faults.
    const ReportRun bare = runReport("HIST0000.LOG CH480000.LOG");
    EXPECT_TRUE(bare.status == statusPass || bare.status == statusNotJudged) << bare.out << bare.err;
    EXPECT_EQ(bare.out.find("FAULT"), std::string::npos) << bare.out;
    const std::string monitored =
        std::string(test.channel < 10 ? "(CH0" : "(CH") + std::to_string(test.channel) + " " + plusMinusUtf8 + "5V)";
    EXPECT_NE(splitLines(bare.out).at(1).find(monitored), std::string::npos) << monitored << " in " << bare.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportOnAHeadlessSimRunOfTheExample, testing::ValuesIn(exampleRunCases()),
                         [](const testing::TestParamInfo<ExampleRunCase>& each) {
                             return testing_support::caseName("CH" + std::to_string(each.param.channel) + " " +
                                                              std::to_string(each.param.monitor) + " s monitor " +
                                                              std::to_string(each.param.scan) + " s scan");
                         });

// Channel 44's window over the carry 2047/2048 at 0-5V: ten passes (half a minute) decide every
// code's DNL, so a good card passes there and a code twice as wide or missing at the carry is found.
using ports::sim_card::FaultKind;

struct CarryCase {
    const char* name;
    std::vector<ports::sim_card::Fault> faults;
    int status;
    std::string fault;  // the start of the first fault line, when a fault
};

void PrintTo(const CarryCase& c, std::ostream* out) { *out << c.name; }

std::vector<CarryCase> carryCases() {
    const std::string where = "FAULT: code density of CH44 0-5V (10 passes)";
    return {
        {"good card", {}, statusPass, ""},
        {"code 2048 twice as wide",
         {{FaultKind::WideCode, 2048, ports::sim_card::allRanges, 0}},
         statusFault,
         where + ", code 2048: |DNL| 1.0"},
        {"code 2048 missing",
         {{FaultKind::MissingCode, 2048, ports::sim_card::allRanges, 0}},
         statusFault,
         where + ": missing codes 2048 "},
    };
}

class ReportOnAHeadlessSimRunAtTheCarry : public ReportOnAHeadlessSimRun,
                                          public testing::WithParamInterface<CarryCase> {};

TEST_P(ReportOnAHeadlessSimRunAtTheCarry, TheCarryWindowDecidesTheDnlInTenPasses) {
    constexpr std::int64_t second = 1'000'000'000;
    const CarryCase& test = GetParam();
    TemporaryDirectory directory;
    for (const ports::sim_card::Fault& fault : test.faults) ASSERT_TRUE(ports::sim_card::addFault(fault));
    // Channel 44, range key d (0-5V): the pass under way when the key comes is discarded, and
    // ten passes of 3 s follow before the monitor ends.
    frontend.type("\r" + std::string(44, ' ') + "d");
    frontend.typeAt(37 * second, "\r");
    frontend.typeAt(38 * second, "\x1b");
    run::main();
    const ReportRun run = runReport("HIST0000.LOG");
    const std::vector<std::string> block = densityBlock(run.out, "CH44 0-5V");
    ASSERT_GE(block.size(), 2u) << run.out;
    EXPECT_EQ(block[0].rfind("Code density of CH44 0-5V: 10 passes", 0), 0u) << block[0];
    std::vector<std::string> faults;
    for (const std::string& flag : flagLines(run.out))
        if (flag.rfind("FAULT", 0) == 0) faults.push_back(flag);
    EXPECT_EQ(run.status, test.status) << run.out;
    if (test.fault.empty()) {
        EXPECT_TRUE(faults.empty()) << run.out;
        return;
    }
    // A missing code is also a DNL of -1: one line or two, all of the carry.
    ASSERT_FALSE(faults.empty()) << run.out;
    EXPECT_EQ(faults[0].rfind(test.fault, 0), 0u) << faults[0];
    for (const std::string& fault : faults) EXPECT_NE(fault.find("2048"), std::string::npos) << fault;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportOnAHeadlessSimRunAtTheCarry, testing::ValuesIn(carryCases()),
                         testing_support::CaseNamed());

}  // namespace
