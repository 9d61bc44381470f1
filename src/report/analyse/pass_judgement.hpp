// quelnix-report: the judgement of each histogram pass: steady or moving, and the missing codes of a
// steady pass on the normal curve of its noise.
#pragma once

#include <cstddef>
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
bool isSteady(const Pass& pass);

// An empty code of a steady pass is a missing code only where the normal curve of the pass
// expects so many samples that an empty code by chance comes at the rate the steady passes were
// given, over all the codes inside the spans of all the steady passes: ln(codes / rate), and at
// least leastExpectedCount (e^-5, under 1% for one code).
inline constexpr double leastExpectedCount = 5;
double steadyLeastExpected(double steadyCodes, double rate);

// How the empty codes of one pass were judged.
struct PassJudgement {
    bool steady = true;
    // Codes inside the span that never occurred; which ones, emptyCodes(pass) tells: kept for every
    // pass, their ranges would take more memory than the passes' counts.
    unsigned emptyCount = 0;
    // Steady: judged on the normal distribution of the pass's mean and its noise before quantising.
    // Moving: judged on the code density of its channel and range when that was tested, otherwise
    // not at all.
    std::size_t density = 0;  // index into PassAnalysis::densities, for a moving pass
    bool judged = true;
    std::vector<unsigned> missing;  // the empty codes that are significant
};

// The noise on a steady input before the converter quantised it: the pass's variance less the
// 1/12 LSB^2 that quantising adds (Sheppard's correction). The pass's own SD would widen the
// normal curve's tails and expect samples where a quiet input never reaches.
double noiseBeforeQuantising(const Pass& pass);

// The empty codes of a steady pass where its normal curve expects `leastExpected` samples or more.
std::vector<unsigned> steadyMissingCodes(const Pass& pass, double leastExpected);

// Samples that the normal distribution of `mean` and `sd` puts on `code`, out of `samples`.
double normalCount(double samples, double mean, double sd, double code);

// The chance that the span (largest minus smallest) of `samples` independent normal samples of SD
// `sd` is at most `span`: n times the integral of phi(x) (Phi(x + span) - Phi(x))^(n - 1).
double spanAtMostChance(double span, double sd, unsigned samples);

// A steady pass's span against a limit, with the span's own spread as its uncertainty: the span of
// 1001 samples of a given noise is itself random (about 6.5 SD, and beyond 8 SD once in a few
// hundred passes), so a limit judged on the span alone faults a good card more often the more
// passes there are. The noise is the pass's own before quantising; quantising moves the span by up
// to a code either way. Beyond: the span exceeds the span that noise reaches at `rate` (one
// tail), plus a code, by more than the limit's distance from the median span. Within: the
// span stays under the limit by more than the median span's distance from the span the noise
// falls short of at `rate`.
struct SpanDecision {
    double medianSpan = 0;  // codes, of 1001 samples of the pass's noise
    double upper = 0;       // codes: a span above medianSpan by this comes at `rate`
    double lower = 0;       // codes: a span below medianSpan by this comes at `rate`
    Conformity outcome = Conformity::undecided;
};
SpanDecision judgeSpanLimit(const Pass& pass, double limit, double rate);

// The code ranges inside a pass's observed span that never occurred, first and last code each.
std::vector<std::pair<unsigned, unsigned>> emptyCodes(const Pass& pass);

}  // namespace report
