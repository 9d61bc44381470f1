// A lab's view of a batch from the records: quelnix-report yield over a small batch of crafted
// tests kept in SQLite and in the throwaway PostgreSQL cluster, its counts and a capability
// against a hand computation from the stored figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/text.hpp"
#include "support/in_utc.hpp"
#include "support/record_databases.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;

constexpr const char* noiseLimits = "[ranges.\"+-5V\"]\nmax_noise_codes = 1.5\n";

// Five cards, six tests, judged against one noise limit on CH02 ±5V: A and B pass at once; C's
// first test is too noisy and its retest passes; D is too noisy and misses code 2000; E's only
// pass is on another range, so its noise limit is not judged.
void writeBatch(const std::function<ReportRun(const std::string&)>& record) {
    writeFile("limits.toml", noiseLimits);
    const std::string range = plusMinus + "5V";
    writeTest("a", passRow(2, range, normalCounts(2000.3, 1.0)), steadyScans(200, 1), january);
    writeTest("b", passRow(2, range, normalCounts(2000.3, 1.1)), steadyScans(200, 1), january + 3600);
    writeTest("c1", passRow(2, range, normalCounts(2000.3, 2.0)), steadyScans(200, 1), january + 7200);
    writeTest("c2", passRow(2, range, normalCounts(2000.3, 0.9)), steadyScans(200, 1), february);
    writeTest("d", passRow(2, range, bellWithMissingCode()), steadyScans(200, 1), february + 3600);
    writeTest("e", passRow(2, "0-10V", normalCounts(2000.3, 1.0)), steadyScans(200, 1), february + 7200);
    const std::pair<const char*, const char*> tests[] = {{"A", "a"},  {"B", "b"}, {"C", "c1"},
                                                         {"C", "c2"}, {"D", "d"}, {"E", "e"}};
    for (const auto& [card, folder] : tests) {
        const ReportRun run = record(std::string("--limits limits.toml --card ") + card + " " + folder +
                                     "/HIST0000.LOG " + folder + "/CH480000.LOG");
        ASSERT_LE(run.status, 4) << run.err;
    }
}

class ReportYield : public RecordDatabaseTest {};

