// quelnix-report end to end: the figures and judgements of crafted and generated logs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <ostream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "analyse/analysis.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

TEST(ReportAnalysis, StatisticsOfKnownPassRows) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        unsigned channel;
        std::string range;
        std::vector<std::pair<unsigned, unsigned>> counts;
        // pass, line, channel, range, mean, SD, SD volts (number, unit), p-p, noise-free bits,
        // empty codes, missing codes, offset, offset volts (number, unit), input as the text
        // report shows them
        std::vector<std::string> row;
    };
    std::vector<Case> cases = {
        {"bipolar, a gap inside the span",
         5,
         plusMinus + "5V",
         {{2046, 100}, {2047, 300}, {2048, 400}, {2050, 201}},
         {"1", "2", "5", plusMinusUtf8 + "5V", "2047.90", "1.22", "2.98", "mV", "4", "10.00", "1", "1", "-0.10", "-239",
          "\xC2\xB5V", "steady"}},
        {"unipolar, one code only: 12 noise-free bits, no offset",
         47,
         "0-10V",
         {{1000, 1001}},
         {"2", "3", "47", "0-10V", "1000.00", "0.00", "0", "V", "0", "12.00", "0", "0", "-", "-", "steady"}},
        {"narrowest bipolar range, both ends of the scale: no steady input, and nothing to judge on",
         0,
         plusMinus + "0.625V",
         {{0, 500}, {4095, 501}},
         {"3", "4", "0", plusMinusUtf8 + "0.625V", "2049.55", "2047.50", "625", "mV", "4095", "0.00", "4094", "-",
          "+1.55", "+472", "\xC2\xB5V", "moving"}},
    };
    // Every range, the same counts about code 2056: the range's LSB shows in the SD in volts, and
    // a bipolar range's offset from mid-scale (+8 codes) in volts.
    struct Range {
        std::string logText, shown, sdVolts, sdUnit, offset, offsetVolts, offsetUnit;
    };
    const std::vector<Range> ranges = {
        {plusMinus + "5V", plusMinusUtf8 + "5V", "2.44", "mV", "+8.00", "+19.5", "mV"},
        {"0-10V", "0-10V", "2.44", "mV", "-", "-", ""},
        {plusMinus + "2.5V", plusMinusUtf8 + "2.5V", "1.22", "mV", "+8.00", "+9.77", "mV"},
        {"0-5V", "0-5V", "1.22", "mV", "-", "-", ""},
        {plusMinus + "1.25V", plusMinusUtf8 + "1.25V", "610", "\xC2\xB5V", "+8.00", "+4.88", "mV"},
        {"0-2.5V", "0-2.5V", "610", "\xC2\xB5V", "-", "-", ""},
        {plusMinus + "0.625V", plusMinusUtf8 + "0.625V", "305", "\xC2\xB5V", "+8.00", "+2.44", "mV"},
        {"0-1.25V", "0-1.25V", "305", "\xC2\xB5V", "-", "-", ""},
        {plusMinus + "10V", plusMinusUtf8 + "10V", "4.88", "mV", "+8.00", "+39.1", "mV"},
    };
    for (const Range& range : ranges) {
        const std::string pass = std::to_string(cases.size() + 1), line = std::to_string(cases.size() + 2);
        Case row{"every range",
                 9,
                 range.logText,
                 {{2055, 500}, {2056, 1}, {2057, 500}},
                 {pass, line, "9", range.shown, "2056.00", "1.00", range.sdVolts, range.sdUnit, "2", "11.00", "0", "0",
                  range.offset, range.offsetVolts}};
        if (!range.offsetUnit.empty()) row.row.push_back(range.offsetUnit);
        row.row.push_back("steady");
        cases.push_back(row);
    }
    std::string log = histHeader();
    for (const Case& test : cases) log += passRow(test.channel, test.range, test.counts);
    writeFile("HIST0000.LOG", log);

    const ReportRun run = runReport("HIST0000.LOG");
    ASSERT_EQ(run.status, statusFault) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(reportBody(run.out).find("HIST0000.LOG: histogram log, 12 passes of 1001 samples"), std::string::npos);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name + (" " + test.range));
        EXPECT_EQ(rowStartingWith(run.out, {test.row[0], test.row[1]}), test.row) << run.out;
    }
    EXPECT_EQ(run.out.find("\xF1"), std::string::npos) << "the report speaks UTF-8 only";
}

