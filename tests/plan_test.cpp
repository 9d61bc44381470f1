// Jig plans: the plan file refused or read, the simulated card's faults, and planned runs headless on
// the virtual clock with their logs and run records, complete, aborted and cut short.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "logs/logs.hpp"
#include "plan/plan.hpp"
#include "ports/sim_card.hpp"
#include "process/run_program.hpp"
#include "run/run.hpp"
#include "support/planned_run.hpp"
#include "support/test_support.hpp"

namespace {

using nlohmann::json;
using testing_support::logRows;

// Clock readings here are counts of nanoseconds, so 600 * second is ten minutes and 10 * second +
// 500'000'000 is 10.5 s.
constexpr std::int64_t second = 1'000'000'000;

// Binary mode writes the bytes as given, which matters where a digest or a column is checked. The
// unnamed stream is closed at the end of the statement, so the file is complete when the function
// returns.
void writeFile(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// The file's SHA-256 by coreutils, not by the code under test.
std::string sha256sum(const std::string& path) {
    const testing_support::ProgramRun run = testing_support::runProgram({"sha256sum", path});
    // sha256sum prints the digest first, as 64 hex digits, and the file's name after it.
    return run.out.substr(0, 64);
}

// Text that is not valid JSON makes parse throw, which fails the test that asked for the record.
json readJson(const std::string& path) { return json::parse(testing_support::readFile(path)); }

class PlanTest : public testing_support::PlannedRunTest {
protected:
    static plan::Plan readPlan(const std::string& text) {
        writeFile("jig.toml", text);
        plan::Plan plan;
        const std::string problem = plan::readPlanFile("jig.toml", plan::Card::Simulated, plan);
        EXPECT_EQ(problem, "");
        return plan;
    }
    int runPlanned(const plan::Plan& plan) {
        frontend.setTimeLimit(console::now() + 600 * second);
        return process::runProgram(ports::simulatedCard, frontend, plan);
    }
};

const std::string shortPlan = R"([plan]
base = 0x300
card = "SN-7"
[[plan.monitor]]
channel = 1
range = "a"
passes = 2
[[plan.monitor]]
channel = 30
range = "+-10V"
passes = 1
[[plan.scan]]
range = "a"
scans = 7
[[plan.scan]]
range = "i"
scans = 5
[[plan.scan]]
range = "\u00B110V"
scans = 3
)";

struct InvalidPlanCase {
    const char* name;
    std::string text;
    plan::Card card;
    std::string problem;
};

void PrintTo(const InvalidPlanCase& c, std::ostream* out) { *out << c.name; }

std::vector<InvalidPlanCase> invalidPlanCases() {
    return {
        {"no [plan]", "[scan]\nmax_noise_codes = 1\n", plan::Card::Simulated,
         "jig.toml:1:1: no [plan] table in this file"},
        {"unknown key", "[plan]\nbase = 0x200\nbsae = 1\n", plan::Card::Simulated,
         "jig.toml:3:1: unknown key bsae in [plan]; known here: base, card, operator, station, faults, "
         "stop_at_first_fault, monitor, scan"},
        {"stop_at_first_fault as a word",
         "[plan]\nstop_at_first_fault = \"yes\"\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n", plan::Card::Simulated,
         "jig.toml:2:23: stop_at_first_fault must be true or false, not a string"},
        {"unknown key in a step", "[plan]\n[[plan.monitor]]\nchannel = 1\nrange = \"a\"\npasses = 1\nscans = 3\n",
         plan::Card::Simulated,
         "jig.toml:6:1: unknown key scans in a monitor step; known here: channel, range, passes"},
        {"channel 48", "[plan]\n[[plan.monitor]]\nchannel = 48\nrange = \"a\"\npasses = 1\n", plan::Card::Simulated,
         "jig.toml:3:11: channel 48 is not a channel of the card (0 to 47)"},
        {"unknown range", "[plan]\n[[plan.scan]]\nrange = \"+-3V\"\nscans = 5\n", plan::Card::Simulated,
         "jig.toml:3:9: the card has no range \"+-3V\" (a range key a to i, or its text such as +-5V or 0-10V)"},
        {"range key j", "[plan]\n[[plan.scan]]\nrange = \"j\"\nscans = 5\n", plan::Card::Simulated,
         "jig.toml:3:9: the card has no range \"j\" (a range key a to i, or its text such as +-5V or 0-10V)"},
        {"zero passes", "[plan]\n[[plan.monitor]]\nchannel = 0\nrange = \"a\"\npasses = 0\n", plan::Card::Simulated,
         "jig.toml:5:10: passes 0 is not a number of passes (1 to 100000)"},
        {"a count that is no number", "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = \"50\"\n", plan::Card::Simulated,
         "jig.toml:4:9: scans must be a whole number, not a string"},
        {"a step without its count", "[plan]\n[[plan.scan]]\nrange = \"a\"\n", plan::Card::Simulated,
         "jig.toml:2:1: scan step 1 has no scans"},
        {"no step", "[plan]\nbase = 0x200\n", plan::Card::Simulated,
         "jig.toml:1:1: the plan has no step ([[plan.monitor]] or [[plan.scan]])"},
        {"base out of range", "[plan]\nbase = 0x3F4\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n", plan::Card::Simulated,
         "jig.toml:2:8: base 1012 is not a base address the card can take (256 to 1008)"},
        {"a wrong fault", "[plan]\nfaults = [\"stuck-bit:12=1\"]\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n",
         plan::Card::Simulated,
         "jig.toml:2:11: fault \"stuck-bit:12=1\": write it as stuck-bit:BIT=0 or stuck-bit:BIT=1 (BIT 0 to 11)"},
        {"faults on the card", "[plan]\nfaults = [\"absent-card\"]\n[[plan.scan]]\nrange = \"a\"\nscans = 1\n",
         plan::Card::Hardware,
         "jig.toml:2:10: faults are played by the simulated card only (quelnix-sim); the card plays its own"},
        {"not TOML", "[plan]\nbase = \n", plan::Card::Simulated,
         "jig.toml:2:8: not valid TOML: Error while parsing key-value pair: expected value, saw '\\n'"},
    };
}

class PlanFileInvalidPlans : public testing::TestWithParam<InvalidPlanCase> {};

TEST_P(PlanFileInvalidPlans, InvalidPlansAreRefusedWithTheirFileLineAndColumn) {
    testing_support::TemporaryDirectory directory;
    const InvalidPlanCase& c = GetParam();
    writeFile("jig.toml", c.text);
    plan::Plan plan;
    EXPECT_EQ(plan::readPlanFile("jig.toml", c.card, plan), c.problem);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanFileInvalidPlans, testing::ValuesIn(invalidPlanCases()),
                         testing_support::CaseNamed());

// The example jig file holds the report's limits and the plan: the bench reads only its plan.
TEST(PlanFile, TheExampleJigFileGivesItsStepsInOrder) {
    plan::Plan plan;
    ASSERT_EQ(plan::readPlanFile(testing_support::examplePlanFile, plan::Card::Simulated, plan), "");
    EXPECT_EQ(plan.base, 0x200);
    ASSERT_EQ(plan.steps.size(), 9u);
    for (std::uint16_t channel = 0; channel < 5; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_FALSE(plan.steps[channel].scan);
        EXPECT_EQ(plan.steps[channel].channel, channel);
        EXPECT_EQ(plan.steps[channel].rangeCode, 0);
        EXPECT_EQ(plan.steps[channel].count, 5u);
    }
    // Channel 44's window over the carries at +-5V, 0-5V and 0-10V.
    const int carryRanges[] = {0, 3, 1};
    for (std::size_t step = 5; step < 8; ++step) {
        SCOPED_TRACE(step);
        EXPECT_FALSE(plan.steps[step].scan);
        EXPECT_EQ(plan.steps[step].channel, 44);
        EXPECT_EQ(plan.steps[step].rangeCode, carryRanges[step - 5]);
        EXPECT_EQ(plan.steps[step].count, 10u);
    }
    EXPECT_TRUE(plan.steps[8].scan);
    EXPECT_EQ(plan.steps[8].count, 600u);
    EXPECT_EQ(plan.fileSha256, sha256sum(testing_support::examplePlanFile));
}

struct WrongFaultCase {
    const char* text;
    std::string problem;
};

void PrintTo(const WrongFaultCase& c, std::ostream* out) { *out << c.text; }

std::vector<WrongFaultCase> wrongFaultCases() {
    return {
        {"stuck",
         "fault \"stuck\": no such fault; known: stuck-bit, missing-code, wide-code, dead-channel, noisy-channel, "
         "offset, gain, absent-card"},
        {"stuck-bit:3=2", "fault \"stuck-bit:3=2\": write it as stuck-bit:BIT=0 or stuck-bit:BIT=1 (BIT 0 to 11)"},
        {"stuck-bit:3=1@a", "fault \"stuck-bit:3=1@a\": write it as stuck-bit:BIT=0 or stuck-bit:BIT=1 (BIT 0 to 11)"},
        {"missing-code:4096", "fault \"missing-code:4096\": the code must be 0 to 4095 (or 0x000 to 0xFFF)"},
        {"wide-code:2048@z",
         "fault \"wide-code:2048@z\": the card has no range \"z\" (a range key a to i, or its text such as +-5V)"},
        {"dead-channel:48=0", "fault \"dead-channel:48=0\": the channel must be 0 to 47"},
        {"noisy-channel:3=0",
         "fault \"noisy-channel:3=0\": the extra noise must be more than 0 and at most 4096 codes rms"},
        {"offset=ten", "fault \"offset=ten\": write it as offset=CODES[@RANGE]"},
        {"absent-card=1", "fault \"absent-card=1\": write it as absent-card"},
    };
}

class FaultTextWrongFaults : public testing::TestWithParam<WrongFaultCase> {};

TEST_P(FaultTextWrongFaults, WrongFaultsSayWhatIsWrong) {
    const WrongFaultCase& c = GetParam();
    SCOPED_TRACE(c.text);
    ports::sim_card::Fault fault{};
    EXPECT_EQ(plan::parseFault(c.text, fault), c.problem);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultTextWrongFaults, testing::ValuesIn(wrongFaultCases()),
                         [](const testing::TestParamInfo<WrongFaultCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.text);
                         });

