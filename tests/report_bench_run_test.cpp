// The report and the bench's run records: quelnix-sim runs a jig's plan unattended, then the report
// reads its logs with the record beside them: the run shown, coverage against the plan, the logs
// held to their digests, and two cards never pooled.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string sim = QUELNIX_BINARY_DIR "/src/quelnix-sim";
const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";

// One pass of channel 1 and a few scans at +-5V: a short run of the good card.
std::string planText(const std::string& card, int scans) {
    return "[plan]\ncard = \"" + card +
           "\"\nstation = \"jig\\t2\"\n[[plan.monitor]]\nchannel = 1\nrange = \"a\"\npasses = 1\n"
           "[[plan.scan]]\nrange = \"a\"\nscans = " +
           std::to_string(scans) + "\n";
}

// The histogram log's header (19 KB) and its first row, and no more: the second pass cannot be written.
bool histogramLogCutAtItsSecondRow() {
    const rlimit fileSize{30'000, 30'000};
    return setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
}

// Runs the plan in `folder` without a terminal; the run's exit status.
int runPlan(const std::string& folder, const std::string& plan, bool (*prepare)() = nullptr,
            const std::vector<std::string>& options = {}) {
    std::ofstream(folder + "/jig.toml") << plan;
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    std::vector<std::string> words = {sim, "--plan", "jig.toml", "--operator", "Ann"};
    words.insert(words.end(), options.begin(), options.end());
    const testing_support::ProgramRun run = testing_support::runProgram(
        words, {.onTerminal = false, .environment = {}, .prepareChild = prepare, .deadline = 60s});
    fs::current_path(previous);
    EXPECT_TRUE(run.finished);
    return run.status;
}

testing_support::ProgramRun report(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{reportProgram};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return testing_support::runProgram(words);
}

