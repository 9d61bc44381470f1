// The code-density test against converters whose truth is known (support/converter_model.hpp): the
// inputs a bench feeds through converters with known faults, every log generated from a seed, and
// the card's verdict on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "analyse/code_density.hpp"
#include "analyse/decision.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "model/text.hpp"
#include "support/converter_model.hpp"
#include "support/converter_verdicts.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report;

using namespace converter_model;
using namespace converter_verdicts;

// The true DNL and INL of the tested codes, on the same footing as the report's: widths over the
// slope of the best straight line through the true levels of those codes' transitions, INL at
// each code's upper transition off that line.
struct Truth {
    std::vector<double> dnl, inl;
};
Truth truthOf(const Converter& converter, const CodeDensity& density) {
    const std::vector<double> levels = transitionLevels(converter);
    const unsigned first = density.firstCode, last = density.lastCode();
    double meanX = 0, meanY = 0;
    const double n = last + 2 - first;
    for (unsigned k = first; k <= last + 1; ++k) {
        meanX += k;
        meanY += levels[k];
    }
    meanX /= n;
    meanY /= n;
    double sxy = 0, sxx = 0;
    for (unsigned k = first; k <= last + 1; ++k) {
        sxy += (k - meanX) * (levels[k] - meanY);
        sxx += (k - meanX) * (k - meanX);
    }
    const double slope = sxy / sxx;
    Truth truth;
    for (unsigned code = first; code <= last; ++code) {
        truth.dnl.push_back((levels[code + 1] - levels[code]) / slope - 1);
        truth.inl.push_back((levels[code + 1] - meanY - slope * (code + 1 - meanX)) / slope);
    }
    return truth;
}

// The fewest passes of `input` the test runs on, as the report itself works it out.
unsigned minimumPasses(Input input) {
    const ModelOutcome few = analyse(ideal(), input, 4, 1);
    return 4 + few.density.morePassesNeeded;
}

// One row of the table: the verdict the card gets from the code density (any of `verdicts`), and
// the codes it finds at fault: every one of mustFind, and none outside mustFind and mayFind.
struct Row {
    Converter converter;
    Input input;
    unsigned passes;  // 0 for the fewest the test runs on
    std::vector<Said> verdicts;
    std::vector<unsigned> mustFind;
    std::vector<unsigned> mayFind;
    double harmonicDb = 0;  // the generator's second harmonic below the fundamental, 0 for none
};
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.converter.name << " converter, " << nameOf(row.input) << ", ";
    *out << (row.passes ? std::to_string(row.passes) : std::string("the fewest")) << " passes";
}
const std::vector<unsigned> allFaults{missingCode, doubleCode, narrowCode, wideCode};
const std::vector<Said> passOrFault{Said::pass, Said::fault};