// Each fault, played through a planned run, shows in the logged codes as documented, and only where
// it should: a fault narrowed to another range changes nothing. Channel 1 (+0.300 V, 2171 on +-5V)
// for one pass, then three scans; both at +-5V.
const std::string onePassThreeScans =
    "[plan]\n[[plan.monitor]]\nchannel = 1\nrange = \"a\"\npasses = 1\n"
    "[[plan.scan]]\nrange = \"a\"\nscans = 3\n";

// What a run of onePassThreeScans logged.
struct Logged {
    std::vector<unsigned> counts;              // the pass's count of every code
    std::vector<std::vector<unsigned>> scans;  // each scan's 48 codes
    unsigned count(unsigned code) const { return counts[code]; }
    double mean() const {
        double sum = 0, samples = 0;
        for (unsigned code = 0; code < counts.size(); ++code) {
            sum += code * static_cast<double>(counts[code]);
            samples += counts[code];
        }
        return sum / samples;
    }
    unsigned spread() const {
        unsigned low = 4096, high = 0;
        for (unsigned code = 0; code < counts.size(); ++code)
            if (counts[code] != 0) low = std::min(low, code), high = std::max(high, code);
        return high - low;
    }
    bool everyScanCode(const std::function<bool(unsigned channel, unsigned code)>& holds) const {
        for (const auto& scan : scans)
            for (unsigned channel = 0; channel < 48; ++channel)
                if (!holds(channel, scan[channel])) return false;
        return true;
    }
};

