// quelnix-report: the missing codes of each histogram pass, and the code-density test (DNL, INL and
// missing codes) over the passes of one channel and range added up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyse/decision.hpp"
#include "model/model.hpp"

namespace report {

// A pass is a steady input when its codes spread like noise about one level: its span is under
// steadySpanLimit codes, or at least steadySpanPerSd times its RMS noise (1001 normal samples span
// about 6.5 SD; a sine spans 2.8 SD, a ramp 3.5 SD).
inline constexpr unsigned steadySpanLimit = 8;
inline constexpr double steadySpanPerSd = 4.5;
// An empty code of a steady pass is a missing code only where the normal curve of the pass
// expects so many samples that an empty code by chance comes under steadyMissingRisk over all the
// codes inside the spans of all the steady passes given: ln(codes / steadyMissingRisk), and at
// least leastExpectedCount (e^-5, under 1% for one code). A risk of 1% for each pass alone would
// make a false missing code likely somewhere in a long session of an ideal converter.
inline constexpr double leastExpectedCount = 5;
inline constexpr double steadyMissingRisk = 0.01;

// The passes of one channel and range that are no steady input, added up over all logs given.
struct CodeDensity {
    unsigned channel = 0;
    int range = 0;
    unsigned passes = 0;
    std::array<std::uint64_t, codeCount> counts{};
    std::uint64_t samples = 0;
    unsigned minCode = 0;  // the observed span of the sum
    unsigned maxCode = 0;

    // The test needs a span of minimumSpan codes and samplesPerCode on average inside it.
    static constexpr unsigned minimumSpan = 64;
    static constexpr double samplesPerCode = 16;
    bool tested = false;
    unsigned morePassesNeeded = 0;  // when untested; 0 when more passes of this input cannot help

    // When tested: the codes the input covers whole, lowEnd.codes in from minCode to highEnd.codes
    // in from maxCode (see LeftOut); the model and how well each one fitted (chi-square per degree
    // of freedom: about the counts' dispersion for a converter with no fault), the expected count,
    // DNL and INL per code. Both come from the transition levels less a best straight line through
    // them, whose slope is the LSB: a gain or offset, and for a sine its amplitude and offset, are
    // taken off with it.
    enum class Model { ramp, sine };
    Model model = Model::ramp;
    double rampFit = 0;
    double sineFit = 0;
    double sineAmplitude = 0;  // codes, from the sine's best straight line
    double sineOffset = 0;     // codes
    // How far each could be off, 99 times in 100, from the spread of the passes' own lines. Where
    // the passes cover the sine unevenly (see inlSpreadRatio), both come from its turning points
    // instead, the codes that hold the peaks of the counts, to within 1.5 codes.
    double sineAmplitudeError = 0;
    double sineOffsetError = 0;

    // The codes at one end of the sum that the input does not cover whole. Where the input is
    // clipped (it reaches past the end of the scale) only the end code, which holds the clipped
    // part. Otherwise the input ends or turns inside a code (inputEnd: for a sine the code with
    // the peak count, for a ramp the outermost code with half the typical count or more), and the
    // noise on it spreads samples noiseReach codes beyond that: it thins the codes as far inside
    // too, so the test leaves out the inputEnd code and noiseReach codes inside it (at least one).
    enum class End { clipped, turningPoint, rampEnd };
    struct LeftOut {
        End why = End::clipped;
        unsigned inputEnd = 0;
        unsigned noiseReach = 0;
        unsigned codes = 0;  // from the end of the sum inwards
    };
    LeftOut lowEnd, highEnd;

    unsigned firstCode = 0;
    std::vector<double> expected;
    std::vector<double> dnl;  // LSB
    std::vector<double> inl;  // LSB, at each code's upper transition: it changes by the code's DNL
    // The counts' variance over their mean, from the spread of the passes' counts about their
    // average, in the stretch of codes that sets the DNL bound; at least 1. Samples that repeat
    // (an input whose period is a whole number of sample times, or one that dwells) raise it.
    double dispersion = 1;
    // The |DNL| that a converter with no fault stays within at every code, 99 times in 100.
    double dnlBound = 0;
    // The same for the largest |INL|, from the spread of the passes' own transition levels.
    double inlBound = 0;
    // How much more the passes' own transition levels spread than independent samples would:
    // about 1 or less where every pass covers the input alike (a ramp's sweep, whole periods of a
    // sine), far more where each pass sees a different share of it (part of a period from a
    // different phase each time).
    double inlSpreadRatio = 0;
    static constexpr double unevenCoverRatio = 2;
    // Whether the INL can tell a fault at all; when not, why (one sentence, without a full stop).
    // Passes that cover the input unevenly describe the passes, not the converter; and a bound
    // wider than inlBoundTooWide LSB would pass any converter a card could hold.
    static constexpr double inlBoundTooWide = 4;
    bool inlJudged = false;
    std::string inlNotJudged;
    // The chance, over all the tested codes together, that a converter with no fault shows a
    // missing code: a code is missing when it is empty where the model expects at least
    // dispersion * ln(codes / missingCodeRisk) samples.
    static constexpr double missingCodeRisk = 0.01;
    std::vector<unsigned> missing;  // empty where the model expects enough samples (above)
    unsigned lastCode() const { return firstCode + static_cast<unsigned>(dnl.size()) - 1; }
};

// How the empty codes of one pass were judged.
struct PassJudgement {
    bool steady = true;
    // Codes inside the span that never occurred; which ones, emptyCodes(pass) tells: kept for every
    // pass, their ranges would take more memory than the passes' counts.
    unsigned emptyCount = 0;
    // Steady: judged on the normal distribution of the pass's mean and RMS noise. Moving: judged
    // on the code density of its channel and range when that was tested, otherwise not at all.
    std::size_t density = 0;  // index into PassAnalysis::densities, for a moving pass
    bool judged = true;
    std::vector<unsigned> missing;  // the empty codes that are significant
};

struct PassAnalysis {
    std::vector<std::vector<PassJudgement>> judgements;  // [log][pass]; empty for a 48-channel log
    std::vector<CodeDensity> densities;                  // in the order of their first pass
    double steadyLeastExpected = leastExpectedCount;     // the expected count a steady pass's missing code needs
    double falseFaultRate = 0;  // the chance of a false fault that these tests share, together
};
// `falseFaultRate`: the share of the report's false-fault rate that all these tests have together
// (analyse gives them half of it).
PassAnalysis analysePasses(const std::vector<Log>& logs, double falseFaultRate = rateOfEach(reportFalseFaultRate, 2));

// Which codes at each end of a tested density were left out, and why, in one sentence without a full stop.
std::string leftOutText(const CodeDensity& density);

// Samples that the normal distribution of `mean` and `sd` puts on `code`, out of `samples`.
double normalCount(double samples, double mean, double sd, double code);

// The code ranges inside a pass's observed span that never occurred, first and last code each.
std::vector<std::pair<unsigned, unsigned>> emptyCodes(const Pass& pass);

}  // namespace report
