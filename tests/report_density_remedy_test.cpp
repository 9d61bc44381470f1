// The code density's remedies, the top data bit and each pass's cover of the input, on the
// converter model as a real bench takes it (support/converter_model.hpp): every remedy the report
// names, followed on the same bench, decides; a top bit stuck, or codes folding at mid-scale, is
// found where moving passes can show it; and each pass's cover is measured from its own counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analyse/code_density.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "model/text.hpp"
#include "support/converter_model.hpp"
#include "support/converter_verdicts.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report;
using namespace converter_model;
using namespace converter_verdicts;

// Every remedy the report prints, followed on the same bench (its pace as a run record measures
// it, its generator), decides: a good converter (0.1 LSB rms of width spread) then passes, a bad
// one faults. The first feed is one the report cannot decide on: passes that each see a different
// part of a slow sine, a sine that its generator's harmonics bend past the INL's tolerance, passes
// locked to the samples, and too few passes of an input whose phases they sample evenly.
struct RemedyCase {
    const char* name;
    Converter converter;
    Said followed;  // the verdict once the remedy is followed
    Input input;
    double amplitude;      // codes
    double periodSamples;  // Input::chosenSine: its period in sample periods
    unsigned passes;
    bool newInput;  // the remedy names a new input, not more passes of this one
};
void PrintTo(const RemedyCase& test, std::ostream* out) { *out << test.name; }
class RemedyFollowed : public testing::TestWithParam<RemedyCase> {};

struct Reported {
    Said verdict;
    CodeDensity density;
};
Reported reportOn(const HistLog& log, const SamplePace& pace) {
    const std::vector<Log> logs{log};
    Analysis analysis;
    analysis.passes = analysePasses(logs, reportFalseFaultRate / 2, Limits{}, pace);
    return {verdictOf(logs, analysis), analysis.passes.densities.front()};
}