struct LoggedFaultCase {
    std::vector<std::string> faults;
    // True when the run with the faults shows them as documented, beside the run of a good card.
    std::function<bool(const Logged& faulty, const Logged& good)> shows;
    const char* what;
};

void PrintTo(const LoggedFaultCase& c, std::ostream* out) { *out << c.faults.front() << ": " << c.what; }

std::vector<LoggedFaultCase> loggedFaultCases() {
    return {
        {{"stuck-bit:3=1"},
         [](const Logged& l, const Logged&) {
             return l.count(2171) > 0 && l.count(2167) == 0 && l.count(2168) == 0 &&
                    l.everyScanCode([](unsigned, unsigned code) { return (code & 8) != 0; });
         },
         "every code has bit 3 set"},
        {{"stuck-bit:11=0"},
         [](const Logged& l, const Logged&) {
             return l.everyScanCode([](unsigned, unsigned code) { return code < 2048; }) &&
                    std::abs(l.mean() - (2171 - 2048)) < 0.5;
         },
         "every code below 2048"},
        {{"missing-code:2171"},
         [](const Logged& l, const Logged& good) {
             return l.count(2171) == 0 && l.count(2170) > good.count(2170) && l.count(2172) > good.count(2172);
         },
         "2171 never, its neighbours more often"},
        {{"missing-code:2171@i"},
         [](const Logged& l, const Logged& good) { return l.counts == good.counts; },
         "on another range: nothing"},
        {{"wide-code:2171@a"},
         [](const Logged& l, const Logged& good) {
             return l.count(2171) > good.count(2171) && l.count(2170) < good.count(2170);
         },
         "2171 more often, its neighbours less"},
        {{"dead-channel:5=0x123"},
         [](const Logged& l, const Logged& good) {
             return l.counts == good.counts &&
                    l.everyScanCode([](unsigned channel, unsigned code) { return (channel == 5) == (code == 0x123); });
         },
         "channel 5 reads 0x123 in every scan, channel 1 as before"},
        {{"noisy-channel:1=6"},
         [](const Logged& l, const Logged& good) {
             return l.spread() > 20 && good.spread() < 8 && std::abs(l.mean() - 2171) < 1;
         },
         "channel 1's codes spread over more than 20"},
        {{"offset=-10.5@a"},
         [](const Logged& l, const Logged&) { return std::abs(l.mean() - (2171 - 10.5)) < 0.5; },
         "10.5 codes lower"},
        {{"offset=10@b"},
         [](const Logged& l, const Logged& good) { return l.counts == good.counts; },
         "on another range: nothing"},
        {{"gain=10"},
         [](const Logged& l, const Logged&) { return std::abs(l.mean() - (2048 + 0.33 / 10 * 4096)) < 0.5; },
         "+0.300 V reads as +0.330 V"},
        {{"absent-card"},
         [](const Logged& l, const Logged&) { return l.count(4095) == 1001 && l.scans.empty(); },
         "every code 4095, and the plan stopped"},
    };
}