TEST(ReportBenchRun, TheRecordBesideTheLogsIsReadCheckedAndShown) {
    testing_support::TemporaryDirectory directory;
    const std::string one = directory.path() + "/one", other = directory.path() + "/other",
                      cut = directory.path() + "/cut";
    for (const std::string& folder : {one, other, cut}) fs::create_directory(folder);
    // A planned run's exit status is its verdict: without level limits the channels whose inputs
    // clip are over range, so these short runs are not judged.
    ASSERT_EQ(runPlan(one, planText("SN-1", 12)), 4);
    ASSERT_EQ(runPlan(other, planText("SN-2", 14)), 4);
    ASSERT_EQ(runPlan(cut, "[plan]\ncard = \"SN-3\"\n[[plan.monitor]]\nchannel = 1\nrange = \"a\"\npasses = 3\n",
                      histogramLogCutAtItsSecondRow),
              1);
    // A copy of one run's scan log with one code changed, and its record beside it.
    // Scans at two ranges, and the levels in codes channel 45 (+7.500 V) must read on each: it clips
    // at 4095 on +-5V and reads 0xE00 on +-10V. Only the record knows which scans were at which range.
    const std::string twoRanges =
        "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 6\n[[plan.scan]]\nrange = \"i\"\nscans = 5\n"
        "[channels.45.ranges.\"+-5V\"]\nlevel_codes = 4095\ntolerance_codes = 0\n"
        "[channels.45.ranges.\"+-10V\"]\nlevel_codes = 3584\ntolerance_codes = 3\n";
    const std::string ranges = directory.path() + "/ranges", offset = directory.path() + "/offset";
    for (const std::string& folder : {ranges, offset}) fs::create_directory(folder);
    ASSERT_EQ(runPlan(ranges, twoRanges), 0);
    ASSERT_EQ(runPlan(offset, twoRanges, nullptr, {"--fault", "offset=12@i"}), 3);
    const std::string changed = directory.path() + "/changed";
    fs::create_directory(changed);
    for (const char* name : {"HIST0000.LOG", "CH480000.LOG", "RUN-HIST0000-CH480000.json"})
        fs::copy_file(one + "/" + name, changed + "/" + name);
    {
        std::string scans = testing_support::readFile(changed + "/CH480000.LOG");
        const std::size_t firstRow = scans.find("\r\n") + 2;
        scans[firstRow] = scans[firstRow] == '1' ? '2' : '1';
        std::ofstream(changed + "/CH480000.LOG", std::ios::binary) << scans;
    }

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string outHolds;  // in the text report
        std::string err;       // the whole of standard error
    } cases[] = {
        // Without limits the channels whose inputs clip are over range, a check a pass needs: not judged.
        {"the whole run",
         {one + "/HIST0000.LOG", one + "/CH480000.LOG"},
         4,
         "card: SN-1\noperator: Ann\nstation: jig\\x092\nbench run: " + one +
             "/RUN-HIST0000-CH480000.json: quelnix-sim " QUELNIX_VERSION " on the simulated card at 0x200, ",
         ""},
        {"a log of it left out",
         {one + "/CH480000.LOG"},
         4,
         "not judged: " + one + "/RUN-HIST0000-CH480000.json: names the log HIST0000.LOG, which was not given\n",
         ""},
        {"a step cut short by its log",
         {cut + "/HIST0000.LOG", cut + "/CH480000.LOG"},
         4,
         "not judged: " + cut +
             "/RUN-HIST0000-CH480000.json: step 1 (monitor channel 1 at \xC2\xB1"
             "5V): 1 of 3 passes done: a "
             "log could not be written\n",
         ""},
        {"a log that is not the one its record names",
         {changed + "/HIST0000.LOG", changed + "/CH480000.LOG"},
         1,
         "",
         "quelnix-report: " + changed + "/CH480000.LOG: is not the log the run record " + changed +
             "/RUN-HIST0000-CH480000.json names"},
        {"two cards",
         {one + "/CH480000.LOG", other + "/CH480000.LOG", one + "/HIST0000.LOG"},
         2,
         "",
         "quelnix-report: " + one + "/RUN-HIST0000-CH480000.json and " + other +
             "/RUN-HIST0000-CH480000.json are run records of two cards, SN-1 and SN-2: one card per report (see "
             "quelnix-report --help)\n"},
        {"each stretch of scans at its own range",
         {"--limits", ranges + "/jig.toml", ranges + "/HIST0000.LOG", ranges + "/CH480000.LOG"},
         0,
         "; scans 1 to 6 at \xC2\xB1"
         "5V, 7 to 11 at \xC2\xB1"
         "10V (the range changes at scan 7)\n",
         ""},
        {"the log split where the record says the range changed",
         {ranges + "/HIST0000.LOG", ranges + "/CH480000.LOG"},
         4,
         "  before scan 7, the range changed from \xC2\xB1"
         "5V to \xC2\xB1"
         "10V (by the run record)\n  Segment 1: scans 1 to 6\n",
         ""},
        {"a level in codes off on one range",
         {"--limits", offset + "/jig.toml", offset + "/HIST0000.LOG", offset + "/CH480000.LOG"},
         3,
         "\n  FAULT: " + offset +
             "/CH480000.LOG, scans 7 to 11, CH45: mean code 3595.40, +11.40 off the level 3584, beyond the "
             "tolerance \xC2\xB1"
             "3 codes (limit channels.45.ranges.\"\xC2\xB1"
             "10V\".level_codes)",
         ""},
        // The plan scans at +-10V, and the record of this run names no such scans: the level there
        // is a check the plan makes possible, so a pass needs it.
        {"levels on a range no record names",
         {"--limits", ranges + "/jig.toml", "--run-record", one + "/RUN-HIST0000-CH480000.json", one + "/HIST0000.LOG",
          one + "/CH480000.LOG"},
         4,
         "not judged: CH45 on \xC2\xB1"
         "10V: no run record names scans at this range (a scan log alone holds no range)\n",
         ""},
        {"a record given that is none",
         {"--run-record", one + "/jig.toml", one + "/CH480000.LOG"},
         1,
         "",
         "quelnix-report: " + one + "/jig.toml: not a run record: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing_support::ProgramRun run = report(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err << run.out.substr(0, 2000);
        EXPECT_NE(run.out.find(c.outHolds), std::string::npos) << run.out.substr(0, 2000);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }

    // The JSON says the same: the run, its steps with their rows, the station.
    const testing_support::ProgramRun json = report({"--json", "-", one + "/HIST0000.LOG", one + "/CH480000.LOG"});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    std::ofstream(directory.path() + "/report.json") << json.out;
    EXPECT_EQ(report_fixtures::schemaErrors(directory.path() + "/report.json"), "");
    EXPECT_EQ(document["station"], "jig\\x092");
    ASSERT_EQ(document["bench_runs"].size(), 1u);
    const nlohmann::json& run = document["bench_runs"][0];
    EXPECT_EQ(run["card"], "SN-1");
    EXPECT_EQ(run["end"], "complete");
    EXPECT_EQ(run["steps"][1]["first_row"], 1);
    EXPECT_EQ(run["steps"][1]["last_row"], 12);
    EXPECT_EQ(run["plan"]["sha256"], testing_support::runProgram({"sha256sum", one + "/jig.toml"}).out.substr(0, 64));
}

}  // namespace
