// The report's analyses of a 48-channel log, in memory: scans through the library's accumulator,
// figures, segments and the faults that show in the codes' bits out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analyse/scan_findings.hpp"
#include "analyse/scan_segments.hpp"
#include "read/scan_sums.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using report_fixtures::benchScans;
using report_fixtures::noisyScans;
using report_fixtures::Scan;

// The model that readAndAnalyseLog makes of these scans, fed to the accumulator in blocks as the reader's workers
// do. Under 1024 scans every bucket holds one scan, so no sum ever needs the file.
report::ScanLog accumulate(const std::vector<Scan>& scans) {
    constexpr std::size_t blockRows = 512;
    report::ScanAccumulator accumulator;
    std::vector<report::Scan> codes(scans.size());
    std::vector<std::uint64_t> offsets(scans.size()), lines(scans.size());
    for (std::size_t i = 0; i < scans.size(); ++i) {
        for (std::size_t channel = 0; channel < codes[i].size(); ++channel)
            codes[i][channel] = static_cast<std::uint16_t>(scans[i][channel]);
        offsets[i] = 241 * (i + 1);
        lines[i] = i + 2;
    }
    for (std::size_t first = 0; first < scans.size(); first += blockRows) {
        const std::size_t rows = std::min(blockRows, scans.size() - first);
        report::BlockSummary summary;
        report::summariseBlock(&codes[first], rows, first, summary);
        accumulator.addBlock(&codes[first], &offsets[first], &lines[first], rows, summary);
    }
    report::ScanLog log;
    report::Problem problem;
    EXPECT_TRUE(accumulator.finish(log, report::FileIdentity{}, true, problem)) << problem.reason;
    const report::ScanTrace trace = accumulator.takeTrace();
    if (trace.buckets) {
        EXPECT_TRUE(report::analyseScanLog(log, *trace.buckets, trace.steps, log.analysis, problem)) << problem.reason;
    }
    return log;
}

struct Figures {
    double mean = 0, sd = 0;
    unsigned min = 4095, max = 0;
};

// Mean, population SD, min and max of one channel over scans first to end - 1, the plain way.
Figures figuresOf(const std::vector<Scan>& scans, std::size_t channel, std::size_t first, std::size_t end) {
    Figures figures;
    for (std::size_t i = first; i < end; ++i) figures.mean += scans[i][channel];
    figures.mean /= static_cast<double>(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const double deviation = scans[i][channel] - figures.mean;
        figures.sd += deviation * deviation;
        figures.min = std::min(figures.min, scans[i][channel]);
        figures.max = std::max(figures.max, scans[i][channel]);
    }
    figures.sd = std::sqrt(figures.sd / static_cast<double>(end - first));
    return figures;
}

void expectFigures(const report::ChannelSummary& summary, const std::vector<Scan>& scans, std::size_t channel,
                   std::size_t first, std::size_t end, std::uint64_t driftScans) {
    SCOPED_TRACE("CH" + std::to_string(channel));
    const Figures expected = figuresOf(scans, channel, first, end);
    EXPECT_NEAR(summary.mean, expected.mean, 1e-9);
    EXPECT_NEAR(summary.sd, expected.sd, 1e-9);
    EXPECT_EQ(summary.min, expected.min);
    EXPECT_EQ(summary.max, expected.max);
    if (driftScans == 0) return;
    EXPECT_NEAR(summary.firstTenthMean, figuresOf(scans, channel, first, first + driftScans).mean, 1e-9);
    EXPECT_NEAR(summary.lastTenthMean, figuresOf(scans, channel, end - driftScans, end).mean, 1e-9);
}

TEST(ScanAnalysis, FiguresDriftAndBitsOfTheScans) {
    const std::vector<Scan> scans = benchScans(997, {});
    const report::ScanLog log = accumulate(scans);
    EXPECT_EQ(log.scans, 997u);
    EXPECT_EQ(log.driftScans, 99u);
    for (std::size_t channel = 0; channel < 48; ++channel)
        expectFigures(log.channels[channel], scans, channel, 0, scans.size(), log.driftScans);
    // CH00 steps from 100 to 200 after its first tenth and to 300 in its last: a drift of +200.
    EXPECT_DOUBLE_EQ(log.channels[0].drift(), 200);

    unsigned everSet = 0, alwaysSet = 4095;
    for (const Scan& scan : scans)
        for (unsigned code : scan) everSet |= code, alwaysSet &= code;
    EXPECT_EQ(log.bitsEverSet, everSet);
    EXPECT_EQ(log.bitsAlwaysSet, alwaysSet);
}