class PlanTestLoggedFault : public PlanTest, public testing::WithParamInterface<LoggedFaultCase> {
protected:
    // A run of onePassThreeScans with the faults, in a folder of its own. A card that does not
    // answer stops the plan after its pass (status 3), before any scan.
    Logged runWith(const std::vector<std::string>& faults) {
        testing_support::TemporaryDirectory logsOfThisRun;
        frontend = console::HeadlessFrontend();
        restart();
        testing_support::playFaults(faults);
        const bool absent = faults == std::vector<std::string>{"absent-card"};
        EXPECT_EQ(runPlanned(readPlan(onePassThreeScans)), absent ? process::exitCardAbsent : 0);
        Logged logged;
        const auto hist = logRows("HIST0000.LOG");
        EXPECT_EQ(hist.size(), 2u);
        for (std::size_t field = 2; field < hist.at(1).size(); ++field)
            logged.counts.push_back(static_cast<unsigned>(std::stoul(hist[1][field])));
        const auto scanRows = logRows("CH480000.LOG");
        for (std::size_t row = 1; row < scanRows.size(); ++row) {
            std::vector<unsigned> codes;
            for (const std::string& field : scanRows[row]) codes.push_back(static_cast<unsigned>(std::stoul(field)));
            logged.scans.push_back(codes);
        }
        EXPECT_EQ(logged.scans.size(), absent ? 0u : 3u);
        return logged;
    }
};

