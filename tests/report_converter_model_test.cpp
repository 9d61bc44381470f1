// The code-density test against converters whose truth is known: transition levels with chosen
// widths, Gaussian noise before quantising, and the inputs a bench feeds, sampled as the bench
// takes a pass (1001 consecutive samples, one every 3 ms). Every log is generated from a seed.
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
#include "model/text.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report;

enum class Converter { ideal, faulty, bowed };
enum class Input { slowSine, fastSine, ramp, overdrivenRamp, clippedSine };

const char* nameOf(Converter converter) {
    switch (converter) {
        case Converter::ideal: return "ideal";
        case Converter::faulty: return "faulty";
        case Converter::bowed: return "bowed";
    }
    return "";
}
const char* nameOf(Input input) {
    switch (input) {
        case Input::slowSine: return "4 s sine";
        case Input::fastSine: return "0.37 s sine";
        case Input::ramp: return "ramp 1000-3000";
        case Input::overdrivenRamp: return "overdriven ramp";
        case Input::clippedSine: return "clipped 0.37 s sine";
    }
    return "";
}

// The faulty converter: code 1500 missing, 1800 twice as wide, 2200 of 0.5 LSB and 2500 of 1.5,
// the levels between shifted by the widths so that every other code is ideal. The bowed one:
// an INL of a bow 3 LSB high over the scale, its DNL under 0.003.
constexpr unsigned missingCode = 1500, doubleCode = 1800, narrowCode = 2200, wideCode = 2500;
constexpr double bowHeight = 3;

// levels[k] is the input (in codes) at which code k begins, for k = 1 to 4095; levels[0] is unused.
std::vector<double> transitionLevels(Converter converter) {
    std::vector<double> levels(codeCount);
    double width[codeCount];
    std::fill(std::begin(width), std::end(width), 1.0);
    if (converter == Converter::faulty) {
        width[missingCode] = 0;
        width[doubleCode] = 2;
        width[narrowCode] = 0.5;
        width[wideCode] = 1.5;
    }
    levels[1] = 0.5;
    for (std::size_t code = 1; code + 1 < codeCount; ++code) levels[code + 1] = levels[code] + width[code];
    if (converter == Converter::bowed)
        for (std::size_t code = 1; code < codeCount; ++code) {
            const double at = static_cast<double>(code) / codeCount;
            levels[code] += bowHeight * 4 * at * (1 - at);
        }
    return levels;
}

unsigned quantise(const std::vector<double>& levels, double input) {
    return static_cast<unsigned>(std::upper_bound(levels.begin() + 1, levels.end(), input) - levels.begin() - 1);
}

constexpr double sampleSeconds = 0.003;

// A sine's amplitude in codes unless a test chooses another.
double amplitudeOf(Input input) {
    return input == Input::fastSine ? 1000 : input == Input::slowSine ? 1700 : 2300;
}

// The input at sample `i` of a pass, for a pass that starts at `start` (a phase from 0 to 1). A
// sine's offset puts its turning points at `turn` (0 to 1) into their codes.
double inputAt(Input input, unsigned i, double start, double turn, double amplitude) {
    const double t = sampleSeconds * i;
    const auto sine = [&](double period) {
        return 2048 + turn + amplitude * std::sin(2 * std::numbers::pi * (start + t / period));
    };
    // A ramp swept once a pass, the sweep not locked to the samples.
    const auto ramp = [&](double from, double to) { return from + (to - from) * (i + start) / samplesPerPass; };
    switch (input) {
        case Input::slowSine: return sine(4);
        case Input::fastSine: return sine(0.37);
        case Input::ramp: return ramp(1000.3, 3000.6);
        case Input::overdrivenRamp: return ramp(-100, 4195);
        case Input::clippedSine: return sine(0.37);
    }
    return 0;
}

// The noise on the input: 0.3, 0.5 or 0.7 LSB RMS by the seed; and where in their codes a sine's
// turning points fall.
double noiseOf(unsigned seed) {
    return 0.3 + 0.2 * (seed % 3);
}
double turnOf(unsigned seed) {
    return std::fmod(0.3 + 0.37 * seed, 1.0);
}