TEST(ReportAnalysis, ListsEmptyCodesInsideTheSpanOnly) {
    TemporaryDirectory directory;
    // Codes 2040 to 2050 with 2042 and 2044 to 2046 absent; nothing outside the span is empty.
    // Flat, so no steady input, and one pass is too few to judge its empty codes on.
    std::vector<std::pair<unsigned, unsigned>> counts;
    unsigned total = 0;
    for (unsigned code = 2040; code <= 2050; ++code) {
        if (code == 2042 || (code >= 2044 && code <= 2046)) continue;
        counts.emplace_back(code, 100);
        total += 100;
    }
    counts.back().second += 1001 - total;
    writeFile("HIST0001.LOG", histHeader() + passRow(3, "0-5V", {{7, 1001}}) + passRow(3, "0-5V", counts));

    // Not judged: the one moving pass is too few for its code density, which a pass needs.
    const ReportRun run = runReport("HIST0001.LOG");
    ASSERT_EQ(run.status, 4) << run.err;
    const std::vector<std::string> row = rowStartingWith(run.out, {"2", "3"});
    ASSERT_GT(row.size(), 10u) << run.out;
    EXPECT_EQ(row[10], "4") << "empty codes of pass 2";
    EXPECT_EQ(row[11], "-") << "missing codes of pass 2, not judged";
    EXPECT_NE(run.out.find("  passes with empty codes and none missing: 1 of a moving input (not judged)\n"),
              std::string::npos)
        << run.out;
}

struct Figure {
    unsigned code;
    double dnl, inl;  // LSB, as listed among the worst codes
};

struct PassesCase {
    const char* name;
    std::string rows;
    // Empty codes ("many": over 100), missing codes and input of the first pass.
    std::vector<std::string> firstRow;
    std::vector<std::string> lines;  // whole lines of the report
    std::string density;             // the code-density block to look at, if any
    std::string model;               // the start of its model line
    std::vector<Figure> worst;       // codes among its worst, within 0.05 LSB
    bool withinBound;                // every DNL and INL inside the bounds the report states
    // Then the sine's amplitude 300 and offset 2048.3 codes are found within this: passes that
    // see uneven shares of its levels tilt and shift the best line through them.
    double sineTolerance;
};

void PrintTo(const PassesCase& c, std::ostream* out) { *out << c.name; }

