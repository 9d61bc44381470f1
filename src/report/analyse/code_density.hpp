// quelnix-report: the code-density test (missing codes, stuck bits, DNL and INL) over the passes of
// one channel and range added up, and the analysis of all passes that runs it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analyse/pass_judgement.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"

namespace report {

// The default tolerances the DNL and INL are judged against where the limits file gives none: a
// 12-bit converter's usual |DNL| <= 0.5 LSB and |INL| <= 1 LSB.
inline constexpr double defaultDnlTolerance = 0.5;
inline constexpr double defaultInlTolerance = 1;

// The pace the passes were sampled at: the span of sample periods the bench's run records
// measured, or, without one, the span any bench keeps (the monitor's loop is paced by its waits
// and its work, not by a clock: 3.003 to 3.020 ms a sample).
struct SamplePace {
    double fastestMs = 3.003, slowestMs = 3.020;
    bool measured = false;
    double middleMs() const { return (fastestMs + slowestMs) / 2; }
};

// What to feed so that the figures a density left undecided are decided, computed from the pace,
// the generator's distortion, the tolerances and how each bound shrinks with the passes: a sine
// of a period and amplitude (or the input as it was), and the passes of it in all.
struct DensityRemedy {
    bool needed = false;
    bool possible = true;  // false: nothing at this pace and with this generator decides it (text says why)
    bool newInput = false;
    double periodMs = 0;                // with newInput: a sine of this period
    double amplitude = 0;               // codes; a sine's amplitude, a ramp's half sweep
    double centre = 0;                  // codes
    unsigned passes = 0;                // in all
    double dnlBound = 0, inlBound = 0;  // LSB: the bounds the remedy is sized to reach
    std::string text;
};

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
    static constexpr unsigned minimumSpan = 16;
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
    // The counts' variance over their mean (as if the samples came in clumps of that size), from
    // how the passes' own counts of each code spread about their mean pass, in the stretch of codes
    // that sets the DNL bound; at least 1. Samples that repeat (an input whose period is a whole
    // number of sample times, or one that dwells) raise it, and so do passes that each see a
    // different part of the input. A fixed pattern of the converter is the same in every pass and
    // cannot raise it: it is a finding of the test. Where consecutive passes of a slow input tile
    // it (a sawtooth longer than a pass), the counts' spread about the model, if smaller, is taken.
    double dispersion = 1;
    // Where neighbouring codes deviate from the model alike (their correlation beyond
    // combCorrelation in a stretch), the passes' samples fall on a comb of the input's phases that
    // their sum never fills, the same in every pass: the sum's whole spread about the model there
    // (its chi-square per code, combDispersion, 0 where no stretch is combed) is the allowance, so
    // that a comb's empty codes never read as missing codes.
    static constexpr double combCorrelation = 0.1;
    double neighbourCorrelation = 0;  // the largest over the stretches
    double combDispersion = 0;
    // How far each code's DNL can lie off its true DNL at the rate this density's DNL was given
    // (its uncertainty in the decision against the tolerance). A bound wider than dnlBoundTooWide
    // cannot tell a missing code from a good one: then neither the DNL nor the missing codes are judged.
    double dnlBound = 0;
    static constexpr double dnlBoundTooWide = 1;
    double dnlZ = 0, dnlLeastClumps = 0;  // what set it: z, and the least clumps a code expects
    // The same for the INL at every transition, from the spread of the passes' own transition levels.
    double inlBound = 0;
    // How much more the passes' own transition levels spread than independent samples would:
    // about 1 or less where every pass covers the input alike (a ramp's sweep, whole periods of a
    // sine), far more where each pass sees a different share of it (part of a period from a
    // different phase each time).
    double inlSpreadRatio = 0;
    static constexpr double unevenCoverRatio = 2;
    // How much more blocks of consecutive passes spread than the passes alone imply (at least 1):
    // far more where consecutive passes see nearly the same phases of the input, a generator
    // nearly locked to the card's clock; the INL's bound grows by its root.
    double serialRatio = 1;
    static constexpr double serialTooHigh = 4;
    // Which share of the input each pass covers, from each pass's own counts: the sum's codes cut
    // into coverBins bins that the sum fills alike, and each pass's samples in them against the
    // sum's shares; a pass's cover is the share of its samples that lie as the sum's do (one less
    // the total variation distance). Counting alone leaves a pass of 1001 independent samples
    // about sqrt(coverBins / (2 pi 1001)) short of 1, samples that hang together the root of the
    // dispersion more. The passes cover the input's phases unevenly (part of a period of a slow
    // sine from a different phase each time, part of a sweep) where the median pass falls short
    // by more than unevenCoverShortfall and twice what counting leaves.
    static constexpr unsigned coverBins = 16;
    static constexpr double unevenCoverShortfall = 0.1;
    double medianPassCover = 1, leastPassCover = 1;
    bool phasesUneven = false;
    // The largest mean DNL over any misfitWindow codes, and where: a converter's DNL averages out
    // over a few dozen codes (its INL moves little), but a model that does not describe the sum
    // (passes of more than one input on one channel and range, an input neither ramp nor sine)
    // leaves a smooth DNL that would read as faults. Beyond misfitLimit the DNL and INL are not judged.
    static constexpr unsigned misfitWindow = 64;
    static constexpr double misfitLimit = 0.2;
    double misfit = 0;
    unsigned misfitCode = 0;  // the first code of that window
    // Whether the INL can tell a fault at all; when not, why (one sentence, without a full stop).
    // Passes that cover the input unevenly describe the passes, not the converter; and a bound
    // wider than inlBoundTooWide LSB would pass any converter a card could hold.
    static constexpr double inlBoundTooWide = 4;
    // The INL a generator's harmonics (each at most generatorHarmonicsDbc below the fundamental) can
    // bend the histogram by, on the input these passes hold: for a sine of amplitude A codes, a 2nd
    // and a 3rd harmonic h times the fundamental bend it by up to generatorInlPerHarmonic * A * h
    // LSB each after the best line (measured on the converter model); for a ramp the same fraction
    // h of its sweep is taken for the generator's nonlinearity. It is part of the INL's bound; where
    // it alone reaches the INL tolerance, the INL is not judged.
    static constexpr double generatorInlPerHarmonic = 1.7;
    double generatorHarmonicsDbc = Limits::defaultGeneratorHarmonicsDbc;
    bool generatorStated = false;  // by the limits file's [generator] harmonics_dbc
    double generatorInl = 0;
    bool inlJudged = false;
    std::string inlNotJudged;
    // A code is missing when it is empty where the model expects at least dispersion * ln(1 / rate)
    // samples, the rate being this density's share for its missing codes over its codes.
    std::vector<unsigned> missing;
    // The tested codes that expect too few samples for an empty one to be told from chance: while
    // there are any, "no missing code" is not judged.
    unsigned thinCodes = 0;
    // Bits that never toggled in the tested codes: every code with the bit at the other level is
    // empty where the model expects, over those codes together, more than chance leaves empty.
    // The top bit (11) has no other level among codes that all lie in one half of the scale; it is
    // found where the input runs at full density into mid-scale and stops dead there, no sample
    // passing code 2047 (or 2048 from above) where a converter's noise of transitionNoiseFloor LSB
    // rms or more would put a share of the edge code's samples beyond it: that top bit is stuck,
    // or the codes fold at mid-scale (2048 + k read as 2047 - k).
    struct StuckBit {
        unsigned bit = 0;
        unsigned level = 0;
        bool atMidScale = false;
        double edgeCount = 0;  // atMidScale: the samples a code at the edge holds
        double spill = 0;      // and those a noise of transitionNoiseFloor would put past it
    };
    static constexpr double transitionNoiseFloor = 0.1;
    std::vector<StuckBit> stuckBits;
    // Passes that sample the same phases of a periodic input: every pass alike, and the counts
    // show a pattern from code to code that repeats in every pass and that no bit explains (the
    // input's few sampled levels, blurred by the noise). Their density is not judged.
    static constexpr double alikeMeanSpread = 0.02;   // of the span: the passes' means that close
    static constexpr double samePhasePattern = 0.25;  // LSB rms of a pattern common to the passes
    double commonPattern = 0;                         // LSB rms: the pattern's spread, noise taken off
    bool passesAlike = false;
    bool samePhases = false;
    // The largest |DNL| and |INL| and their codes.
    double worstDnl = 0, worstInl = 0;
    unsigned worstDnlCode = 0, worstInlCode = 0;
    // The rates this density's tests were sized for, each over all its codes or transitions.
    double dnlRate = 0, missingRate = 0, inlRate = 0, stuckBitRate = 0;
    SamplePace pace;
    DensityRemedy remedy;
    unsigned lastCode() const { return firstCode + static_cast<unsigned>(dnl.size()) - 1; }
};

struct PassAnalysis {
    std::vector<std::vector<PassJudgement>> judgements;  // [log][pass]; empty for a 48-channel log
    std::vector<CodeDensity> densities;                  // in the order of their first pass
    double steadyLeastExpected = leastExpectedCount;     // the expected count a steady pass's missing code needs
    double falseFaultRate = 0;                           // what all these tests together were sized for
};
// Judges every pass and runs the code-density test of each channel and range, sizing every bound so
// that for a converter without fault all these tests together say "fault" with at most
// `falseFaultRate`: it is shared out evenly over the densities tested (and the steady passes, as one
// more), and within a density over its codes.
// `limits` give the generator's distortion and the INL tolerances (without them, the defaults).
// `pace`: the bench's, for the remedies and the reasoning about the input's phases.
PassAnalysis analysePasses(const std::vector<Log>& logs, double falseFaultRate, const Limits& limits = Limits{},
                           const SamplePace& pace = SamplePace{});

// Sets the largest |DNL| and |INL| of a tested density and their codes from its DNL and INL.
void findWorstCodes(CodeDensity& density);

// Which codes at each end of a tested density were left out, and why, in one sentence without a full stop.
std::string leftOutText(const CodeDensity& density);

}  // namespace report
