// quelnix-report: the judgement of each histogram pass: steady or moving, and the missing codes of a
// steady pass on the normal curve of its noise.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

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

// The code ranges inside a pass's observed span that never occurred, first and last code each.
std::vector<std::pair<unsigned, unsigned>> emptyCodes(const Pass& pass);

}  // namespace report