std::vector<PassesCase> craftedPassCases() {
    const Counts bell = bellWithMissingCode();
    // Three flat passes over codes 1000 to 1499, two samples each and one more on 1250: 997
    // samples inside the end codes per pass, where 498 codes need 16 each, 7968 in all: 8 passes.
    std::vector<unsigned> flat;
    for (int pass = 0; pass < 3; ++pass) {
        for (unsigned code = 1000; code < 1500; ++code) flat.insert(flat.end(), {code, code});
        flat.push_back(1250);
    }

    return {
        {"steady bell with its middle code missing and a tail code empty",
         passRow(2, plusMinus + "5V", bell),
         {"2", "1", "steady"},
         {"    pass 1 (line 2): 2000, 2007; significant, so missing: 2000"},
         "",
         "",
         {},
         false,
         0},
        {"wide sine pass: many empty codes, none missing",
         passRows(9, plusMinus + "10V", sineSamples(1001, 2048, 410, 1)),
         {"many", "-", "moving"},
         {},
         "CH09 " + plusMinusUtf8 + "10V",
         "  too few samples for the code-density test",
         {},
         false,
         0},
        {"ramp passes through a converter with a missing and a wide code",
         passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)),
         {"0", "0", "moving"},
         {"  missing codes: 1110",
          "    pass 5 (line 6): 1110; moving input, judged on the code density of CH03 0-10V: missing: 1110"},
         "CH03 0-10V",
         "  model: ramp (flat)",
         // INL -1 on the transitions 1111 to 1210 and 0 on the others of 1001 to 1299, less their
         // best straight line.
         {{1110, -1, -0.68}, {1210, 1, 0.36}},
         false,
         0},
        {"sine passes from an ideal converter",
         passRows(5, plusMinus + "5V", sineSamples(20 * 1001, 2048.3, 300, 2)),
         {"many", "0", "moving"},
         {"  missing codes: none"},
         "CH05 " + plusMinusUtf8 + "5V",
         "  model: sine of amplitude ",
         {},
         true,
         3},
        {"noisy sine passes from an ideal converter, each 0.75 of a period from a random phase",
         passRows(5, plusMinus + "5V", sinePassSamples(40, 3.003, 4, 2048.3, 300, 0.7, 3)),
         {"many", "0", "moving"},
         {"  missing codes: none"},
         "CH05 " + plusMinusUtf8 + "5V",
         "  model: sine of amplitude ",
         {},
         true,
         40},
        {"too few passes",
         passRows(12, "0-5V", flat),
         {"0", "-", "moving"},
         {"  too few samples for the code-density test (16 per code on average): needs 5 more passes"},
         "CH12 0-5V",
         "",
         {},
         false,
         0},
    };
}

class ReportAnalysisOfCraftedPasses : public testing::TestWithParam<PassesCase> {};

