// The report's judgement of histogram passes, in memory: crafted passes in, steady or moving,
// empty and missing codes out.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analyse/analysis_texts.hpp"
#include "analyse/code_density.hpp"
#include "model/model.hpp"
#include "support/test_support.hpp"

namespace {

// A pass as readLog makes it of a row with these (code, count) pairs; mean and SD the plain way.
report::Pass passOf(const std::map<unsigned, unsigned>& counts) {
    report::Pass pass;
    pass.channel = 3;
    pass.range = 0;
    pass.minCode = counts.begin()->first;
    pass.maxCode = counts.rbegin()->first;
    pass.counts.assign(pass.maxCode - pass.minCode + 1, 0);
    unsigned samples = 0;
    for (const auto& [code, count] : counts) {
        pass.counts[code - pass.minCode] = static_cast<std::uint16_t>(count);
        pass.mean += static_cast<double>(code) * count;
        samples += count;
    }
    EXPECT_EQ(samples, 1001u) << "a pass has 1001 samples";
    pass.mean /= samples;
    for (const auto& [code, count] : counts) pass.sd += count * (code - pass.mean) * (code - pass.mean);
    pass.sd = std::sqrt(pass.sd / samples);
    return pass;
}

struct SteadyCase {
    const char* name;
    std::map<unsigned, unsigned> counts;
    bool steady;
};

void PrintTo(const SteadyCase& c, std::ostream* out) { *out << c.name; }

std::vector<SteadyCase> steadyCases() {
    // Span under 8 codes, or at least 4.5 SD: a bell of noise spans about 6.5 SD, a sine 2.8.
    return {
        {"span 7, spread evenly: under 8 codes",
         {{100, 143}, {101, 143}, {102, 143}, {103, 143}, {104, 143}, {105, 143}, {107, 143}},
         true},
        {"span 8, two equal ends: 1 SD of 4 codes, moving", {{100, 500}, {108, 501}}, false},
        // 999 samples on 200, one on 191 and one on 209: SD 0.40, span 18 = 45 SD.
        {"span 18 with a narrow bell: steady", {{191, 1}, {200, 999}, {209, 1}}, true},
        // The ratio at its edge: two ends 20 codes apart and a middle that narrows the SD.
        {"span 4.497 SD: moving", {{100, 99}, {110, 803}, {120, 99}}, false},
        {"span 4.520 SD: steady", {{100, 98}, {110, 805}, {120, 98}}, true},
    };
}

class PassAnalysisSteadyRule : public testing::TestWithParam<SteadyCase> {};

TEST_P(PassAnalysisSteadyRule, SteadyOrMovingAtItsEdges) {
    const SteadyCase& test = GetParam();
    report::HistLog log;
    log.passes.push_back(passOf(test.counts));
    const report::PassAnalysis analysis = report::analysePasses({log}, 0.01);
    ASSERT_EQ(analysis.judgements.size(), 1u);
    EXPECT_EQ(analysis.judgements[0].at(0).steady, test.steady)
        << "span " << log.passes[0].span() << ", SD " << log.passes[0].sd << ", span / SD "
        << log.passes[0].span() / log.passes[0].sd;
}

INSTANTIATE_TEST_SUITE_P(Cases, PassAnalysisSteadyRule, testing::ValuesIn(steadyCases()), testing_support::CaseNamed());

TEST(PassAnalysis, AnEmptyCodeOfASteadyPassIsMissingWhereEnoughSamplesWereExpected) {
    // A bell about 2000.01 of SD 1.98 over the 13 codes 1994 to 2006, and one code emptied at a time,
    // its samples moved to the middle. At a rate of 0.0155 missing takes ln(13 codes / 0.0155) = 6.73
    // expected samples. The curve of the noise before quantising (the variance less 1/12) expects
    // 6.79 on code 2005 when it is empty, missing, and 6.67 on 1995, empty by chance; the pass's own
    // SD would expect 7.24 and 7.12, and call both missing.
    const std::map<unsigned, unsigned> bell = {{1994, 2},   {1995, 9},   {1996, 27},  {1997, 64},  {1998, 121},
                                               {1999, 176}, {2000, 200}, {2001, 177}, {2002, 122}, {2003, 65},
                                               {2004, 27},  {2005, 9},   {2006, 2}};
    for (unsigned code = 1995; code <= 2005; ++code) {
        std::map<unsigned, unsigned> counts = bell;
        const unsigned moved = counts[code];
        counts.erase(code);
        counts[code == 2000 ? 2001 : 2000] += moved;
        report::HistLog log;
        log.passes.push_back(passOf(counts));
        const report::PassAnalysis analysis = report::analysePasses({log}, 0.0155);
        const report::PassJudgement& judgement = analysis.judgements[0][0];
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_NEAR(analysis.steadyLeastExpected, std::log(13 / 0.0155), 1e-12);
        ASSERT_TRUE(judgement.steady);
        ASSERT_EQ(judgement.emptyCount, 1u);
        EXPECT_EQ(judgement.missing, code != 1995 ? std::vector<unsigned>{code} : std::vector<unsigned>{});
    }
}

struct Layout {
    unsigned span, low, high;
};

struct MinimumCase {
    const char* name;
    std::vector<Layout> passes;
    bool tested;
    unsigned morePassesNeeded;
};

void PrintTo(const MinimumCase& c, std::ostream* out) { *out << c.name; }

std::vector<MinimumCase> minimumCases() {
    return {
        {"span 15, samples enough: too short, more passes cannot help", {{15, 4, 4}, {15, 4, 4}}, false, 0},
        {"span 16, samples enough", {{16, 4, 4}, {16, 4, 4}}, true, 0},
        {"span 16, 240 samples between the ends: 16 per code", {{16, 380, 381}}, true, 0},
        {"span 16, 239 samples between the ends: one pass more", {{16, 381, 381}}, false, 1},
        {"one pass, 60 samples between the ends: 4 passes in all", {{16, 470, 471}}, false, 3},
        {"one pass, 59 samples between the ends: 5 passes in all", {{16, 471, 471}}, false, 4},
    };
}

class PassAnalysisDensityMinimums : public testing::TestWithParam<MinimumCase> {};

TEST_P(PassAnalysisDensityMinimums, TheCodeDensityTestAtItsMinimums) {
    // Moving passes from code 1000 on: `low` and `high` samples on the two end codes and the rest
    // spread evenly over the codes between (a span/SD of 3.5 at most: moving). The test needs a
    // span of 16 codes and 16 samples per code on average between the ends; short of samples, it
    // works out the passes still needed at the rate these passes gave.
    const MinimumCase& test = GetParam();
    report::HistLog log;
    for (const Layout& layout : test.passes) {
        std::map<unsigned, unsigned> counts{{1000, layout.low}, {1000 + layout.span, layout.high}};
        const unsigned inner = layout.span - 1, between = 1001 - layout.low - layout.high;
        for (unsigned i = 0; i < inner; ++i) counts[1001 + i] = between / inner + (i < between % inner);
        log.passes.push_back(passOf(counts));
    }
    const report::PassAnalysis analysis = report::analysePasses({log}, 0.01);
    for (const report::PassJudgement& judgement : analysis.judgements[0]) ASSERT_FALSE(judgement.steady);
    ASSERT_EQ(analysis.densities.size(), 1u);
    EXPECT_EQ(analysis.densities[0].tested, test.tested);
    EXPECT_EQ(analysis.densities[0].morePassesNeeded, test.morePassesNeeded);
    // Too narrow is no code density, and the report says so rather than asking for passes.
    if (!test.tested && !test.morePassesNeeded) {
        EXPECT_EQ(report::densityNotTestedText(analysis.densities[0]).rfind("spans 15 codes only: a level with", 0), 0u)
            << report::densityNotTestedText(analysis.densities[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassAnalysisDensityMinimums, testing::ValuesIn(minimumCases()),
                         testing_support::CaseNamed());

// The span of 1001 normal samples: its mean is 6.48 SD (tables of the range of normal samples), a
// little above its median, the distribution leaning right. Judged against a limit at the median
// span with the span's own spread as the guard band, a good card's passes are not beyond it however
// many there are, and a card 2.7 times as noisy is.
TEST(PassAnalysis, TheChanceOfASpanAtMost) {
    EXPECT_GT(report::spanAtMostChance(6.48, 1, 1001), 0.5);
    EXPECT_LT(report::spanAtMostChance(6.48, 1, 1001), 0.56);
    EXPECT_LT(report::spanAtMostChance(4.5, 1, 1001), 0.01);
    EXPECT_GT(report::spanAtMostChance(9, 1, 1001), 0.99);
}

struct SpanCase {
    const char* name;
    double noise;  // codes rms before quantising
    unsigned passes;
    unsigned beyondAtMost, beyondAtLeast;
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

std::vector<SpanCase> spanCases() {
    return {
        {"good noise, 2000 passes: none beyond", 1.5, 2000, 0, 0},
        {"2.7 times the noise, 50 passes: nearly every one beyond", 4, 50, 50, 45},
    };
}

class PassAnalysisSpanLimit : public testing::TestWithParam<SpanCase> {};

TEST_P(PassAnalysisSpanLimit, JudgedWithTheSpansOwnSpread) {
    const SpanCase& test = GetParam();
    // The limit: the median span of a noise of 1.5 codes rms, about 9.7 codes, plus a code.
    constexpr double limit = 10.7;
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0, test.noise);
    unsigned beyond = 0;
    for (unsigned p = 0; p < test.passes; ++p) {
        std::map<unsigned, unsigned> counts;
        for (unsigned i = 0; i < 1001; ++i) ++counts[static_cast<unsigned>(std::lround(2000.3 + noise(random)))];
        const report::SpanDecision decision = report::judgeSpanLimit(passOf(counts), limit, 1e-4);
        beyond += decision.outcome == report::Conformity::beyond;
    }
    EXPECT_LE(beyond, test.beyondAtMost);
    EXPECT_GE(beyond, test.beyondAtLeast);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassAnalysisSpanLimit, testing::ValuesIn(spanCases()), testing_support::CaseNamed());

TEST(PassAnalysis, NoiseFreeBitsAndNormalCounts) {
    EXPECT_DOUBLE_EQ(report::noiseFreeBits(0), 12);
    EXPECT_DOUBLE_EQ(report::noiseFreeBits(1), 12);
    EXPECT_DOUBLE_EQ(report::noiseFreeBits(4), 10);
    EXPECT_DOUBLE_EQ(report::noiseFreeBits(4095), std::log2(4096.0 / 4095));
    // The curve's counts over all codes add up to the samples; a zero SD puts them on the mean.
    double total = 0;
    for (unsigned code = 1980; code <= 2020; ++code) total += report::normalCount(1001, 2000.3, 2.2, code);
    EXPECT_NEAR(total, 1001, 1e-6);
    EXPECT_NEAR(report::normalCount(1001, 2000, 1, 2000), 1001 * std::erf(0.5 / std::sqrt(2.0)), 1e-9);
    EXPECT_EQ(report::normalCount(1001, 2000, 0, 2000), 1001);
    EXPECT_EQ(report::normalCount(1001, 2000, 0, 2001), 0);
}

}  // namespace