// A pass of channel 5 at +-5V as the log reader makes it from its counts of codes 0 to 4095.
Pass passOf(const std::vector<unsigned>& counts, std::uint64_t line) {
    Pass pass;
    pass.line = line;
    pass.channel = 5;
    pass.range = 0;
    double sum = 0, squares = 0;
    pass.minCode = codeCount;
    for (unsigned code = 0; code < codeCount; ++code) {
        if (!counts[code]) continue;
        pass.minCode = std::min(pass.minCode, code);
        pass.maxCode = code;
        sum += static_cast<double>(code) * counts[code];
        squares += static_cast<double>(code) * code * counts[code];
    }
    pass.mean = sum / samplesPerPass;
    pass.sd = std::sqrt(std::max(0.0, squares / samplesPerPass - pass.mean * pass.mean));
    pass.counts.assign(counts.begin() + pass.minCode, counts.begin() + pass.maxCode + 1);
    return pass;
}

// Passes as the log reader makes them, each from a random phase (the operator starts the monitor
// whenever), through the converter with Gaussian noise before quantising.
HistLog generatePasses(Converter converter, Input input, unsigned passes, unsigned seed, double amplitude) {
    const std::vector<double> levels = transitionLevels(converter);
    std::mt19937_64 generator(seed * 7919 + static_cast<unsigned>(input) * 131 + static_cast<unsigned>(converter));
    std::uniform_real_distribution<double> phase(0, 1);
    std::normal_distribution<double> noise(0, noiseOf(seed));
    HistLog log;
    log.file = "model";
    std::vector<unsigned> counts(codeCount);
    for (unsigned p = 0; p < passes; ++p) {
        std::fill(counts.begin(), counts.end(), 0);
        const double start = phase(generator);
        for (unsigned i = 0; i < samplesPerPass; ++i)
            ++counts[quantise(levels, inputAt(input, i, start, turnOf(seed), amplitude) + noise(generator))];
        log.passes.push_back(passOf(counts, p + 2));
    }
    return log;
}

enum class Verdict { pass, fault, notJudged };
const char* nameOf(Verdict verdict) {
    return verdict == Verdict::pass ? "pass" : verdict == Verdict::fault ? "fault" : "not judged";
}