TEST_P(ReportYield, TheBatchsCountsFaultsAndCapability) {
    writeBatch([this](const std::string& arguments) { return record(arguments); });
    const ReportRun text = runReport("yield '" + database_ + "' --json yield.json");
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = splitLines(text.out);
    ASSERT_GE(lines.size(), 12u) << text.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 11),
              (std::vector<std::string>{"first-pass yield: 2 of 5 cards (40.0 %)", "final yield: 3 of 5 cards (60.0 %)",
                                        "retests: 1 of 6 tests (16.7 %)", "not judged: 1 of 6 tests (16.7 %)",
                                        "faults by check kind, most frequent first:", "       2  noise limit",
                                        "       1  missing codes", "faults by channel and range, most frequent first:",
                                        "       3  CH02 \xC2\xB1"
                                        "5V",
                                        "limited figures over each card's latest test:"}))
        << text.out;

    // Cpu by hand from the stored figures of each card's latest test: A, B, C's retest and D.
    const std::vector<std::string> figures = splitLines(query(
        "SELECT c.figure FROM quelnix_checks c JOIN quelnix_tests t ON t.test_key = c.test_key "
        "WHERE c.kind = 'noise limit' AND c.figure IS NOT NULL AND t.test_key IN (SELECT test_key FROM quelnix_tests u "
        "WHERE u.tested_unix = (SELECT max(tested_unix) FROM quelnix_tests v WHERE v.card = u.card)) ORDER BY c.figure"));
    ASSERT_EQ(figures.size(), 4u);
    double sum = 0, squares = 0;
    for (const std::string& figure : figures) sum += std::stod(figure);
    const double mean = sum / 4;
    for (const std::string& figure : figures) squares += (std::stod(figure) - mean) * (std::stod(figure) - mean);
    const double sd = std::sqrt(squares / 3), cpu = (1.5 - mean) / (3 * sd);
    const nlohmann::json yield = nlohmann::json::parse(readFile("yield.json"));
    ASSERT_EQ(yield["figures"].size(), 1u) << yield.dump(1);
    const nlohmann::json& noise = yield["figures"][0];
    EXPECT_EQ(noise["kind"], "noise limit");
    EXPECT_EQ(noise["channel"], 2);
    EXPECT_EQ(noise["cards"], 4);
    EXPECT_NEAR(noise["mean"].get<double>(), mean, 1e-9);
    EXPECT_NEAR(noise["sd"].get<double>(), sd, 1e-9);
    EXPECT_NEAR(noise["capability"].get<double>(), cpu, 1e-9);
    EXPECT_EQ(noise["capability_name"], "Cpu");
    EXPECT_NEAR(noise["margin"].get<double>(), 1.5 - std::stod(figures.back()), 1e-9);
    EXPECT_EQ(lines[11], report::format("  noise limit CH02 \xC2\xB1"
                                        "5V: 4 cards, mean %.4g, sd %.3g, %.4g to %.4g codes; "
                                        "limit 1.5, Cpu %.2f, margin %.4g codes",
                                        mean, sd, std::stod(figures.front()), std::stod(figures.back()), cpu,
                                        1.5 - std::stod(figures.back())));
    std::uint64_t histogram = 0;
    for (const auto& bin : noise["histogram"]["counts"]) histogram += bin.get<std::uint64_t>();
    EXPECT_EQ(histogram, 4u);

    // The page: self-contained, the Pareto chart's bars most frequent first, the figure's
    // histogram with its four cards and its limit, the database's name escaped.
    ASSERT_EQ(runReport("yield '" + database_ + "' -o yield.html").status, 0);
    const std::string page = readFile("yield.html");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    const std::size_t noiseBar = page.find("<title>noise limit: 2</title>"),
                      missingBar = page.find("<title>missing codes: 1</title>");
    EXPECT_NE(noiseBar, std::string::npos) << page;
    EXPECT_LT(noiseBar, missingBar);
    EXPECT_EQ(std::count(page.begin(), page.end(), '<') - std::count(page.begin(), page.end(), '>'), 0);
    EXPECT_NE(page.find("<line class=\"limit\""), std::string::npos);

    if (GetParam() == Backend::sqlite) {
        std::filesystem::copy_file(database_, "<b>&.sqlite");
        ASSERT_EQ(runReport("yield '<b>&.sqlite' -o marked.html").status, 0);
        const std::string marked = readFile("marked.html");
        EXPECT_NE(marked.find("<title>Yield of &lt;b&gt;&amp;.sqlite</title>"), std::string::npos);
        EXPECT_EQ(marked.find("<b>"), std::string::npos);
    }

    // Narrowed to January: A, B and C's first test.
    const ReportRun january = runReport("yield '" + database_ + "' --until 2026-01-31");
    ASSERT_EQ(january.status, 0) << january.err;
    const std::vector<std::string> narrowed = splitLines(january.out);
    EXPECT_EQ(
        std::vector<std::string>(narrowed.begin() + 1, narrowed.begin() + 3),
        (std::vector<std::string>{"first-pass yield: 2 of 3 cards (66.7 %)", "final yield: 2 of 3 cards (66.7 %)"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportYield, testing::Values(Backend::sqlite, Backend::postgresql), backendName);

// Six good cards whose CH02 sits a little apart from card to card, each tested once.
void writeGoodCards(const std::function<ReportRun(const std::string&)>& record) {
    for (int card = 0; card < 6; ++card) {
        const std::string folder = "good" + std::to_string(card);
        writeTest(folder, passRow(2, plusMinus + "5V", normalCounts(2000.1 + 0.1 * card, 0.9 + 0.04 * card)),
                  steadyScans(200, 1), january + 3600 * card);
        ASSERT_EQ(record("--card G" + std::to_string(card) + " " + folder + "/HIST0000.LOG " + folder + "/CH480000.LOG")
                      .status,
                  statusPass);
    }
}

class ReportLimitsFrom : public RecordDatabaseTest {};

// Limits derived from the batch pass the batch's own cards and fail a card whose CH02 is 10 codes
// off; a batch too small to set a limit is refused, saying how many it needs.
TEST_P(ReportLimitsFrom, PassTheBatchAndFailACardWithAnOffset) {
    writeGoodCards([this](const std::string& arguments) { return record(arguments); });
    const std::string cards = "--card G0 --card G1 --card G2 --card G3 --card G4 --card G5";
    const ReportRun derived = runReport("limits-from '" + database_ + "' " + cards + " -o derived.toml");
    ASSERT_EQ(derived.status, 0) << derived.err;
    const std::string limits = readFile("derived.toml");
    EXPECT_NE(limits.find("# from the tests in " + database_ + " of cards G0, G1, G2, G3, G4, G5 (6 cards).\n"),
              std::string::npos)
        << limits;
    EXPECT_NE(limits.find("every\n# limit 6 of those from the median"), std::string::npos) << limits;
    for (int card = 0; card < 6; ++card) {
        const std::string folder = "good" + std::to_string(card);
        const ReportRun good =
            runReport("--limits derived.toml " + folder + "/HIST0000.LOG " + folder + "/CH480000.LOG");
        EXPECT_EQ(good.status, statusPass) << folder << "\n" << good.out;
    }
    writeTest("offset", passRow(2, plusMinus + "5V", normalCounts(2010.3, 1.0)), steadyScans(200, 1), march);
    const ReportRun offset = runReport("--limits derived.toml offset/HIST0000.LOG offset/CH480000.LOG");
    EXPECT_EQ(offset.status, statusFault) << offset.out;
    const std::vector<std::string> flags = flagLines(offset.out);
    ASSERT_FALSE(flags.empty()) << offset.out;
    EXPECT_NE(flags[0].find("CH02"), std::string::npos) << flags[0];

    // The same batch as the cards that passed in January.
    const ReportRun span =
        runReport("limits-from '" + database_ + "' --since 2026-01-01 --until 2026-01-31 -o spanned.toml");
    ASSERT_EQ(span.status, 0) << span.err;
    const std::string spanned = readFile("spanned.toml");
    EXPECT_EQ(spanned.substr(spanned.find("\n[")), limits.substr(limits.find("\n[")));

    const ReportRun few = runReport("limits-from '" + database_ + "' --card G0 --card G1 --card G2 -o few.toml");
    EXPECT_EQ(few.status, 1);
    EXPECT_EQ(few.err,
              "quelnix-report: a batch of 3 cards is too small to set a limit: it needs at least 5 good cards\n");
    EXPECT_FALSE(std::filesystem::exists("few.toml"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportLimitsFrom, testing::Values(Backend::sqlite, Backend::postgresql),
                         backendName);

}  // namespace