// Every input covers codes 1500 to 2500 whole. DNL bounds at these counts (0.5 LSB noise): about
// 1.2-3 LSB at the fewest passes and at 40, 0.6-1.6 at 200, 0.17-0.6 at 2000; judged against the
// default tolerance of 0.5 LSB with the bound as the guard band, an ideal converter is not judged
// until the bound is under about 0.25 LSB, and never at fault. The missing code is found once it
// expects more than about 16 samples times the dispersion, the double-width code (DNL +1) once the
// bound is under 0.5; the codes of 0.5 and 1.5 LSB sit on the tolerance and are never beyond it.
// The bow of 3 LSB is 0.3-1.4 LSB of INL after the best line through the codes an input covers:
// within the tolerance of 1 LSB on the ramp over half the scale, beyond it on a sine over most of
// the scale where the passes let the INL be judged; a 4 s sine's passes (0.75 of a period from a
// random phase) never do.
const std::vector<Said> passOrNotJudged{Said::pass, Said::notJudged};
const std::vector<Said> faultOrNotJudged{Said::fault, Said::notJudged};
const std::vector<unsigned> foundWide{missingCode, doubleCode};
const std::vector<Row> table = {
    {ideal(), Input::slowSine, 0, passOrNotJudged, {}, {}},
    {ideal(), Input::slowSine, 40, passOrNotJudged, {}, {}},
    {ideal(), Input::slowSine, 200, passOrNotJudged, {}, {}},
    {ideal(), Input::slowSine, 2000, passOrNotJudged, {}, {}},
    {ideal(), Input::fastSine, 0, passOrNotJudged, {}, {}},
    {ideal(), Input::fastSine, 40, passOrNotJudged, {}, {}},
    {ideal(), Input::fastSine, 200, passOrNotJudged, {}, {}},
    {ideal(), Input::fastSine, 2000, passOrNotJudged, {}, {}},
    {ideal(), Input::ramp, 0, passOrNotJudged, {}, {}},
    {ideal(), Input::ramp, 40, passOrNotJudged, {}, {}},
    {ideal(), Input::ramp, 200, passOrNotJudged, {}, {}},
    {ideal(), Input::ramp, 2000, passOrNotJudged, {}, {}},
    {ideal(), Input::overdrivenRamp, 0, passOrNotJudged, {}, {}},
    {ideal(), Input::overdrivenRamp, 40, passOrNotJudged, {}, {}},
    {ideal(), Input::overdrivenRamp, 200, passOrNotJudged, {}, {}},
    {ideal(), Input::overdrivenRamp, 2000, passOrNotJudged, {}, {}},
    {ideal(), Input::clippedSine, 0, passOrNotJudged, {}, {}},
    {ideal(), Input::clippedSine, 40, passOrNotJudged, {}, {}},
    {ideal(), Input::clippedSine, 200, passOrNotJudged, {}, {}},
    {ideal(), Input::clippedSine, 2000, passOrNotJudged, {}, {}},

    {faulty(), Input::slowSine, 0, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::slowSine, 40, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::slowSine, 200, {Said::fault}, {missingCode}, foundWide},
    {faulty(), Input::slowSine, 2000, {Said::fault}, foundWide, {}},
    {faulty(), Input::fastSine, 0, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::fastSine, 40, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::fastSine, 200, {Said::fault}, {missingCode}, foundWide},
    {faulty(), Input::fastSine, 2000, {Said::fault}, foundWide, {}},
    {faulty(), Input::ramp, 0, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::ramp, 40, {Said::fault}, {missingCode}, foundWide},
    {faulty(), Input::ramp, 200, {Said::fault}, {missingCode}, foundWide},
    {faulty(), Input::ramp, 2000, {Said::fault}, foundWide, {}},
    {faulty(), Input::overdrivenRamp, 0, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::overdrivenRamp, 40, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::overdrivenRamp, 200, {Said::fault}, {missingCode}, foundWide},
    {faulty(), Input::overdrivenRamp, 2000, {Said::fault}, foundWide, {}},
    {faulty(), Input::clippedSine, 0, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::clippedSine, 40, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::clippedSine, 200, faultOrNotJudged, {}, foundWide},
    {faulty(), Input::clippedSine, 2000, {Said::fault}, {missingCode}, {doubleCode}},

    {bowed(3), Input::slowSine, 0, faultOrNotJudged, {}, {}},
    {bowed(3), Input::slowSine, 40, faultOrNotJudged, {}, {}},
    {bowed(3), Input::slowSine, 200, faultOrNotJudged, {}, {}},
    {bowed(3), Input::slowSine, 2000, faultOrNotJudged, {}, {}},
    {bowed(3), Input::fastSine, 0, passOrNotJudged, {}, {}},
    {bowed(3), Input::fastSine, 40, passOrNotJudged, {}, {}},
    {bowed(3), Input::fastSine, 200, passOrNotJudged, {}, {}},
    {bowed(3), Input::fastSine, 2000, passOrNotJudged, {}, {}},
    {bowed(3), Input::ramp, 0, passOrNotJudged, {}, {}},
    {bowed(3), Input::ramp, 40, passOrNotJudged, {}, {}},
    {bowed(3), Input::ramp, 200, passOrNotJudged, {}, {}},
    {bowed(3), Input::ramp, 2000, passOrNotJudged, {}, {}},
    {bowed(3), Input::overdrivenRamp, 0, faultOrNotJudged, {}, {}},
    {bowed(3), Input::overdrivenRamp, 40, faultOrNotJudged, {}, {}},
    {bowed(3), Input::overdrivenRamp, 200, faultOrNotJudged, {}, {}},
    {bowed(3), Input::overdrivenRamp, 2000, faultOrNotJudged, {}, {}},
    {bowed(3), Input::clippedSine, 0, faultOrNotJudged, {}, {}},
    {bowed(3), Input::clippedSine, 40, faultOrNotJudged, {}, {}},
    {bowed(3), Input::clippedSine, 200, faultOrNotJudged, {}, {}},
    {bowed(3), Input::clippedSine, 2000, faultOrNotJudged, {}, {}},

    {stuck(0, 0), Input::slowSine, 100, {Said::fault}, {}, {}},
    {stuck(0, 0), Input::slowSine, 1000, {Said::fault}, {}, {}},
    {stuck(0, 0), Input::freeSine, 100, {Said::fault}, {}, {}},
    {stuck(0, 0), Input::freeSine, 1000, {Said::fault}, {}, {}},
    {stuck(0, 0), Input::sawtooth, 100, {Said::fault}, {}, {}},
    {stuck(0, 0), Input::sawtooth, 1000, {Said::fault}, {}, {}},
    {stuck(0, 1), Input::slowSine, 100, {Said::fault}, {}, {}},
    {stuck(0, 1), Input::slowSine, 1000, {Said::fault}, {}, {}},
    {stuck(0, 1), Input::freeSine, 100, {Said::fault}, {}, {}},
    {stuck(0, 1), Input::freeSine, 1000, {Said::fault}, {}, {}},
    {stuck(0, 1), Input::sawtooth, 100, {Said::fault}, {}, {}},
    {stuck(0, 1), Input::sawtooth, 1000, {Said::fault}, {}, {}},
    {stuck(5, 1), Input::slowSine, 100, {Said::fault}, {}, {}},
    {stuck(5, 1), Input::slowSine, 1000, {Said::fault}, {}, {}},
    {stuck(5, 1), Input::freeSine, 100, {Said::fault}, {}, {}},
    {stuck(5, 1), Input::freeSine, 1000, {Said::fault}, {}, {}},
    {stuck(5, 1), Input::sawtooth, 100, {Said::fault}, {}, {}},
    {stuck(5, 1), Input::sawtooth, 1000, {Said::fault}, {}, {}},
    {stuck(9, 0), Input::slowSine, 100, {Said::fault}, {}, {}},
    {stuck(9, 0), Input::slowSine, 1000, {Said::fault}, {}, {}},
    {stuck(9, 0), Input::freeSine, 100, {Said::fault}, {}, {}},
    {stuck(9, 0), Input::freeSine, 1000, {Said::fault}, {}, {}},
    {stuck(9, 0), Input::sawtooth, 100, {Said::fault}, {}, {}},
    {stuck(9, 0), Input::sawtooth, 1000, {Said::fault}, {}, {}},

    {spread(0.1), Input::slowSine, 100, passOrNotJudged, {}, {}},
    {spread(0.1), Input::slowSine, 1000, passOrNotJudged, {}, {}},
    {spread(0.1), Input::freeSine, 100, passOrNotJudged, {}, {}},
    {spread(0.1), Input::freeSine, 1000, passOrNotJudged, {}, {}},
    {spread(0.1), Input::sawtooth, 100, passOrNotJudged, {}, {}},
    {spread(0.1), Input::sawtooth, 1000, passOrNotJudged, {}, {}},
    {bowed(1), Input::slowSine, 100, passOrNotJudged, {}, {}},
    {bowed(1), Input::slowSine, 1000, passOrNotJudged, {}, {}},
    {bowed(1), Input::freeSine, 100, passOrNotJudged, {}, {}},
    {bowed(1), Input::freeSine, 1000, passOrNotJudged, {}, {}},
    {bowed(1), Input::sawtooth, 100, passOrNotJudged, {}, {}},
    {bowed(1), Input::sawtooth, 1000, passOrNotJudged, {}, {}},
    {bowed(3), Input::slowSine, 100, faultOrNotJudged, {}, {}},
    {bowed(3), Input::slowSine, 1000, faultOrNotJudged, {}, {}},
    {bowed(3), Input::freeSine, 100, faultOrNotJudged, {}, {}},
    {bowed(3), Input::freeSine, 1000, faultOrNotJudged, {}, {}},
    {bowed(3), Input::sawtooth, 100, faultOrNotJudged, {}, {}},
    {bowed(3), Input::sawtooth, 1000, faultOrNotJudged, {}, {}},
    {faultyWithSpread(), Input::slowSine, 2000, {Said::fault}, foundWide, {narrowCode, wideCode}},
    {faultyWithSpread(), Input::ramp, 2000, {Said::fault}, foundWide, {narrowCode, wideCode}},
    {ideal(), Input::slowSine, 2000, passOrNotJudged, {}, {}, 70},
    {ideal(), Input::fastSine, 2000, passOrNotJudged, {}, {}, 70},
    {ideal(), Input::freeSine, 2000, passOrNotJudged, {}, {}, 70},

    {ideal(), Input::lockedSine, 100, {Said::notJudged}, {}, {}},
    {ideal(), Input::lockedSine, 1000, {Said::notJudged}, {}, {}},
    {ideal(), Input::lockedSawtooth, 100, {Said::notJudged}, {}, {}},
    {ideal(), Input::lockedSawtooth, 1000, {Said::notJudged}, {}, {}},
    {ideal(), Input::rampAndSine, 100, passOrNotJudged, {}, {}},
    {ideal(), Input::rampAndSine, 1000, passOrNotJudged, {}, {}},
};