struct SegmentCase {
    const char* name;
    std::vector<Scan> scans;
    std::vector<std::uint64_t> changes;  // the first scan after each, from 0
};

void PrintTo(const SegmentCase& c, std::ostream* out) { *out << c.name; }

std::vector<SegmentCase> segmentCases() {
    std::vector<Scan> oneChannelJumps = benchScans(300, {});
    for (std::size_t i = 150; i < oneChannelJumps.size(); ++i) oneChannelJumps[i][10] += 500;
    return {
        {"no jump", benchScans(300, {}), {}},
        {"one range change", benchScans(900, {437}), {437}},
        {"two range changes, one scan apart from the ends of the tenths", benchScans(1000, {250, 749}), {250, 749}},
        {"a single channel jumps: its own input, no range change", oneChannelJumps, {}},
    };
}

class ScanAnalysisSegments : public testing::TestWithParam<SegmentCase> {};

TEST_P(ScanAnalysisSegments, StartWhereMostSteadyChannelsChangeLevel) {
    const SegmentCase& test = GetParam();
    // The segments are found as the log is read, while its sums and steps are at hand.
    const report::ScanLog log = accumulate(test.scans);
    const report::ScanAnalysis& analysis = log.analysis;
    std::vector<std::uint64_t> changes;
    for (const report::LevelChange& change : analysis.changes) {
        changes.push_back(change.scan);
        EXPECT_EQ(change.channels, 46u) << "every steady channel but the grounded one and CH00";
    }
    EXPECT_EQ(changes, test.changes);
    if (test.changes.empty()) {
        EXPECT_TRUE(analysis.segments.empty());
        return;
    }
    ASSERT_EQ(analysis.segments.size(), test.changes.size() + 1);
    std::vector<std::uint64_t> starts{0};
    starts.insert(starts.end(), test.changes.begin(), test.changes.end());
    starts.push_back(test.scans.size());
    for (std::size_t i = 0; i < analysis.segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i + 1));
        const report::Segment& segment = analysis.segments[i];
        EXPECT_EQ(segment.first, starts[i]);
        EXPECT_EQ(segment.end, starts[i + 1]);
        EXPECT_EQ(segment.driftScans, (starts[i + 1] - starts[i]) / 10);
        for (std::size_t channel = 0; channel < 48; ++channel)
            expectFigures(segment.channels[channel], test.scans, channel, segment.first, segment.end,
                          segment.driftScans);
        // CH00 steps at the edges of each segment's own tenths: exactly +200 within every one.
        EXPECT_DOUBLE_EQ(segment.channels[0].drift(), 200);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanAnalysisSegments, testing::ValuesIn(segmentCases()), testing_support::CaseNamed());

struct Group {
    unsigned channels, step, change;  // change 0: no jump
};

