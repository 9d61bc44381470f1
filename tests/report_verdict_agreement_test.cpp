// The verdict is decided once, from its list of checks: for every crafted input, the outcome is the
// rule over the JSON's checks, and the text's first line, the exit status, the page's verdict, the
// JSON and the row kept in the database all say that outcome.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::TemporaryDirectory;

struct Case {
    std::string name;
    std::string hist;      // rows after the header; no histogram log when empty
    std::string scan;      // a whole 48-channel log, or nothing
    std::string limits;    // no limits file when empty
    std::string previous;  // rows of an earlier test's histogram log of the same card, or nothing
    int status;
};

std::ostream& operator<<(std::ostream& out, const Case& test) { return out << test.name; }

// The rule of the manual page, over the JSON's checks.
std::string ruleOver(const nlohmann::json& checks) {
    bool within = false, open = false;
    for (const nlohmann::json& check : checks) {
        if (check["outcome"] == "fault") return "fault";
        within = within || check["outcome"] == "within";
        open = open || (check["outcome"] == "not judged" && check["required"] == true);
    }
    return within && !open ? "pass" : "not judged";
}

int statusOf(const std::string& verdict) {
    return verdict == "pass" ? statusPass : verdict == "fault" ? statusFault : statusNotJudged;
}

void writeLogs(const Case& test, const std::string& histRows, std::filesystem::file_time_type at) {
    std::filesystem::remove("HIST0000.LOG");
    std::filesystem::remove("CH480000.LOG");
    if (!histRows.empty()) {
        writeFile("HIST0000.LOG", histHeader() + histRows);
        std::filesystem::last_write_time("HIST0000.LOG", at);
    }
    if (!test.scan.empty()) {
        writeFile("CH480000.LOG", test.scan);
        std::filesystem::last_write_time("CH480000.LOG", at);
    }
}

std::string logArguments(const Case& test) {
    return std::string(test.hist.empty() && test.previous.empty() ? "" : " HIST0000.LOG") +
           (test.scan.empty() ? "" : " CH480000.LOG");
}

class ReportVerdictAgreement : public testing::TestWithParam<Case> {};

TEST_P(ReportVerdictAgreement, EveryOutputAndTheStoredRowSayTheRuleOverTheChecks) {
    const Case& test = GetParam();
    TemporaryDirectory directory;
    const std::string limits = test.limits.empty() ? "" : " --limits jig.toml";
    if (!test.limits.empty()) writeFile("jig.toml", test.limits);
    const std::string record = " --record tests.sqlite --card SN1";
    if (!test.previous.empty()) {
        // The card's earlier test, so that the history is compared with it.
        writeLogs(test, test.previous, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        const ReportRun earlier = runReport(record + limits + logArguments(test));
        ASSERT_NE(earlier.status, 1) << earlier.err;
        ASSERT_NE(earlier.status, 5) << earlier.err;
    }
    writeLogs(test, test.hist, std::filesystem::file_time_type::clock::now());

    const ReportRun run = runReport("--json r.json -o r.html" + record + limits + logArguments(test));
    EXPECT_EQ(run.status, test.status) << run.err;
    const nlohmann::json document = nlohmann::json::parse(readFile("r.json"));
    const std::string verdict = document["verdict"];
    EXPECT_EQ(verdict, ruleOver(document["checks"])) << document["checks"].dump(1);
    EXPECT_EQ(run.status, statusOf(verdict));
    std::size_t faults = 0, judged = 0, notJudged = 0;
    for (const nlohmann::json& check : document["checks"]) {
        faults += check["outcome"] == "fault";
        judged += check["outcome"] != "not judged";
        notJudged += check["outcome"] == "not judged";
    }
    EXPECT_EQ(document["faults"].size(), faults);
    EXPECT_EQ(document["not_judged"].size(), notJudged);
    EXPECT_EQ(document["checks_judged"], judged);
    EXPECT_EQ(schemaErrors("r.json"), "");

    EXPECT_NE(readFile("r.html").find("<h2>Verdict: " + verdict + "</h2>"), std::string::npos);
    // The text on its own, as a jig's script reads it: the same logs, judged again to the same end.
    const ReportRun text = runReport(limits.empty() ? logArguments(test) : limits + logArguments(test));
    EXPECT_EQ(splitLines(text.out).at(0), "verdict: " + verdict);
    EXPECT_EQ(text.status, run.status);

    // The row of this test, read by another program than the report.
    const testing_support::ProgramRun stored =
        runProgram({"python3", "-c",
                    "import sqlite3, sys\n"
                    "row = sqlite3.connect(sys.argv[1]).execute('SELECT verdict, checks_judged FROM quelnix_tests "
                    "WHERE card = ? ORDER BY tested_unix DESC LIMIT 1', ('SN1',)).fetchone()\n"
                    "print(row[0] + '|' + str(row[1]))\n",
                    "tests.sqlite"});
    EXPECT_EQ(stored.out, verdict + "|" + std::to_string(judged) + "\n") << stored.err;
}

std::vector<Case> cases() {
    const std::string quiet = scanLog(quietScans(100));
    // Every channel below mid-scale, so that data bit 11 could never toggle.
    std::vector<Scan> low = quietScans(100);
    for (Scan& scan : low)
        for (unsigned& code : scan) code /= 2;
    // Bit 2 always 0 on every channel of noise over the whole scale.
    std::vector<Scan> stuck = noisyScans(200, 1);
    for (Scan& scan : stuck)
        for (unsigned& code : scan) code &= ~4u;
    const std::string similarPass =
        passRow(2, plusMinus + "5V", {{1998, 101}, {1999, 200}, {2000, 399}, {2001, 200}, {2002, 101}});
    return {
        {"clean_card_without_limits_passes", cleanPass(), quiet, "", "", statusPass},
        // A history limit judged within does not stand in for a requirement never met.
        {"history_limit_within_beside_an_unmet_requirement_is_not_judged", similarPass, quiet,
         jigLimits + "[requirements.channels.5.\"+-5V\"]\nmoving_passes = 200\n[history]\nmax_noise_growth = 1.5\n",
         cleanPass(), statusNotJudged},
        // A level in codes on one range that nothing judged, beside checks within.
        {"level_on_a_range_left_unjudged_is_not_judged", cleanPass(), "",
         "[channels.0.ranges.\"+-5V\"]\nlevel_codes = 2048\ntolerance_codes = 3\n", "", statusNotJudged},
        {"data_bit_that_could_never_toggle_is_not_judged", cleanPass(), scanLog(low), "", "", statusNotJudged},
        {"stuck_bit_is_a_fault", cleanPass(), scanLog(stuck), "", "", statusFault},
        {"one_requirement_short_is_not_judged", cleanPass(), quiet, jigLimits + "[requirements]\nscans = 101\n", "",
         statusNotJudged},
        {"requirement_exactly_met_passes", cleanPass(), quiet, jigLimits + "[requirements]\nscans = 100\n", "",
         statusPass},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReportVerdictAgreement, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