TEST_P(PlanTestLoggedFault, EachFaultChangesTheLoggedCodesAsDocumented) {
    const LoggedFaultCase& c = GetParam();
    const Logged good = runWith({});
    ASSERT_NEAR(good.mean(), 2171, 0.5);
    ASSERT_GT(good.count(2171), 0u);
    ASSERT_GT(good.count(2170) + good.count(2172), 0u);
    EXPECT_TRUE(c.shows(runWith(c.faults), good));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTestLoggedFault, testing::ValuesIn(loggedFaultCases()),
                         [](const testing::TestParamInfo<LoggedFaultCase>& each) {
                             return testing_support::caseName(each.param.faults.front());
                         });

// From the keys to the verdict: each fault, played through a jig's plan, is the report's fault on
// exactly the check that catches it, judged on the jig's own limits; the good card passes them.
struct ReportedFaultCase {
    std::vector<std::string> faults;
    std::set<std::string> checks;  // the checks at fault
    const char* verdict;
    int status = 0;  // the plan's
};

void PrintTo(const ReportedFaultCase& c, std::ostream* out) { *out << c.verdict; }

std::vector<ReportedFaultCase> reportedFaultCases() {
    return {
        {{}, {}, "pass"},
        {{"stuck-bit:2=0"}, {"stuck bit"}, "fault"},
        {{"missing-code:2171@a"}, {"missing codes"}, "fault"},
        {{"dead-channel:5=0x800"}, {"channel never changes"}, "fault"},
        {{"noisy-channel:1=3"}, {"noise limit"}, "fault"},
        {{"offset=10@a"}, {"level limit"}, "fault"},
        {{"gain=5@a"}, {"level limit"}, "fault"},
        {{"offset=10@b"}, {}, "pass"},
        // The plan stops after its first pass: channel 1 reads 4095 there, and no scan was made; the
        // run record says why it stopped.
        {{"absent-card"}, {"card absent", "level limit"}, "fault", process::exitCardAbsent},
    };
}

class PlanTestReportedFault : public PlanTest, public testing::WithParamInterface<ReportedFaultCase> {};

TEST_P(PlanTestReportedFault, EachFaultIsTheReportsFaultOnItsOwnCheck) {
    // Three passes of channel 1 (+0.300 V) at +-5V, then 120 scans at +-10V, where no input clips
    // (a clipped one never changes): the passes' noise, and channel 1's level on both.
    const std::string jig =
        "[plan]\n[[plan.monitor]]\nchannel = 1\nrange = \"a\"\npasses = 3\n"
        "[[plan.scan]]\nrange = \"i\"\nscans = 120\n"
        "[ranges.\"+-5V\"]\nmax_noise_codes = 1.0\n"
        "[channels.1]\nlevel_volts = 0.3\ntolerance_volts = 0.005\nlevel_codes = 2109\ntolerance_codes = 3\n";
    const ReportedFaultCase& c = GetParam();
    SCOPED_TRACE(c.faults.empty() ? std::string("the good card") : c.faults.front());
    testing_support::playFaults(c.faults);
    ASSERT_EQ(runPlanned(readPlan(jig)), c.status);
    const testing_support::ProgramRun report =
        testing_support::runProgram({QUELNIX_BINARY_DIR "/src/quelnix-report", "--limits", "jig.toml", "--json", "-",
                                     "HIST0000.LOG", "CH480000.LOG"});
    const json verdict = json::parse(report.out);
    std::set<std::string> checks;
    for (const json& fault : verdict["faults"]) checks.insert(fault["check"].get<std::string>());
    EXPECT_EQ(checks, c.checks) << verdict["faults"].dump(1);
    EXPECT_EQ(verdict["verdict"], c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTestReportedFault, testing::ValuesIn(reportedFaultCases()),
                         [](const testing::TestParamInfo<ReportedFaultCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.verdict);
                         });