// The codes a tested density finds at fault: missing, or with a DNL beyond the bound.
std::vector<unsigned> faultyCodes(const CodeDensity& density) {
    std::vector<unsigned> codes = density.missing;
    for (std::size_t i = 0; i < density.dnl.size(); ++i)
        if (std::fabs(density.dnl[i]) > density.dnlBound) codes.push_back(density.firstCode + static_cast<unsigned>(i));
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

double largestInl(const CodeDensity& density) {
    double largest = 0;
    for (double inl : density.inl) largest = std::max(largest, std::fabs(inl));
    return largest;
}

// The verdict on one density, as the card's verdict takes it.
Verdict verdictOf(const CodeDensity& density) {
    if (!density.tested) return Verdict::notJudged;
    if (!faultyCodes(density).empty()) return Verdict::fault;
    if (density.inlJudged && largestInl(density) > density.inlBound) return Verdict::fault;
    return Verdict::pass;
}

// The true DNL and INL of the tested codes, on the same footing as the report's: widths over the
// slope of the best straight line through the true levels of those codes' transitions, INL at
// each code's upper transition off that line.
struct Truth {
    std::vector<double> dnl, inl;
};
Truth truthOf(Converter converter, const CodeDensity& density) {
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

struct Outcome {
    CodeDensity density;
    Verdict verdict;
    std::vector<unsigned> faulty;
};
Outcome analyse(Converter converter, Input input, unsigned passes, unsigned seed, double amplitude = 0) {
    const std::vector<Log> logs{
        generatePasses(converter, input, passes, seed, amplitude ? amplitude : amplitudeOf(input))};
    PassAnalysis analysis = analysePasses(logs);
    Outcome outcome;
    if (analysis.densities.empty()) {
        outcome.verdict = Verdict::notJudged;
        return outcome;
    }
    outcome.density = std::move(analysis.densities.front());
    outcome.verdict = verdictOf(outcome.density);
    outcome.faulty = faultyCodes(outcome.density);
    return outcome;
}

// The fewest passes of `input` the test runs on, as the report itself works it out.
unsigned minimumPasses(Input input) {
    const Outcome few = analyse(Converter::ideal, input, 4, 1);
    return 4 + few.density.morePassesNeeded;
}

std::string codesText(const std::vector<unsigned>& codes) {
    std::string text;
    for (unsigned code : codes) text += (text.empty() ? "" : " ") + std::to_string(code);
    return text.empty() ? "none" : text;
}

// One row of the table: the verdict the card gets from the code density (any of `verdicts`), and
// the codes it finds at fault: every one of mustFind, and none outside mustFind and mayFind.
struct Row {
    Converter converter;
    Input input;
    unsigned passes;  // 0 for the fewest the test runs on
    std::vector<Verdict> verdicts;
    std::vector<unsigned> mustFind;
    std::vector<unsigned> mayFind;
};
void PrintTo(const Row& row, std::ostream* out) {
    *out << nameOf(row.converter) << " converter, " << nameOf(row.input) << ", ";
    *out << (row.passes ? std::to_string(row.passes) : std::string("the fewest")) << " passes";
}
const std::vector<unsigned> allFaults{missingCode, doubleCode, narrowCode, wideCode};
const std::vector<Verdict> passOrFault{Verdict::pass, Verdict::fault};

// Every input covers codes 1500 to 2500 whole. Bounds at these counts (0.5 LSB noise): about
// 1.0-2.5 LSB at the fewest passes and at 40, 0.5-1.4 at 200, 0.14-0.5 at 2000. The missing code
// is found once it expects more than about 12 samples times the dispersion, the double-width code
// (DNL +1) once the bound is well under 1, the 0.5 and 1.5 LSB codes once it is well under 0.5.
// The bow is 0.5-2 LSB of INL on the tested codes: only a ramp's tight INL bound sees it, and a
// clipped sine's at 2000 passes may; a 4 s sine's passes (0.75 of a period from a random phase)
// never let the INL be judged.
const std::vector<Row> table = {
    {Converter::ideal, Input::slowSine, 0, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::slowSine, 40, {Verdict::notJudged}, {}, {}},
    {Converter::ideal, Input::slowSine, 200, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::slowSine, 2000, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::fastSine, 0, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::fastSine, 40, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::fastSine, 200, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::fastSine, 2000, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::ramp, 0, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::ramp, 40, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::ramp, 200, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::ramp, 2000, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::overdrivenRamp, 0, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::overdrivenRamp, 40, {Verdict::notJudged}, {}, {}},
    {Converter::ideal, Input::overdrivenRamp, 200, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::overdrivenRamp, 2000, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::clippedSine, 0, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::clippedSine, 40, {Verdict::notJudged}, {}, {}},
    {Converter::ideal, Input::clippedSine, 200, {Verdict::pass}, {}, {}},
    {Converter::ideal, Input::clippedSine, 2000, {Verdict::pass}, {}, {}},

    {Converter::faulty, Input::slowSine, 0, passOrFault, {}, allFaults},
    {Converter::faulty, Input::slowSine, 40, {Verdict::notJudged}, {}, {}},
    {Converter::faulty, Input::slowSine, 200, {Verdict::fault}, {missingCode}, allFaults},
    {Converter::faulty, Input::slowSine, 2000, {Verdict::fault}, allFaults, {}},
    {Converter::faulty, Input::fastSine, 0, passOrFault, {}, allFaults},
    {Converter::faulty, Input::fastSine, 40, passOrFault, {}, allFaults},
    {Converter::faulty, Input::fastSine, 200, {Verdict::fault}, {missingCode}, allFaults},
    {Converter::faulty, Input::fastSine, 2000, {Verdict::fault}, allFaults, {}},
    {Converter::faulty, Input::ramp, 0, passOrFault, {}, allFaults},
    {Converter::faulty, Input::ramp, 40, {Verdict::fault}, {missingCode}, allFaults},
    {Converter::faulty, Input::ramp, 200, {Verdict::fault}, {missingCode, doubleCode}, allFaults},
    {Converter::faulty, Input::ramp, 2000, {Verdict::fault}, allFaults, {}},
    {Converter::faulty, Input::overdrivenRamp, 0, passOrFault, {}, allFaults},
    {Converter::faulty, Input::overdrivenRamp, 40, {Verdict::notJudged}, {}, {}},
    {Converter::faulty, Input::overdrivenRamp, 200, {Verdict::fault}, {missingCode, doubleCode}, allFaults},
    {Converter::faulty, Input::overdrivenRamp, 2000, {Verdict::fault}, allFaults, {}},
    {Converter::faulty, Input::clippedSine, 0, passOrFault, {}, allFaults},
    {Converter::faulty, Input::clippedSine, 40, {Verdict::notJudged}, {}, {}},
    {Converter::faulty, Input::clippedSine, 200, passOrFault, {}, allFaults},
    {Converter::faulty, Input::clippedSine, 2000, {Verdict::fault}, {missingCode, doubleCode}, {narrowCode, wideCode}},

    {Converter::bowed, Input::slowSine, 0, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::slowSine, 40, {Verdict::notJudged}, {}, {}},
    {Converter::bowed, Input::slowSine, 200, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::slowSine, 2000, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::fastSine, 0, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::fastSine, 40, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::fastSine, 200, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::fastSine, 2000, passOrFault, {}, {}},
    {Converter::bowed, Input::ramp, 0, passOrFault, {}, {}},
    {Converter::bowed, Input::ramp, 40, passOrFault, {}, {}},
    {Converter::bowed, Input::ramp, 200, {Verdict::fault}, {}, {}},
    {Converter::bowed, Input::ramp, 2000, {Verdict::fault}, {}, {}},
    {Converter::bowed, Input::overdrivenRamp, 0, passOrFault, {}, {}},
    {Converter::bowed, Input::overdrivenRamp, 40, {Verdict::notJudged}, {}, {}},
    {Converter::bowed, Input::overdrivenRamp, 200, {Verdict::fault}, {}, {}},
    {Converter::bowed, Input::overdrivenRamp, 2000, {Verdict::fault}, {}, {}},
    {Converter::bowed, Input::clippedSine, 0, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::clippedSine, 40, {Verdict::notJudged}, {}, {}},
    {Converter::bowed, Input::clippedSine, 200, {Verdict::pass}, {}, {}},
    {Converter::bowed, Input::clippedSine, 2000, passOrFault, {}, {}},
};

constexpr unsigned seedsPerRow = 3;

class ConverterTable : public testing::TestWithParam<Row> {};

TEST_P(ConverterTable, VerdictFaultyCodesAndTruthWithinTheBounds) {
    const Row& row = GetParam();
    const unsigned passes = row.passes ? row.passes : minimumPasses(row.input);
    for (unsigned seed = 1; seed <= seedsPerRow; ++seed) {
        SCOPED_TRACE(format("%s converter, %s, %u passes, seed %u (noise %.1f LSB)", nameOf(row.converter),
                            nameOf(row.input), passes, seed, noiseOf(seed)));
        const Outcome outcome = analyse(row.converter, row.input, passes, seed);
        const CodeDensity& density = outcome.density;
        EXPECT_NE(std::find(row.verdicts.begin(), row.verdicts.end(), outcome.verdict), row.verdicts.end())
            << nameOf(outcome.verdict) << "; faulty codes " << codesText(outcome.faulty) << ", DNL bound "
            << density.dnlBound << ", max |INL| " << largestInl(density) << " (bound " << density.inlBound
            << (density.inlJudged ? "" : ", not judged") << ")";
        for (unsigned code : row.mustFind)
            EXPECT_TRUE(std::binary_search(outcome.faulty.begin(), outcome.faulty.end(), code))
                << code << " not found; faulty codes " << codesText(outcome.faulty);
        for (unsigned code : outcome.faulty)
            EXPECT_TRUE(std::find(row.mustFind.begin(), row.mustFind.end(), code) != row.mustFind.end() ||
                        std::find(row.mayFind.begin(), row.mayFind.end(), code) != row.mayFind.end())
                << code << " found at fault; DNL bound " << density.dnlBound;
        if (!density.tested) continue;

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
        if (row.converter == Converter::ideal && density.model == CodeDensity::Model::sine) {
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
    std::string name = format("%s_%s_%u", nameOf(info.param.converter), nameOf(info.param.input), info.param.passes);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
INSTANTIATE_TEST_SUITE_P(CodeDensity, ConverterTable, testing::ValuesIn(table), rowName);

// An ideal converter at any amplitude that stays inside the scale, from a few codes' worth to
// turning points in the end codes themselves, at the fewest passes and at 2000: never a fault.
class IdealAtAnyAmplitude : public testing::TestWithParam<double> {};

TEST_P(IdealAtAnyAmplitude, IsNeverAtFault) {
    for (Input input : {Input::slowSine, Input::fastSine}) {
        const Outcome few = analyse(Converter::ideal, input, 4, 1, GetParam());
        for (unsigned passes : {4 + few.density.morePassesNeeded, 2000u})
            for (unsigned seed = 1; seed <= 2; ++seed) {
                SCOPED_TRACE(
                    format("%s of amplitude %.0f, %u passes, seed %u", nameOf(input), GetParam(), passes, seed));
                const Outcome outcome = analyse(Converter::ideal, input, passes, seed, GetParam());
                EXPECT_TRUE(outcome.density.tested);
                EXPECT_EQ(nameOf(outcome.verdict), std::string("pass"))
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
std::vector<unsigned> passesWithMissingCodes(Converter converter, unsigned passes, double noise, double lowest,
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
        for (unsigned i = 0; i < samplesPerPass; ++i) ++counts[quantise(levels, at + noiseOf(generator))];
        log.passes.push_back(passOf(counts, p + 2));
    }
    const PassAnalysis analysis = analysePasses({log});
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
            EXPECT_EQ(codesText(passesWithMissingCodes(Converter::ideal, passes, noise, 1000, 3000, passes)), "none")
                << passes << " passes of an ideal converter";
    }
    // Code 1500 missing, the level 0.2 to 0.8 code off it, 2 LSB of noise: some 190 samples expected.
    EXPECT_EQ(passesWithMissingCodes(Converter::faulty, 200, 2, 1500.2, 1500.8, 7).size(), 200u);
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
    // The report's verdict: pass (0) for the ideal converter, fault (3) for the faulty one.
    const auto blockOf = [&](Converter converter, Input input, unsigned passes, unsigned seed) {
        report_fixtures::writeFile("HIST0000.LOG",
                                   logOf(generatePasses(converter, input, passes, seed, amplitudeOf(input))));
        const report_fixtures::ReportRun run = report_fixtures::runReport("HIST0000.LOG");
        EXPECT_EQ(run.status, converter == Converter::ideal ? 0 : 3) << run.err;
        return report_fixtures::densityBlock(run.out, name);
    };
    const auto lineStarting = [](const std::vector<std::string>& block, const std::string& start) {
        for (const std::string& line : block)
            if (line.rfind(start, 0) == 0) return line;
        return std::string();
    };

    {
        SCOPED_TRACE("ideal converter, 0.37 s sine (its samples repeat every 370), the fewest passes");
        const std::vector<std::string> block =
            blockOf(Converter::ideal, Input::fastSine, minimumPasses(Input::fastSine), 2);
        ASSERT_GE(block.size(), 8u);
        EXPECT_EQ(lineStarting(block, "  missing codes: "), "  missing codes: none");
        EXPECT_GT(numberAfter(block, "their counts spread "), 1.3) << "samples that repeat";
        const double bound = numberAfter(block, "stays within \xC2\xB1");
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
        SCOPED_TRACE("faulty converter, ramp 1000.3 to 3000.6, 200 passes");
        const std::vector<std::string> block = blockOf(Converter::faulty, Input::ramp, 200, 1);
        ASSERT_GE(block.size(), 8u);
        EXPECT_EQ(lineStarting(block, "  missing codes: "), "  missing codes: 1500");
        EXPECT_NEAR(numberAfter(block, "    code 1800: DNL "), 1, 0.3);
        const std::string leftOut = lineStarting(block, "  left out: ");
        EXPECT_EQ(leftOut.rfind("  left out: codes 1000 to 1002 (", 0), 0u) << leftOut;
        EXPECT_NEAR(numberAfter({leftOut}, "(the ramp ends in code "), 1001, 1) << leftOut;
        EXPECT_EQ(lineStarting(block, "  INL not judged"), "") << "a ramp's sweeps cover it alike";
    }
    {
        SCOPED_TRACE("ideal converter, 4 s sine, 200 passes of 0.75 of a period from random phases");
        const std::vector<std::string> block = blockOf(Converter::ideal, Input::slowSine, 200, 3);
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

// Not a check but a measurement, for the false-fault rate of each converter, input and pass
// count over many seeds: --gtest_also_run_disabled_tests, with SURVEY_SEEDS (20 unless set),
// SURVEY_PASSES (one pass count instead of the table's) and SURVEY_IDEAL (the ideal converter
// only). Per row: the verdicts, and the largest error of any code's DNL and INL against the
// truth, as a share of its bound (under 1 where the bounds hold); then, for each run that found
// something, the codes at fault, the tested codes, the dispersion and DNL bound, the largest INL
// and its bound ("INL -" where not judged) and the model.
const char* environment(const char* name) {
    return std::getenv(name);
}

TEST(CodeDensityModel, DISABLED_Survey) {
    const unsigned seeds =
        environment("SURVEY_SEEDS") ? static_cast<unsigned>(std::atoi(environment("SURVEY_SEEDS"))) : 20;
    for (Converter converter : {Converter::ideal, Converter::faulty, Converter::bowed}) {
        if (environment("SURVEY_IDEAL") && converter != Converter::ideal) continue;
        for (Input input : {Input::slowSine, Input::fastSine, Input::ramp, Input::overdrivenRamp, Input::clippedSine}) {
            const std::vector<unsigned> counts =
                environment("SURVEY_PASSES")
                    ? std::vector<unsigned>{static_cast<unsigned>(std::atoi(environment("SURVEY_PASSES")))}
                    : std::vector<unsigned>{minimumPasses(input), 40u, 200u, 2000u};
            for (unsigned passes : counts) {
                unsigned verdicts[3] = {};
                std::string found;
                double worstDnlError = 0, worstInlError = 0;
                for (unsigned seed = 1; seed <= seeds; ++seed) {
                    const Outcome outcome = analyse(converter, input, passes, seed);
                    const CodeDensity& density = outcome.density;
                    ++verdicts[static_cast<int>(outcome.verdict)];
                    if (!density.tested) continue;
                    const Truth truth = truthOf(converter, density);
                    for (std::size_t i = 0; i < truth.dnl.size(); ++i) {
                        worstDnlError =
                            std::max(worstDnlError, std::fabs(density.dnl[i] - truth.dnl[i]) / density.dnlBound);
                        worstInlError =
                            std::max(worstInlError, std::fabs(density.inl[i] - truth.inl[i]) / density.inlBound);
                    }
                    if (outcome.verdict == Verdict::fault)
                        found +=
                            format("\n    seed %u: %s; codes %u-%u, dispersion %.2f, DNL bound %.2f, INL %.2f/%s %s",
                                   seed, codesText(outcome.faulty).c_str(), density.firstCode, density.lastCode(),
                                   density.dispersion, density.dnlBound, largestInl(density),
                                   density.inlJudged ? format("%.2f", density.inlBound).c_str() : "-",
                                   density.model == CodeDensity::Model::sine ? "sine" : "ramp");
                }
                std::printf(
                    "%-7s %-20s %5u passes: pass %2u, fault %2u, not judged %2u; DNL error/bound %.2f, INL %.2f%s\n",
                    nameOf(converter), nameOf(input), passes, verdicts[0], verdicts[1], verdicts[2], worstDnlError,
                    worstInlError, found.c_str());
                std::fflush(stdout);
            }
        }
    }
}

}  // namespace
