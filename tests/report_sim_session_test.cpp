// The example limits file against a real bench run: quelnix-sim in tmux through the monitor and the
// scan, then the report on the logs it left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

TEST(ReportOnASimSession, TheExampleLimitsPassTheSimulatedCardAndOneTightenedLimitFailsOnIt) {
    TemporaryDirectory directory;
    {
        tmux::SessionOptions options;
        options.workingDirectory = directory.path();
        options.environment = {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="};
        tmux::Session session({simProgram}, options);
        ASSERT_TRUE(session.waitForText("Please enter the Base Address")) << session.lastScreenText();
        session.sendKeys({"Enter"});
        // Two passes of channel 0 at +-5V (about 3 s each), then a scan long enough for a drift.
        ASSERT_TRUE(testing_support::waitUntil([] { return lines("HIST0000.LOG") >= 3; }, 20s)) << session.lastScreenText();
        session.sendKeys({"Enter"});
        ASSERT_TRUE(testing_support::waitUntil([] { return lines("CH480000.LOG") >= 41; }, 60s)) << session.lastScreenText();
        session.sendKeys({"Escape"});
        ASSERT_TRUE(session.waitForEnd()) << session.lastScreenText();
    }

    const ReportRun run = runReport("--limits " + exampleLimits + " --json session.json HIST0000.LOG CH480000.LOG");
    EXPECT_EQ(run.status, statusPass) << run.out << run.err;
    EXPECT_EQ(schemaErrors("session.json"), "") << "the record of a real session against docs/report.schema.json";
    EXPECT_EQ(run.out.rfind("verdict: pass\n", 0), 0u) << run.out;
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
    EXPECT_NE(faults[0].find(" off the level 2181, beyond the tolerance \xC2\xB1" "3 codes (limit channels.1.level_codes)"),
              std::string::npos)
        << faults[0];
}

}  // namespace