constexpr unsigned seedsPerRow = 3;

class ConverterTable : public testing::TestWithParam<Row> {};

TEST_P(ConverterTable, VerdictFaultyCodesAndTruthWithinTheBounds) {
    const Row& row = GetParam();
    const unsigned passes = row.passes ? row.passes : minimumPasses(row.input);
    for (unsigned seed = 1; seed <= seedsPerRow; ++seed) {
        SCOPED_TRACE(format("%s converter, %s, %u passes, seed %u (noise %.1f LSB)", row.converter.name.c_str(),
                            nameOf(row.input), passes, seed, noiseOf(seed)));
        const ModelOutcome outcome = analyse(row.converter, row.input, passes, seed, 0, Generator{row.harmonicDb});
        const CodeDensity& density = outcome.density;
        EXPECT_NE(std::find(row.verdicts.begin(), row.verdicts.end(), outcome.verdict), row.verdicts.end())
            << nameOf(outcome.verdict) << "; faulty codes " << codesText(outcome.faulty) << ", DNL bound "
            << density.dnlBound << ", max |INL| " << largestInl(density) << " (bound " << density.inlBound
            << (density.inlJudged ? "" : ", not judged") << ")";
        // A stuck bit is named as such, with its level, wherever the bit toggles within the tested
        // codes; its empty codes are its finding, and the DNL's truth is no converter's levels.
        if (row.converter.stuckBit >= 0) {
            const auto bit = static_cast<unsigned>(row.converter.stuckBit);
            if (outcome.verdict == Said::fault && bit < 11) {
                ASSERT_EQ(density.stuckBits.size(), 1u);
                EXPECT_EQ(density.stuckBits[0].bit, bit);
                EXPECT_EQ(density.stuckBits[0].level, row.converter.stuckLevel);
            }
            continue;
        }
        for (unsigned code : row.mustFind)
            EXPECT_TRUE(std::binary_search(outcome.faulty.begin(), outcome.faulty.end(), code))
                << code << " not found; faulty codes " << codesText(outcome.faulty);
        for (unsigned code : outcome.faulty)
            EXPECT_TRUE(std::find(row.mustFind.begin(), row.mustFind.end(), code) != row.mustFind.end() ||
                        std::find(row.mayFind.begin(), row.mayFind.end(), code) != row.mayFind.end())
                << code << " found at fault; DNL bound " << density.dnlBound;
        // Passes that sample the same phases are recognised as such.
        if (row.input == Input::lockedSine || row.input == Input::lockedSawtooth) {
            EXPECT_TRUE(density.samePhases);
        }
        if (!describesTheConverter(density)) continue;

        // Each code's DNL within the bound of its true DNL; where the INL is judged, the same.
        const Truth truth = truthOf(row.converter, density);
        for (std::size_t i = 0; i < truth.dnl.size(); ++i) {
            const unsigned code = density.firstCode + static_cast<unsigned>(i);
            EXPECT_LE(std::fabs(density.dnl[i] - truth.dnl[i]), density.dnlBound)
                << "code " << code << ": DNL " << density.dnl[i] << ", true " << truth.dnl[i];
            if (density.inlJudged) {
                EXPECT_LE(std::fabs(density.inl[i] - truth.inl[i]), density.inlBound)
                    << "code " << code << ": INL " << density.inl[i] << ", true " << truth.inl[i];
            }
        }
        // A sine's amplitude and offset within the uncertainty stated for them. (Those through a
        // faulty or bowed converter are what its best straight line makes of them.)
        if (row.converter.name == "ideal" && !row.harmonicDb && density.model == CodeDensity::Model::sine) {
            EXPECT_LE(std::fabs(density.sineAmplitude - amplitudeOf(row.input)), density.sineAmplitudeError)
                << density.sineAmplitude;
            EXPECT_LE(std::fabs(density.sineOffset - 2048 - turnOf(seed)), density.sineOffsetError)
                << density.sineOffset;
        }
        // Parts of a period from random phases describe the passes: their INL is never judged.
        if (row.input == Input::slowSine) {
            EXPECT_FALSE(density.inlJudged);
            EXPECT_EQ(density.inlNotJudged.rfind("the passes cover the input unevenly", 0), 0u) << density.inlNotJudged;
        }
    }
}