// The logs hold exactly the plan's steps, and the run record names their rows and the logs' digests.
TEST_F(PlanTest, APlannedRunLogsExactlyItsStepsAndRecordsThem) {
    const plan::Plan plan = readPlan(shortPlan);
    EXPECT_EQ(runPlanned(plan), 0);
    EXPECT_EQ(frontend.scriptedKeysLeft(), 0u);

    const auto hist = logRows("HIST0000.LOG");
    ASSERT_EQ(hist.size(), 1u + 2 + 1);
    EXPECT_EQ(hist[1][0] + hist[1][1],
              "1\xF1"
              "5V");
    EXPECT_EQ(hist[2][0] + hist[2][1],
              "1\xF1"
              "5V");
    EXPECT_EQ(hist[3][0] + hist[3][1],
              "30\xF1"
              "10V");
    const auto scans = logRows("CH480000.LOG");
    ASSERT_EQ(scans.size(), 1u + 7 + 5 + 3);
    // Channel 45 (+7.500 V) clips at 4095 on +-5V and reads 0xE00 on +-10V: each scan at its step's range.
    for (std::size_t row = 1; row < scans.size(); ++row) {
        SCOPED_TRACE(row);
        const unsigned code = static_cast<unsigned>(std::stoul(scans[row][45]));
        if (row <= 7)
            EXPECT_EQ(code, 4095u);
        else
            EXPECT_NEAR(code, 0xE00, 3);
    }

    const std::string recordName = "RUN-HIST0000-CH480000.json";
    ASSERT_TRUE(std::filesystem::exists(recordName));
    const json record = readJson(recordName);
    EXPECT_EQ(record["program"], "quelnix-sim");  // the name the tests' programs run under
    EXPECT_EQ(record["card_access"], "simulated card");
    EXPECT_EQ(record["base_address"], "0x300");
    EXPECT_EQ(record["card"], "SN-7");
    EXPECT_EQ(record["end"], "complete");
    EXPECT_EQ(record["plan"]["sha256"], sha256sum("jig.toml"));
    const json expectedSteps = json::parse(R"([
        {"step": 1, "phase": "monitor", "channel": 1, "range": "\u00b15V", "range_key": "a", "passes_planned": 2,
         "passes_done": 2, "log": "HIST0000.LOG", "first_row": 1, "last_row": 2},
        {"step": 2, "phase": "monitor", "channel": 30, "range": "\u00b110V", "range_key": "i", "passes_planned": 1,
         "passes_done": 1, "log": "HIST0000.LOG", "first_row": 3, "last_row": 3},
        {"step": 3, "phase": "scan", "range": "\u00b15V", "range_key": "a", "scans_planned": 7, "scans_done": 7,
         "log": "CH480000.LOG", "first_row": 1, "last_row": 7},
        {"step": 4, "phase": "scan", "range": "\u00b110V", "range_key": "i", "scans_planned": 5, "scans_done": 5,
         "log": "CH480000.LOG", "first_row": 8, "last_row": 12},
        {"step": 5, "phase": "scan", "range": "\u00b110V", "range_key": "i", "scans_planned": 3, "scans_done": 3,
         "log": "CH480000.LOG", "first_row": 13, "last_row": 15}])");
    EXPECT_EQ(record["steps"], expectedSteps);
    EXPECT_EQ(record["scan_stretches"], json::parse(R"([{"range": "\u00b15V", "first_row": 1, "last_row": 7},
                                                        {"range": "\u00b110V", "first_row": 8, "last_row": 15}])"));
    for (const json& log : record["logs"]) {
        const std::string name = log["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ(log["sha256"], sha256sum(name));
        EXPECT_EQ(log["size"], std::filesystem::file_size(name));
        EXPECT_EQ(log["whole"], true);
    }
    EXPECT_EQ(record["logs"][0]["rows"], 3);
    EXPECT_EQ(record["logs"][1]["rows"], 15);
    // The virtual clock's pace: the monitor's three 1 ms waits a sample, in each of the three passes.
    EXPECT_EQ(record["sample_period_ms"], json::parse(R"({"mean": 3.0, "min": 3.0, "max": 3.0, "passes": 3})"));
}