struct EdgeCase {
    const char* name;
    std::vector<Group> groups;  // channels from CH00 on
    unsigned changed;           // channels counted at the change at scan 101; 0 for none
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

std::vector<EdgeCase> edgeCases() {
    // A steady channel (median step 8 or less) moves at ceil(6 * 1.4826 * its median step), at
    // least 3 codes; a change needs more than half of the steady channels, and two at least.
    return {
        {"step 2: a change of 18 codes is beyond 17.8 times its noise", {{48, 2, 18}}, 48},
        {"step 2: a change of 17 codes is not", {{48, 2, 17}}, 0},
        {"quiet channels: a change of 3 codes counts", {{48, 0, 3}}, 48},
        {"quiet channels: a change of 2 codes does not", {{48, 0, 2}}, 0},
        {"25 of 48 steady channels: most of them", {{25, 0, 50}, {23, 0, 0}}, 25},
        {"24 of 48 steady channels: half is not most", {{24, 0, 50}, {24, 0, 0}}, 0},
        {"channels of median step 8 are steady: 10 of 48 is no change", {{10, 0, 50}, {8, 0, 0}, {30, 8, 0}}, 0},
        {"channels of median step 9 are moving: 10 of the 18 steady ones is a change",
         {{10, 0, 50}, {8, 0, 0}, {30, 9, 0}},
         10},
        {"one steady channel alone is its own input, never a range change", {{1, 0, 50}, {47, 9, 0}}, 0},
        {"two steady channels of two are a change", {{2, 0, 50}, {46, 9, 0}}, 2},
    };
}

class ScanAnalysisSegmentRule : public testing::TestWithParam<EdgeCase> {};

TEST_P(ScanAnalysisSegmentRule, AtItsEdges) {
    // 200 scans. A channel of step k alternates between its level and k codes above it, so that
    // every step it takes is k: its median step. At scan 101 (an odd one, where the alternation
    // steps up by k) the channels that jump add `jump` to their level from there on, a change of
    // k + jump; so `change` below is the step the rule sees.
    const EdgeCase& test = GetParam();
    std::vector<Scan> scans(200);
    unsigned channel = 0;
    for (const Group& group : test.groups)
        for (unsigned n = 0; n < group.channels; ++n, ++channel)
            for (std::size_t i = 0; i < scans.size(); ++i)
                scans[i][channel] = 1000 + static_cast<unsigned>(i % 2) * group.step +
                                    (group.change && i >= 101 ? group.change - group.step : 0);
    ASSERT_EQ(channel, 48u);
    const report::ScanLog log = accumulate(scans);
    std::vector<std::pair<std::uint64_t, unsigned>> changes, expected;
    for (const report::LevelChange& change : log.analysis.changes) changes.emplace_back(change.scan, change.channels);
    if (test.changed) expected.emplace_back(101, test.changed);
    EXPECT_EQ(changes, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanAnalysisSegmentRule, testing::ValuesIn(edgeCases()), testing_support::CaseNamed());

TEST(ScanAnalysis, TheDriftTakesTenScansAtLeast) {
    // The drift compares the first and the last tenth of a log or a segment: a tenth of at least one scan.
    for (const auto& [scans, tenth] :
         std::vector<std::pair<std::size_t, std::uint64_t>>{{9, 0}, {10, 1}, {19, 1}, {20, 2}}) {
        SCOPED_TRACE(std::to_string(scans) + " scans");
        EXPECT_EQ(accumulate(benchScans(scans, {})).driftScans, tenth);
        // The same in the segments after a range change.
        const report::ScanLog log = accumulate(benchScans(300 + scans, {300}));
        ASSERT_EQ(log.analysis.segments.size(), 2u);
        EXPECT_EQ(log.analysis.segments[1].driftScans, tenth);
    }
}

using FindingKind = report::Finding::Kind;

struct Flag {
    FindingKind kind;
    std::string start;  // the flag's text begins so
};

struct FlagCase {
    const char* name;
    std::vector<Scan> scans;
    std::vector<Flag> flags;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

std::vector<FlagCase> flagCases() {
    const std::vector<Scan> healthy = noisyScans(200, 1);
    std::vector<Scan> stuck = healthy;
    for (Scan& scan : stuck) {
        for (unsigned& code : scan) code = (code & ~4u) | 0x800u;
        scan[5] = 2048;
    }
    std::vector<Scan> absent(30);
    for (Scan& scan : absent) scan.fill(4095);
    // One code short of 4095 is a card that answers.
    std::vector<Scan> almostAbsent = absent;
    almostAbsent[17][9] = 4094;
    std::vector<Scan> oneScan(1);
    oneScan[0].fill(1234);
    oneScan[0][3] = 4321;

    const std::string stuckAt1 = " never toggles: it is 1 in every code of every channel (stuck bit)";
    // Codes of 4094 and 4095 alone never cross an edge of bits 1 to 11: whether they work, these
    // inputs cannot tell.
    std::vector<Flag> almostAbsentFlags;
    for (int bit = 11; bit >= 1; --bit)
        almostAbsentFlags.push_back({FindingKind::bitNotJudged, "data bit " + std::to_string(bit) + " (value " +
                                                                    std::to_string(1 << bit) + ") is 1 in every code"});
    // A single scan shows no change either way: the bits that its codes share are not judged.
    std::vector<Flag> oneScanFlags;
    for (int bit = 11; bit >= 0; --bit)
        if (!((1234 | 4321) & (1u << bit)) || ((1234 & 4321) & (1u << bit)))
            oneScanFlags.push_back({FindingKind::bitNotJudged, "data bit " + std::to_string(bit) + " "});
    // Bit 3 held at 1 on codes spread over the scale: a channel's readings lie on both sides of
    // codes where it would be 0.
    std::vector<Scan> bit3At1 = healthy;
    for (Scan& scan : bit3At1)
        for (unsigned& code : scan) code |= 8u;
    return {
        {"healthy", healthy, {}},
        {"stuck bits (and a channel that never changes, which the verdict judges)",
         stuck,
         {{FindingKind::bitNotJudged,
           "data bit 11 (value 2048) is 1 in every code of every channel, but no channel's "
           "readings reach across codes where it is 0: the inputs could not have toggled it"},
          {FindingKind::stuckBit,
           "data bit 2 (value 4) never toggles: it is 0 in every code of every channel (stuck bit)"}}},
        {"a low bit held at 1", bit3At1, {{FindingKind::stuckBit, "data bit 3 (value 8)" + stuckAt1}}},
        {"card absent: the one flag",
         absent,
         {{FindingKind::cardAbsent,
           "every code on every channel is 4095: card absent or set to another base address"}}},
        {"every code 0: the same end on every channel",
         std::vector<Scan>(30, Scan{}),
         {{FindingKind::cardAbsent, "every code on every channel is 0: the card does not answer"}}},
        {"one code of 4094", almostAbsent, almostAbsentFlags},
        {"one scan", oneScan, oneScanFlags},
        {"no scan", {}, {}},
    };
}

class ScanAnalysisFaultFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(ScanAnalysisFaultFlags, OfCraftedLogs) {
    const FlagCase& test = GetParam();
    const std::vector<report::Finding> found = report::findings(accumulate(test.scans));
    const std::vector<Flag>& expected = test.flags;
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].kind, expected[i].kind) << found[i].text;
        EXPECT_EQ(found[i].text.rfind(expected[i].start, 0), 0u) << found[i].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanAnalysisFaultFlags, testing::ValuesIn(flagCases()), testing_support::CaseNamed());

// The top bit stuck at 0 folds every channel into the lower half: no channel's readings reach
// across codes where it is 1, so the codes alone cannot tell it; a channel expected at 3072 that
// reads 1024 can.
report::ScanLog topBitFolded() {
    std::vector<Scan> folded = noisyScans(200, 3);
    for (Scan& scan : folded)
        for (unsigned& code : scan) code &= ~0x800u;
    return accumulate(folded);
}

struct TopBitCase {
    const char* name;
    double expected;  // channel 12's level in codes
    report::Finding::Kind kind;
};

void PrintTo(const TopBitCase& c, std::ostream* out) { *out << c.name; }

std::vector<TopBitCase> topBitCases() {
    const double channel12 = topBitFolded().channels[12].mean;
    return {
        {"no level expected", -1, report::Finding::Kind::bitNotJudged},
        {"expected with the top bit set, read without it", channel12 + 2048, report::Finding::Kind::stuckBit},
        {"expected where it reads: nothing shows the bit", channel12, report::Finding::Kind::bitNotJudged},
        {"expected far from both", channel12 + 2048 + 40, report::Finding::Kind::bitNotJudged},
    };
}

class ScanAnalysisTopBit : public testing::TestWithParam<TopBitCase> {};

TEST_P(ScanAnalysisTopBit, StuckIsToldByTheExpectedLevels) {
    const TopBitCase& test = GetParam();
    const report::ScanLog log = topBitFolded();
    report::Limits limits;
    if (test.expected >= 0) limits.channels[12].codes = report::Level{test.expected, 3};
    const std::vector<report::Finding> found = report::findings(log, &limits);
    const auto top = std::find_if(found.begin(), found.end(), [](const report::Finding& finding) {
        return finding.text.rfind("data bit 11 ", 0) == 0;
    });
    ASSERT_NE(top, found.end());
    EXPECT_EQ(top->kind, test.kind) << top->text;
    if (test.kind == report::Finding::Kind::stuckBit) {
        EXPECT_NE(top->text.find("CH12 reads "), std::string::npos) << top->text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanAnalysisTopBit, testing::ValuesIn(topBitCases()), testing_support::CaseNamed());

}  // namespace