std::string rowName(const testing::TestParamInfo<Row>& info) {
    std::string name = format("%s_%s_%u%s", info.param.converter.name.c_str(), nameOf(info.param.input),
                              info.param.passes, info.param.harmonicDb ? "_harmonic" : "");
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
INSTANTIATE_TEST_SUITE_P(CodeDensity, ConverterTable, testing::ValuesIn(table), rowName);

// Reports on the real bench's clock and generators that once went wrong, each on the seeds that
// showed it: a good card never faults, a bad one never passes. The 4 s sine's passes at some paces
// fall on a comb of its phases that their sum never fills (seeds 41 and 203: hundreds of empty
// codes where the sine expects samples); a generator's harmonics at -60 to -70 dBc bend a 1 s
// sine's INL by up to 3 LSB; a window of 40 codes about the carry 2047/2048 decides its DNL in 100
// passes (five minutes).
struct BenchCase {
    const char* name;
    Converter converter;
    Input input;
    unsigned passes;
    std::vector<unsigned> seeds;
    Generator generator;
    std::vector<Said> verdicts;
};
void PrintTo(const BenchCase& test, std::ostream* out) { *out << test.name; }
class RealBench : public testing::TestWithParam<BenchCase> {};

TEST_P(RealBench, GoodCardsNeverFaultAndBadOnesNeverPass) {
    const BenchCase& test = GetParam();
    for (unsigned seed : test.seeds) {
        SCOPED_TRACE(format("seed %u", seed));
        const ModelOutcome outcome = analyse(test.converter, test.input, test.passes, seed, 0, test.generator);
        EXPECT_NE(std::find(test.verdicts.begin(), test.verdicts.end(), outcome.verdict), test.verdicts.end())
            << nameOf(outcome.verdict) << "; missing " << codesText(outcome.density.missing) << ", faulty codes "
            << codesText(outcome.faulty) << ", DNL bound " << outcome.density.dnlBound << ", max |INL| "
            << largestInl(outcome.density) << " (bound " << outcome.density.inlBound << ")";
        if (test.converter.name == "ideal") {
            EXPECT_EQ(codesText(outcome.density.missing), "none");
        }
        if (test.converter.doubleAt) {
            EXPECT_EQ(codesText(outcome.density.missing), std::to_string(test.converter.doubleAt + 1));
        }
    }
}
const std::vector<Said> notAFault{Said::pass, Said::notJudged};
const std::vector<Said> passesOnly{Said::pass};
const std::vector<Said> faults{Said::fault};
INSTANTIATE_TEST_SUITE_P(
    CodeDensity, RealBench,
    testing::Values(
        BenchCase{"ideal_4s_sine_100_passes_on_a_comb", ideal(), Input::slowSine, 100, {41, 203}, {}, notAFault},
        BenchCase{"ideal_1s_sine_2000_passes_harmonics_60_dBc",
                  ideal(),
                  Input::freeSine,
                  2000,
                  {17, 23},
                  Generator{60},
                  notAFault},
        BenchCase{"spread_carry_window_100_passes",
                  spread(0.1),
                  Input::carryTriangle,
                  100,
                  {1, 2},
                  Generator{60},
                  passesOnly},
        BenchCase{"carry_2048_twice_as_wide_10_passes",
                  doubleAtCarry(2048),
                  Input::carryTriangle,
                  10,
                  {1, 2},
                  Generator{60},
                  faults},
        BenchCase{"ideal_31ms_sine_500_passes_the_remedy_named",
                  ideal(),
                  Input::fillingSine,
                  500,
                  {1, 2},
                  Generator{70},
                  notAFault},
        BenchCase{"faulty_4s_sine_200_passes", faulty(), Input::slowSine, 200, {41, 203}, {}, faults}),
    [](const testing::TestParamInfo<BenchCase>& instance) { return std::string(instance.param.name); });

// An ideal converter at any amplitude that stays inside the scale, from a few codes' worth to
// turning points in the end codes themselves, at the fewest passes and at 2000: tested, never a fault.
class IdealAtAnyAmplitude : public testing::TestWithParam<double> {};

TEST_P(IdealAtAnyAmplitude, IsNeverAtFault) {
    for (Input input : {Input::slowSine, Input::fastSine}) {
        const ModelOutcome few = analyse(ideal(), input, 4, 1, GetParam());
        for (unsigned passes : {4 + few.density.morePassesNeeded, 2000u})
            for (unsigned seed = 1; seed <= 2; ++seed) {
                SCOPED_TRACE(
                    format("%s of amplitude %.0f, %u passes, seed %u", nameOf(input), GetParam(), passes, seed));
                const ModelOutcome outcome = analyse(ideal(), input, passes, seed, GetParam());
                EXPECT_TRUE(outcome.density.tested);
                EXPECT_NE(nameOf(outcome.verdict), std::string("fault"))
                    << "faulty codes " << codesText(outcome.faulty) << ", DNL bound " << outcome.density.dnlBound
                    << ", max |INL| " << largestInl(outcome.density) << " (bound " << outcome.density.inlBound << ")";
            }
    }
}
INSTANTIATE_TEST_SUITE_P(CodeDensity, IdealAtAnyAmplitude, testing::Values(40.0, 300.0, 1200.0, 2045.0, 2047.6, 2047.9),
                         [](const testing::TestParamInfo<double>& instance) {
                             return "amplitude" + std::to_string(static_cast<int>(instance.param * 10)) + "tenths";
                         });

// Steady passes: each at its own level with Gaussian noise, judged on the normal curve of its
// mean and SD. Over thousands of them an ideal converter still shows no missing code, and a
// missing code where the curve expects plenty is found in every pass.
std::vector<unsigned> passesWithMissingCodes(const Converter& converter, unsigned passes, double noise, double lowest,
                                             double highest, unsigned seed) {
    const std::vector<double> levels = transitionLevels(converter);
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> level(lowest, highest);
    std::normal_distribution<double> noiseOf(0, noise);
    HistLog log;
    std::vector<unsigned> counts(codeCount);
    for (unsigned p = 0; p < passes; ++p) {
        std::fill(counts.begin(), counts.end(), 0);
        const double at = level(generator);
        for (unsigned i = 0; i < samplesPerPass; ++i) ++counts[quantise(levels, converter, at + noiseOf(generator))];
        log.passes.push_back(passOf(counts, p + 2));
    }
    const PassAnalysis analysis = analysePasses({log}, reportFalseFaultRate / 2);
    std::vector<unsigned> flagged;
    for (std::size_t p = 0; p < analysis.judgements[0].size(); ++p) {
        EXPECT_TRUE(analysis.judgements[0][p].steady) << "pass " << p + 1;
        if (!analysis.judgements[0][p].missing.empty()) flagged.push_back(static_cast<unsigned>(p + 1));
    }
    return flagged;
}

TEST(CodeDensityModel, SteadyPassesShowMissingCodesOfTheConverterOnly) {
    for (const double noise : {0.5, 2.0, 4.0}) {
        SCOPED_TRACE(format("noise %.1f LSB", noise));
        for (const unsigned passes : {10u, 2000u})
            EXPECT_EQ(codesText(passesWithMissingCodes(ideal(), passes, noise, 1000, 3000, passes)), "none")
                << passes << " passes of an ideal converter";
    }
    // Code 1500 missing, the level 0.2 to 0.8 code off it, 2 LSB of noise: some 190 samples expected.
    EXPECT_EQ(passesWithMissingCodes(faulty(), 200, 2, 1500.2, 1500.8, 7).size(), 200u);
}

// The same converters through the program: passes written as the bench writes them, the text
// report read back.
std::string logOf(const HistLog& log) {
    std::string rows = report_fixtures::histHeader();
    for (const Pass& pass : log.passes) {
        report_fixtures::Counts counts;
        for (unsigned code = pass.minCode; code <= pass.maxCode; ++code)
            if (pass.countOf(code)) counts.emplace_back(code, pass.countOf(code));
        rows += report_fixtures::passRow(pass.channel, report_fixtures::plusMinus + "5V", counts);
    }
    return rows;
}

TEST(CodeDensityModel, GeneratedLogsThroughTheReport) {
    using report_fixtures::numberAfter;
    testing_support::TemporaryDirectory directory;
    const std::string name = "CH05 " + report_fixtures::plusMinusUtf8 + "5V";
    // The report's verdict: pass (0) or not judged (4) for the ideal converter (not judged where the
    // input cannot show its INL: no pass on missing codes alone), fault (3) for the faulty one.
    const auto blockOf = [&](const Converter& converter, Input input, unsigned passes, unsigned seed) {
        report_fixtures::writeFile("HIST0000.LOG",
                                   logOf(generatePasses(converter, input, passes, seed, amplitudeOf(input))));
        const report_fixtures::ReportRun run = report_fixtures::runReport("HIST0000.LOG");
        if (converter.name == "ideal")
            EXPECT_TRUE(run.status == 0 || run.status == 4) << run.status << run.err;
        else
            EXPECT_EQ(run.status, 3) << run.err;
        return report_fixtures::densityBlock(run.out, name);
    };
    const auto lineStarting = [](const std::vector<std::string>& block, const std::string& start) {
        for (const std::string& line : block)
            if (line.rfind(start, 0) == 0) return line;
        return std::string();
    };

    {
        SCOPED_TRACE("ideal converter, 0.37 s sine on the bench's clock, the fewest passes");
        const std::vector<std::string> block = blockOf(ideal(), Input::fastSine, minimumPasses(Input::fastSine), 2);
        ASSERT_GE(block.size(), 8u);
        EXPECT_EQ(lineStarting(block, "  missing codes: "), "  missing codes: none");
        // At 3.003 to 3.02 ms a sample, with the waits' jitter adding up, no sample repeats another's phase.
        EXPECT_LT(numberAfter(block, "their counts spread "), 1.1);
        const double bound = numberAfter(block, "by no more than \xC2\xB1");
        EXPECT_LE(std::fabs(numberAfter(block, "DNL: max ")), bound);
        EXPECT_LE(std::fabs(numberAfter(block, ", min ")), bound);
        // Turning points at 2048.04 -+ 1000, the noise 0.7 LSB.
        const std::string leftOut = lineStarting(block, "  left out: ");
        EXPECT_NEAR(numberAfter({leftOut}, "(the sine turns in code "), 1048, 1) << leftOut;
        EXPECT_NEAR(numberAfter({leftOut}, ") and codes "), 3046, 2) << leftOut;
        EXPECT_NE(leftOut.find(" and codes 3"), std::string::npos) << leftOut;
        EXPECT_EQ(lineStarting(block, "  INL not judged: ").rfind("  INL not judged: the passes' own spread allows", 0),
                  0u);
    }
    {
        SCOPED_TRACE("faulty converter, triangle 1000.45 to 3000.45, 200 passes");
        const std::vector<std::string> block = blockOf(faulty(), Input::ramp, 200, 1);
        ASSERT_GE(block.size(), 8u);
        EXPECT_EQ(lineStarting(block, "  missing codes: "), "  missing codes: 1500");
        EXPECT_NEAR(numberAfter(block, "    code 1800: DNL "), 1, numberAfter(block, "by no more than \xC2\xB1"));
        const std::string leftOut = lineStarting(block, "  left out: ");
        EXPECT_EQ(leftOut.rfind("  left out: codes 999 to 1003 (", 0), 0u) << leftOut;
        EXPECT_NEAR(numberAfter({leftOut}, "(the ramp ends in code "), 1001, 1) << leftOut;
        // 4.9 sweeps a pass: the part sweep each pass adds is a different stretch of the triangle.
        EXPECT_EQ(lineStarting(block, "  INL not judged: ").rfind("  INL not judged: the passes' own spread allows", 0),
                  0u);
    }
    {
        SCOPED_TRACE("ideal converter, 4 s sine, 200 passes of 0.75 of a period from random phases");
        const std::vector<std::string> block = blockOf(ideal(), Input::slowSine, 200, 3);
        ASSERT_GE(block.size(), 8u);
        EXPECT_EQ(
            lineStarting(block, "  INL not judged: ").rfind("  INL not judged: the passes cover the input unevenly", 0),
            0u);
        EXPECT_NEAR(numberAfter(block, "sine of amplitude "), 1700, 1.5);
        EXPECT_NE(lineStarting(block, "  model: sine").find(" \xC2\xB1 1.50 codes about code "), std::string::npos)
            << "from its turning points";
        EXPECT_NEAR(numberAfter(block, "codes about code "), 2048 + turnOf(3), 1.5);
    }
}

}  // namespace