// Esc aborts the plan in either phase, and so does an end signal; a log that stops (here at a file size limit, as on a full
// disk) ends it. Either way the logs are whole and the record says how the run ended and where.
struct UnfinishedPlanCase {
    const char* name;
    std::int64_t escapeAt;  // 0: none
    std::int64_t signalAt;  // SIGINT, as Ctrl+C in the terminal gives it; 0: none
    rlim_t fileSizeLimit;   // 0: none
    int status;
    const char* end;
    const char* abortedBy;
    int endedInStep;
    unsigned histRows;
    unsigned scanRows;
};

void PrintTo(const UnfinishedPlanCase& c, std::ostream* out) { *out << c.name; }

std::vector<UnfinishedPlanCase> unfinishedPlanCases() {
    return {
        // A pass takes 3 s of the virtual clock: Esc at 4 s falls in the second pass of step 1.
        {"Esc in the monitor", 4 * second, 0, 0, process::exitPlanAborted, "aborted", "Esc", 1, 1, 0},
        {"Esc in the scan", 10 * second + 500'000'000, 0, 0, process::exitPlanAborted, "aborted", "Esc", 3, 3, 6},
        // The header is 19 KB and a pass row about 8 KB: the histogram log stops at its third row.
        {"Ctrl+C in the scan", 0, 10 * second + 500'000'000, 0, 128 + SIGINT, "aborted", "SIGINT", 3, 3, 5},
        {"the histogram log stops", 0, 0, 40'000, 1, "failed log", nullptr, 2, 2, 0},
    };
}

class PlanTestUnfinishedPlan : public PlanTest, public testing::WithParamInterface<UnfinishedPlanCase> {};

TEST_P(PlanTestUnfinishedPlan, AnAbortedOrCutShortPlanSaysSoInItsRecord) {
    const UnfinishedPlanCase& c = GetParam();
    const plan::Plan plan = readPlan(shortPlan);
    if (c.escapeAt != 0) frontend.typeAt(c.escapeAt, "\x1b");
    if (c.signalAt != 0)
        frontend.onWait = [&c](std::int64_t now) {
            if (now >= c.signalAt) console::noteEndSignal(SIGINT);
        };
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (c.fileSizeLimit != 0) {
        const rlimit lowered{c.fileSizeLimit, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    const int status = runPlanned(plan);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(logRows("HIST0000.LOG").size(), 1 + c.histRows);
    EXPECT_EQ(logRows("CH480000.LOG").size(), 1 + c.scanRows);
    const json record = readJson("RUN-HIST0000-CH480000.json");
    EXPECT_EQ(record["end"], c.end);
    if (c.abortedBy != nullptr)
        EXPECT_EQ(record["aborted_by"], c.abortedBy);
    else
        EXPECT_FALSE(record.contains("aborted_by"));
    EXPECT_EQ(record["ended_in_step"], c.endedInStep);
    EXPECT_EQ(record["logs"][0]["rows"], c.histRows);
    EXPECT_EQ(record["logs"][0]["whole"], c.fileSizeLimit == 0);
    EXPECT_EQ(record["logs"][0]["sha256"], sha256sum("HIST0000.LOG"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanTestUnfinishedPlan, testing::ValuesIn(unfinishedPlanCases()),
                         testing_support::CaseNamed());

// The time left is the whole remaining plan at the pace measured so far. On a machine whose waits
// overrun (1 ms each here: twice the waits' own time), it only goes down from line to line, across
// steps and phases, and at the start of the last step it is the time that step then takes.
TEST_F(PlanTest, TheTimeLeftNeverRisesAndEndsTrue) {
    const plan::Plan plan = readPlan(
        "[plan]\n[[plan.monitor]]\nchannel = 1\nrange = \"a\"\npasses = 2\n[[plan.monitor]]\nchannel = 2\nrange = "
        "\"a\"\npasses = 1\n[[plan.scan]]\nrange = \"a\"\nscans = 100\n[[plan.scan]]\nrange = \"i\"\nscans = "
        "150\n");
    frontend.setOverrun(1'000'000);
    std::int64_t lastStepStarted = -1;
    // The last step begins once the scan log holds the 100 scans of the one before.
    frontend.onWait = [&lastStepStarted](std::int64_t now) {
        if (logs::ch48RowCount() == 100 && lastStepStarted < 0) lastStepStarted = now;
    };
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* progress = open_memstream(&text, &size);
    frontend.setTimeLimit(console::now() + 600 * second);
    EXPECT_EQ(process::runProgram(ports::simulatedCard, frontend, plan, progress), 0);
    const std::int64_t ended = frontend.now();
    std::fclose(progress);
    const std::string lines(text, size);
    std::free(text);
    std::vector<long> secondsLeft;
    long lastStepEstimate = -1;
    for (const std::string& line : testing_support::split(lines, "\n")) {
        const std::size_t about = line.find(", about ");
        if (about == std::string::npos) continue;
        const std::string left = line.substr(about + 8);
        secondsLeft.push_back(std::stol(left.substr(0, left.find(':'))) * 60 +
                              std::stol(left.substr(left.find(':') + 1, 2)));
        if (line.find("step 4 of 4, scan at +-10V: 0 of 150") != std::string::npos)
            lastStepEstimate = secondsLeft.back();
    }
    EXPECT_NE(lines.find("step 1 of 4, monitor channel 1 at +-5V: 0 of 2 passes, time left to be measured\n"),
              std::string::npos)
        << lines;
    ASSERT_GE(secondsLeft.size(), 6u) << lines;
    for (std::size_t i = 1; i < secondsLeft.size(); ++i)
        EXPECT_LE(secondsLeft[i], secondsLeft[i - 1]) << "estimate " << i << " of:\n" << lines;
    ASSERT_GE(lastStepStarted, 0);
    const double lastStepTook = static_cast<double>(ended - lastStepStarted) / second;
    EXPECT_NEAR(static_cast<double>(lastStepEstimate), lastStepTook, 1.5) << lines;
}

// A record never replaces a file: a name taken (by an old record whose logs were moved away) gives
// the next free one, and the old file stays as it was.
TEST_F(PlanTest, ARecordTakesTheNextFreeNameAndReplacesNothing) {
    // Both names are taken while the log names are still free, so the run writes HIST0000 and
    // CH480000 as usual and only the record has to move on, to -2. The plan has no monitor step,
    // yet the histogram log is still part of the record's name.
    writeFile("RUN-HIST0000-CH480000.json", "an old record");
    writeFile("RUN-HIST0000-CH480000-1.json", "another");
    EXPECT_EQ(runPlanned(readPlan("[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 2\n")), 0);
    EXPECT_EQ(testing_support::readFile("RUN-HIST0000-CH480000.json"), "an old record");
    EXPECT_EQ(testing_support::readFile("RUN-HIST0000-CH480000-1.json"), "another");
    EXPECT_EQ(readJson("RUN-HIST0000-CH480000-2.json")["end"], "complete");
    // The iterator leaves out the entries . and .. by itself, so a name that starts with a dot
    // here is a file the run left behind.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file was left: " << entry.path();
}

}  // namespace