TEST_P(ReportAnalysisOfCraftedPasses, JudgesEmptyCodesAndCodeDensity) {
    TemporaryDirectory directory;
    const PassesCase& test = GetParam();
    writeFile("HIST0006.LOG", histHeader() + test.rows);
    const ReportRun run = runReport("HIST0006.LOG");
    ASSERT_NE(run.status, 1) << run.err;
    const std::vector<std::string> row = rowStartingWith(run.out, {"1", "2"});
    ASSERT_GE(row.size(), 15u) << run.out;
    if (test.firstRow[0] == "many") {
        EXPECT_GT(std::stoi(row[10]), 100) << "empty codes";
    } else {
        EXPECT_EQ(row[10], test.firstRow[0]) << "empty codes";
    }
    EXPECT_EQ(row[11], test.firstRow[1]) << "missing codes";
    EXPECT_EQ(row.back(), test.firstRow[2]);
    const std::vector<std::string> lines = splitLines(run.out);
    for (const std::string& line : test.lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.out;
    if (test.density.empty()) {
        EXPECT_EQ(run.out.find("Code density of "), std::string::npos) << "a steady pass adds to no density";
        return;
    }
    const std::vector<std::string> block = densityBlock(run.out, test.density);
    ASSERT_GE(block.size(), 2u) << run.out;
    EXPECT_EQ(block[1].rfind(test.model, 0), 0u) << block[1];
    for (const Figure& figure : test.worst) {
        const std::string label = "    code " + std::to_string(figure.code) + ": DNL ";
        const auto line = std::find_if(block.begin(), block.end(),
                                       [&](const std::string& text) { return text.rfind(label, 0) == 0; });
        ASSERT_NE(line, block.end()) << figure.code << " is not among the worst codes\n" << run.out;
        EXPECT_NEAR(numberAfter({*line}, label), figure.dnl, 0.05) << *line;
        EXPECT_NEAR(numberAfter({*line}, ", INL "), figure.inl, 0.05) << *line;
    }
    if (test.withinBound) {
        const double bound = numberAfter(block, "by no more than \xC2\xB1");
        EXPECT_GT(bound, 0.3);
        EXPECT_LT(bound, 2.5)
            << "passes that cover a sine unevenly fit it at a chi-square of 3.4 per code, all of it allowed";
        EXPECT_LE(std::fabs(numberAfter(block, "DNL: max ")), bound) << run.out;
        EXPECT_LE(std::fabs(numberAfter(block, ", min ")), bound) << run.out;
        const auto inl = std::find_if(block.begin(), block.end(), [](const std::string& line) {
            return line.find("max |INL| ") != std::string::npos;
        });
        ASSERT_NE(inl, block.end()) << run.out;
        EXPECT_LE(numberAfter({*inl}, "max |INL| "), numberAfter({*inl}, "by no more than \xC2\xB1")) << *inl;
        EXPECT_NEAR(numberAfter(block, "sine of amplitude "), 300, test.sineTolerance);
        EXPECT_NEAR(numberAfter(block, "codes about code "), 2048.3, test.sineTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportAnalysisOfCraftedPasses, testing::ValuesIn(craftedPassCases()),
                         testing_support::CaseNamed());

// The second card of the sample logs, as docs/report.md shows it: a bench session of a ramp through a
// faulty converter, a sine on two ranges, and a scan with a range change halfway.
TEST(ReportAnalysis, SampleConverterCardShowsItsFaultsAndNoFalseOnes) {
    TemporaryDirectory directory;
    const testing_support::ProgramRun made = testing_support::runProgram(
        {"python3", QUELNIX_SOURCE_DIR "/tools/make_sample_logs.py", ".", "--scans", "2000"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const ReportRun run = runReport("HIST0001.LOG CH480001.LOG");
    ASSERT_EQ(run.status, statusFault) << run.err;

    const std::vector<std::string> ramp = densityBlock(run.out, "CH03 0-10V");
    ASSERT_GE(ramp.size(), 2u) << run.out;
    EXPECT_EQ(ramp[1].rfind("  model: ramp", 0), 0u);
    EXPECT_NE(std::find(ramp.begin(), ramp.end(), "  missing codes: 850"), ramp.end()) << run.out;
    EXPECT_NEAR(numberAfter(ramp, "    code 850: DNL "), -1, 0.01);
    EXPECT_NEAR(numberAfter(ramp, "    code 950: DNL "), 1, 0.5) << "twice as wide, within its Poisson spread";

    const std::vector<std::string> sine = densityBlock(run.out, "CH05 " + plusMinusUtf8 + "5V");
    ASSERT_GE(sine.size(), 2u) << run.out;
    EXPECT_EQ(sine[1].rfind("  model: sine", 0), 0u);
    EXPECT_NE(std::find(sine.begin(), sine.end(), "  missing codes: none"), sine.end()) << run.out;
    EXPECT_NE(run.out.find("needs 11 more passes"), std::string::npos) << "CH05 at +-10V";
    // Every sine pass leaves hundreds of codes empty, and none of them is called missing.
    unsigned sinePasses = 0;
    for (const std::string& line : splitLines(run.out)) {
        const std::vector<std::string> row = splitWords(line);
        if (row.size() < 15 || row[2] != "5") continue;
        ++sinePasses;
        EXPECT_GT(std::stoi(row[10]), 100) << line;
        EXPECT_TRUE(row[11] == "0" || row[11] == "-") << line;
    }
    EXPECT_EQ(sinePasses, 33u);

    EXPECT_NE(run.out.find("  between scans 1000 and 1001, 46 of 48 channels changed level: a range change?\n"),
              std::string::npos)
        << run.out;
    // CH11 sits at 1102 on +-5V and 1575 on +-10V: its drift over the whole log would be +473.
    const std::size_t second = run.out.find("  Segment 2: scans 1001 to 2000\n");
    ASSERT_NE(second, std::string::npos) << run.out;
    for (const std::string& table : {run.out.substr(0, second), run.out.substr(second)}) {
        const std::vector<std::string> row = rowStartingWith(table, {"CH11"});
        ASSERT_EQ(row.size(), 7u) << table;
        EXPECT_LT(std::fabs(std::stod(row[6])), 1) << "drift within a segment";
    }
}

// Means, SDs, extremes and drift of every channel against a plain computation, for scan counts
// around the sizes where the summary changes its bucket size and across several read buffers.
// The channel table in `table` against a plain computation over scans first to end - 1.
void expectChannelFigures(const std::string& table, const std::vector<Scan>& scans, std::size_t first,
                          std::size_t end) {
    const std::size_t count = end - first;
    const std::size_t tenth = count / 10;
    for (std::size_t channel = 0; channel < 48; ++channel) {
        double sum = 0, firstTenth = 0, lastTenth = 0;
        unsigned low = 4095, high = 0;
        for (std::size_t i = first; i < end; ++i) {
            const unsigned code = scans[i][channel];
            sum += code;
            low = std::min(low, code);
            high = std::max(high, code);
            if (i < first + tenth) firstTenth += code;
            if (i >= end - tenth) lastTenth += code;
        }
        const double mean = sum / static_cast<double>(count);
        double squares = 0;
        for (std::size_t i = first; i < end; ++i) squares += (scans[i][channel] - mean) * (scans[i][channel] - mean);
        char name[8];
        std::snprintf(name, sizeof name, "CH%02zu", channel);
        const std::vector<std::string> row = rowStartingWith(table, {name});
        ASSERT_EQ(row.size(), 7u) << table;
        SCOPED_TRACE(name);
        EXPECT_NEAR(std::stod(row[1]), mean, 0.006);
        EXPECT_NEAR(std::stod(row[2]), std::sqrt(squares / static_cast<double>(count)), 0.006);
        EXPECT_EQ(row[3], std::to_string(low));
        EXPECT_EQ(row[4], std::to_string(high));
        EXPECT_EQ(row[5], std::to_string(high - low));
        if (tenth == 0) {
            EXPECT_EQ(row[6], "-");
        } else {
            EXPECT_NEAR(std::stod(row[6]), (lastTenth - firstTenth) / static_cast<double>(tenth), 0.006);
        }
    }
}

TEST(ReportAnalysis, ScanLogFiguresAndDriftAreExact) {
    TemporaryDirectory directory;
    for (const std::size_t count : {9u, 10u, 1024u, 1025u, 5003u, 20011u}) {
        SCOPED_TRACE("scans: " + std::to_string(count));
        const std::size_t tenth = count / 10;
        std::vector<Scan> scans = noisyScans(count, static_cast<unsigned>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // A step at each edge of the tenths: one scan too many or too few moves the drift.
            scans[i][0] = i < tenth ? 100 : i >= count - tenth ? 300 : 200;
            scans[i][1] = i % 2 ? 2049 : 2047;
            scans[i][2] = static_cast<unsigned>(i / 5 % 4096);
            scans[i][3] = 1000 + static_cast<unsigned>(i % 7);
        }
        writeFile("CH480001.LOG", scanLog(scans));
        const ReportRun run = runReport("CH480001.LOG");
        ASSERT_NE(run.status, 1) << run.err;
        EXPECT_NE(reportBody(run.out).find("CH480001.LOG: 48-channel log, " + std::to_string(count) + " scans"),
                  std::string::npos);

        expectChannelFigures(run.out, scans, 0, count);
    }
}

struct SplitCase {
    const char* name;
    std::vector<Scan> scans;
    std::vector<std::string> changes;                           // the lines that name them
    std::vector<std::pair<std::size_t, std::size_t>> segments;  // scans first to end - 1, from 0
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

std::vector<SplitCase> splitCases() {
    std::vector<Scan> oneChannelJumps = benchScans(300, {});
    for (std::size_t i = 150; i < oneChannelJumps.size(); ++i) oneChannelJumps[i][10] += 500;
    // 2500 scans fill buckets of 4: the changes fall inside buckets, whose edges are read again.
    return {
        {"no jump", benchScans(300, {}), {}, {}},
        {"one range change",
         benchScans(2500, {1337}),
         {"  between scans 1337 and 1338, 46 of 48 channels changed level: a range change?"},
         {{0, 1337}, {1337, 2500}}},
        {"two range changes",
         benchScans(2500, {702, 1901}),
         {"  between scans 702 and 703, 46 of 48 channels changed level: a range change?",
          "  between scans 1901 and 1902, 46 of 48 channels changed level: a range change?"},
         {{0, 702}, {702, 1901}, {1901, 2500}}},
        {"a single channel jumps: no range change", oneChannelJumps, {}, {}},
    };
}

class ReportAnalysisScanLogSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(ReportAnalysisScanLogSplit, SplitsWhereMostChannelsChangeLevel) {
    TemporaryDirectory directory;
    const SplitCase& test = GetParam();
    writeFile("CH480007.LOG", scanLog(test.scans));
    const ReportRun run = runReport("CH480007.LOG");
    ASSERT_EQ(run.status, statusNotJudged)
        << "CH07 at code 0 in every scan is over range: not judged, not a fault" << run.err;
    std::vector<std::string> changes;
    for (const std::string& line : splitLines(run.out))
        if (line.rfind("  between scans ", 0) == 0) changes.push_back(line);
    EXPECT_EQ(changes, test.changes) << run.out;
    if (test.segments.empty()) {
        EXPECT_EQ(run.out.find("  Segment "), std::string::npos) << run.out;
        expectChannelFigures(run.out, test.scans, 0, test.scans.size());
        return;
    }
    for (std::size_t i = 0; i < test.segments.size(); ++i) {
        const auto [first, end] = test.segments[i];
        const std::string heading = "  Segment " + std::to_string(i + 1) + ": scans " + std::to_string(first + 1) +
                                    " to " + std::to_string(end) + "\n";
        const std::size_t at = run.out.find(heading);
        ASSERT_NE(at, std::string::npos) << heading << run.out;
        const std::size_t next = run.out.find("  Segment ", at + heading.size());
        SCOPED_TRACE(heading);
        expectChannelFigures(run.out.substr(at, next == std::string::npos ? next : next - at), test.scans, first, end);
    }
    EXPECT_EQ(run.out.find("  Segment " + std::to_string(test.segments.size() + 1) + ":"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportAnalysisScanLogSplit, testing::ValuesIn(splitCases()),
                         testing_support::CaseNamed());

// The search for range changes keeps only the ScanLog::maxLargeSteps steps that moved the most
// channels at once. A log with more such steps than that says so in each output, and what it means.
TEST(ReportAnalysis, SaysWhenTheStepsKeptForRangeChangesAreFull) {
    TemporaryDirectory directory;
    // Every channel changes level every 4 scans, and at no other step.
    const auto alternatingLevels = [](std::size_t changes) {
        std::vector<Scan> scans(4 * (changes + 1));
        for (std::size_t i = 0; i < scans.size(); ++i)
            for (std::size_t channel = 0; channel < 48; ++channel)
                scans[i][channel] = static_cast<unsigned>((i / 4 % 2 ? 2000 : 1000) + 10 * channel);
        return scans;
    };
    const std::string fullNote =
        "CH480008.LOG: 1025 steps moved several channels at once, more than the 1024 that the search for range "
        "changes keeps: only the 1024 that moved the most channels were searched, so a range change among the "
        "other 1 is not split out, and the figures and drift of its segment span it";
    for (const std::size_t changes : {std::size_t{1024}, std::size_t{1025}}) {
        SCOPED_TRACE(changes);
        writeFile("CH480008.LOG", scanLog(alternatingLevels(changes)));
        report::Log log;
        report::Problem problem;
        ASSERT_TRUE(report::readAndAnalyseLog("CH480008.LOG", log, problem)) << problem.reason;
        const auto& read = std::get<report::ScanLog>(log);
        EXPECT_EQ(read.severalChannelSteps, changes);
        EXPECT_EQ(read.largeStepsKept, 1024u);
        EXPECT_EQ(read.largeStepsFull(), changes > 1024);

        const ReportRun text = runReport("CH480008.LOG");
        const ReportRun html = runReport("-o page.html CH480008.LOG");
        // Every code is a multiple of 10: bit 0 never toggles, the one fault.
        ASSERT_EQ(text.status, 3) << text.err;
        ASSERT_EQ(html.status, 3) << html.err;
        const std::vector<std::string> lines = splitLines(text.out);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("  between scans ", 0) == 0; }),
                  1024);
        const std::string page = readFile("page.html");
        if (changes == 1024) {
            EXPECT_EQ(text.out.find("steps moved several channels"), std::string::npos);
            EXPECT_EQ(page.find("steps moved several channels"), std::string::npos);
        } else {
            // Right under the log's title line, after the verdict block.
            const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.rfind("CH480008.LOG (", 0) == 0;
            });
            ASSERT_TRUE(title != lines.end() && title + 1 != lines.end()) << text.out;
            EXPECT_EQ(*(title + 1), "  " + fullNote);
            EXPECT_NE(page.find("<li class=\"warning\">" + fullNote + "</li>"), std::string::npos);
        }
    }
}

// The section of log `index` on a page, with its number taken out.
std::string logSection(const std::string& page, std::size_t index) {
    const std::string opening = "<section class=\"log\" id=\"log" + std::to_string(index) + "\">";
    const std::size_t at = page.find(opening);
    if (at == std::string::npos) return "no section " + std::to_string(index);
    return page.substr(at + opening.size(), page.find("</section>", at) - at - opening.size());
}

// The text report's section of the log `name`: from its title line to the blank line after it.
std::string textSection(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("\n" + name + " (");
    if (at == std::string::npos) return "no section " + name;
    const std::size_t end = text.find("\n\n", at + 1);
    return text.substr(at + 1, (end == std::string::npos ? text.size() - 1 : end) - at - 1);
}

// A page's section of its log `index` (from 1), its anchors ("log2-s1-ch00") without the index.
std::string pageSection(const std::string& page, std::size_t index) {
    std::string section = logSection(page, index);
    const std::string numbered = "\"log" + std::to_string(index) + "-";
    for (std::size_t at = section.find(numbered); at != std::string::npos; at = section.find(numbered, at))
        section.replace(at, numbered.size(), "\"log-");
    return section;
}

// A log's figures, segments and plots do not depend on the logs read before it: one run over
// many logs says of each what a run over it alone says.
TEST(ReportAnalysis, ManyLogsGiveTheFiguresOfEachAlone) {
    TemporaryDirectory directory;
    // Logs over several bucket merges, with and without range changes, a big one before small
    // ones (the line buffer goes from one to the next), and one as long as the first again (a
    // copy of its bytes would be read once).
    const std::vector<std::pair<std::string, std::vector<Scan>>> logs = {
        {"CH480000.LOG", benchScans(20011, {6000, 14001})}, {"CH480001.LOG", benchScans(9, {})},
        {"CH480002.LOG", benchScans(2500, {1337})},         {"CH480003.LOG", benchScans(1025, {})},
        {"CH480004.LOG", benchScans(20011, {7000, 15001})}, {"CH480005.LOG", noisyScans(700, 5)},
    };
    // Every bench log has CH07 grounded, a channel that never changes: each report's verdict is a
    // fault, but for the noise alone (the verdicts are not what this compares).
    const auto written = [](int status) { return status == 0 || status == 3 || status == 4; };
    std::string names;
    std::vector<std::string> texts, pages;
    for (const auto& [name, scans] : logs) {
        writeFile(name, scanLog(scans));
        names += " " + name;
        const ReportRun run = runReport(name);
        ASSERT_TRUE(written(run.status)) << run.err;
        texts.push_back(run.out);
        ASSERT_TRUE(written(runReport("-o alone.html " + name).status));
        pages.push_back(readFile("alone.html"));
    }
    const ReportRun together = runReport(names);
    ASSERT_TRUE(written(together.status)) << together.err;
    ASSERT_TRUE(written(runReport("-o together.html" + names).status));
    const std::string page = readFile("together.html");
    for (std::size_t i = 0; i < logs.size(); ++i) {
        SCOPED_TRACE(logs[i].first);
        EXPECT_EQ(textSection(together.out, logs[i].first), textSection(texts[i], logs[i].first));
        EXPECT_EQ(pageSection(page, i + 1), pageSection(pages[i], 1));
    }
}

}  // namespace