TEST_P(RemedyFollowed, DecidesAsTheCardIs) {
    const RemedyCase& test = GetParam();
    const Generator generator{60};
    for (unsigned seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(format("seed %u", seed));
        std::mt19937_64 random(seed * 31 + 7);
        const BenchClock bench = realClock(random);
        // The pace as the bench measures it: each pass's mean interval, a fraction of a microsecond apart.
        const SamplePace pace{bench.samplePeriod * 1e3 - 2e-4, bench.samplePeriod * 1e3 + 2e-4, true};
        const Reported first = reportOn(generatePasses(test.converter, test.input, test.passes, seed, test.amplitude,
                                                       generator, test.periodSamples * bench.samplePeriod, &bench),
                                        pace);
        const DensityRemedy& remedy = first.density.remedy;
        ASSERT_EQ(first.verdict, Said::notJudged);
        ASSERT_TRUE(remedy.needed && remedy.possible) << remedy.text;
        EXPECT_EQ(remedy.newInput, test.newInput) << remedy.text;
        const Reported followed =
            remedy.newInput
                ? reportOn(generatePasses(test.converter, Input::chosenSine, remedy.passes, seed + 10, remedy.amplitude,
                                          generator, remedy.periodMs * 1e-3, &bench, remedy.centre),
                           pace)
                : reportOn(generatePasses(test.converter, test.input, remedy.passes, seed + 10, test.amplitude,
                                          generator, test.periodSamples * bench.samplePeriod, &bench),
                           pace);
        EXPECT_EQ(nameOf(followed.verdict), std::string(nameOf(test.followed)))
            << remedy.text << "\nfollowed: DNL " << followed.density.worstDnl << " bound " << followed.density.dnlBound
            << ", INL " << followed.density.worstInl << " bound " << followed.density.inlBound << " "
            << followed.density.inlNotJudged;
        // The line says what the test followed.
        const std::string passes = format("%u passes", remedy.passes);
        EXPECT_NE(remedy.text.find(passes), std::string::npos) << remedy.text;
        if (remedy.newInput) {
            EXPECT_NE(remedy.text.find(format("period %.3f ms", remedy.periodMs)), std::string::npos) << remedy.text;
            EXPECT_NE(remedy.text.find(format("the pace the run record measured, %.4f to %.4f ms a sample",
                                              pace.fastestMs, pace.slowestMs)),
                      std::string::npos)
                << remedy.text;
            EXPECT_NE(remedy.text.find(format("amplitude %.0f codes", remedy.amplitude)), std::string::npos);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(
    CodeDensity, RemedyFollowed,
    testing::Values(
        RemedyCase{"uneven_4s_sine", spread(0.1), Said::pass, Input::slowSine, 1700, 0, 200, true},
        RemedyCase{"harmonics_bend_a_1s_sine", spread(0.1), Said::pass, Input::freeSine, 1700, 0, 300, true},
        RemedyCase{"passes_locked_to_the_samples", spread(0.1), Said::pass, Input::lockedSine, 1700, 0, 100, true},
        RemedyCase{"too_few_passes_of_an_even_sine", spread(0.1), Said::pass, Input::chosenSine, 60, 2.618034, 40,
                   false},
        // A bad card the first feed cannot show: a missing code under passes that all sample the
        // same phases, whose density is not judged at all.
        RemedyCase{"missing_code_under_passes_locked_to_the_samples", missingAt(2050), Said::fault, Input::lockedSine,
                   1700, 0, 100, true},
        // Bit 11 stuck at 0: every code below mid-scale, so the remedy's sine goes about mid-scale.
        RemedyCase{"top_bit_stuck_under_passes_locked_to_the_samples", stuck(11, 0), Said::fault, Input::lockedSine,
                   1700, 0, 100, true}),
    testing_support::CaseNamed());

// A pace that varied over the run by more than the golden section's margin (0.05% of the middle):
// the period is named for the middle, and the line says which passes it holds for.
TEST(DensityRemedy, APaceThatVariedNamesThePeriodForItsMiddle) {
    const std::vector<Log> logs{generatePasses(ideal(), Input::slowSine, 200, 1, amplitudeOf(Input::slowSine))};
    const SamplePace steady{3.0112, 3.0118, true}, varied{3.003, 3.020, true};
    const DensityRemedy atSteady = analysePasses(logs, reportFalseFaultRate / 2, Limits{}, steady).densities[0].remedy;
    const DensityRemedy atVaried = analysePasses(logs, reportFalseFaultRate / 2, Limits{}, varied).densities[0].remedy;
    EXPECT_EQ(atSteady.periodMs, 7.884);
    EXPECT_EQ(atVaried.periodMs, 7.884);
    EXPECT_NE(atSteady.text.find("at the pace the run record measured, 3.0112 to 3.0118 ms a sample: each pass then"),
              std::string::npos)
        << atSteady.text;
    EXPECT_NE(atVaried.text.find("at 3.0115 ms a sample, the middle of the pace the run record measured, 3.0030 to "
                                 "3.0200 ms: passes within 0.05% of the middle"),
              std::string::npos)
        << atVaried.text;
}

// The top data bit, whose other level no code in one half of the scale has: found stuck (or the
// codes folding at mid-scale) from moving passes that run into mid-scale and stop dead there; a
// good card's inputs that end at mid-scale (a triangle's top 0.3 codes under it, a sine turning in
// code 2047) never are; and passes that cannot show the bit leave it a required check not judged.
struct TopBitCase {
    const char* name;
    Converter converter;
    Input input;
    unsigned passes;
    Said verdict;
    int stuckLevel;  // the level found, -1 for none
};
void PrintTo(const TopBitCase& test, std::ostream* out) { *out << test.name; }
class TopBitAtMidScale : public testing::TestWithParam<TopBitCase> {};

TEST_P(TopBitAtMidScale, IsFoundWhereThePassesCanShowIt) {
    const TopBitCase& test = GetParam();
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(format("seed %u (noise %.1f LSB)", seed, noiseOf(seed)));
        const ModelOutcome outcome = analyse(test.converter, test.input, test.passes, seed);
        EXPECT_EQ(nameOf(outcome.verdict), std::string(nameOf(test.verdict)))
            << "codes " << outcome.density.minCode << " to " << outcome.density.maxCode;
        const std::vector<CodeDensity::StuckBit>& stuck = outcome.density.stuckBits;
        if (test.stuckLevel < 0) {
            EXPECT_TRUE(stuck.empty()) << "bit " << stuck.front().bit << " at " << stuck.front().level;
            continue;
        }
        ASSERT_EQ(stuck.size(), 1u);
        EXPECT_EQ(stuck[0].bit, 11u);
        EXPECT_EQ(stuck[0].level, static_cast<unsigned>(test.stuckLevel));
        EXPECT_TRUE(stuck[0].atMidScale);
    }
}
INSTANTIATE_TEST_SUITE_P(
    CodeDensity, TopBitAtMidScale,
    testing::Values(TopBitCase{"stuck_at_0_triangle", stuck(11, 0), Input::ramp, 1000, Said::fault, 0},
                    TopBitCase{"stuck_at_1_triangle", stuck(11, 1), Input::ramp, 1000, Said::fault, 1},
                    TopBitCase{"fold_1s_sine", folded(), Input::freeSine, 1000, Said::fault, 0},
                    TopBitCase{"fold_triangle", folded(), Input::ramp, 1000, Said::fault, 0},
                    TopBitCase{"good_triangle_ending_under_mid_scale", spread(0.1), Input::lowerTriangle, 1000,
                               Said::notJudged, -1},
                    TopBitCase{"good_sine_turning_in_code_2047", spread(0.1), Input::lowerSine, 1000, Said::notJudged,
                               -1}),
    testing_support::CaseNamed());

// Passes of a good card that never cross mid-scale (a triangle over codes 1124 to 1924) leave the
// top bit not judged, and so the card.
TEST(DensityRemedy, PassesInOneHalfLeaveTheTopBitNotJudged) {
    const std::vector<Log> logs{generatePasses(spread(0.1), Input::lowerTriangle, 200, 1, 400)};
    Analysis analysis;
    analysis.passes = analysePasses(logs, reportFalseFaultRate / 2);
    const report::Verdict verdict = judge(logs, analysis, Limits{});
    const auto line = std::find_if(verdict.checks.begin(), verdict.checks.end(), [](const Check& check) {
        return check.kind == CheckKind::stuckBit && check.outcome == report::CheckResult::notJudged;
    });
    ASSERT_NE(line, verdict.checks.end());
    EXPECT_EQ(line->what.rfind("bit 11 (value 2048): every code of these passes lies below mid-scale", 0), 0u)
        << line->what;
    EXPECT_TRUE(line->required);
}

// Each pass's cover of the input, from its own counts: a pass of 0.75 of a 4 s sine's period
// holds about 84% of its samples where the passes together put theirs, one of 0.3 of a 10 s
// sawtooth's sweep about 35%; passes of whole periods (a 0.37 s or 1 s sine, the remedy's 2.618
// sample periods) 98% and more. The first two cover the input unevenly, and the INL says so.
struct CoverCase {
    const char* name;
    Input input;
    double periodSamples;  // Input::chosenSine
    double leastCover, mostCover;
    bool uneven;
};
void PrintTo(const CoverCase& test, std::ostream* out) { *out << test.name; }
class PassCover : public testing::TestWithParam<CoverCase> {};

TEST_P(PassCover, IsMeasuredFromEachPass) {
    const CoverCase& test = GetParam();
    for (unsigned seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(format("seed %u", seed));
        std::mt19937_64 random(seed);
        const BenchClock bench = realClock(random);
        const std::vector<Log> logs{generatePasses(ideal(), test.input, 200, seed, amplitudeOf(test.input), {},
                                                   test.periodSamples * bench.samplePeriod, &bench)};
        const CodeDensity density = analysePasses(logs, reportFalseFaultRate / 2).densities.front();
        EXPECT_GE(density.medianPassCover, test.leastCover);
        EXPECT_LE(density.medianPassCover, test.mostCover);
        EXPECT_LE(density.leastPassCover, density.medianPassCover);
        EXPECT_EQ(density.phasesUneven, test.uneven);
        if (test.uneven) {
            EXPECT_FALSE(density.inlJudged);
            EXPECT_NE(density.inlNotJudged.find(
                          format("the median pass holds %.0f%% of its samples", 100 * density.medianPassCover)),
                      std::string::npos)
                << density.inlNotJudged;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(CodeDensity, PassCover,
                         testing::Values(CoverCase{"slow_sine", Input::slowSine, 0, 0.8, 0.87, true},
                                         CoverCase{"slow_sawtooth", Input::sawtooth, 0, 0.3, 0.4, true},
                                         CoverCase{"fast_sine", Input::fastSine, 0, 0.97, 1, false},
                                         CoverCase{"one_second_sine", Input::freeSine, 0, 0.98, 1, false},
                                         CoverCase{"remedy_sine", Input::chosenSine, 2.618034, 0.98, 1, false}),
                         testing_support::CaseNamed());

}  // namespace
