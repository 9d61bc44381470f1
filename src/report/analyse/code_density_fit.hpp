// quelnix-report: what the code-density test's files share: the transition levels under a model,
// the best straight line through them and one model's result, and the INL's bound.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analyse/code_density.hpp"
#include "model/limits.hpp"

namespace report::density_fit {

// The stretches in which the counts' dispersion and the passes' serial spread are pooled.
inline constexpr unsigned dispersionStretch = 256;  // codes or transitions

// The level of each code transition, in the model's own units, from the fraction `below` of the
// samples under it: a ramp puts the fraction linearly, a sine of offset C and amplitude A puts the
// fraction F below C - A cos(pi F) (the standard sine-wave histogram test). The unknown gain and
// offset (for the sine, A and C) are left to a best straight line through the levels.
inline double transitionLevel(CodeDensity::Model model, double below) {
    return model == CodeDensity::Model::sine ? -std::cos(std::numbers::pi * below) : below;
}

// The least-squares line level = intercept + slope * transition over transitions first, first + 1, ...
struct Line {
    double intercept = 0;
    double slope = 0;
    double at(double transition) const { return intercept + slope * transition; }
};
inline Line bestLine(const std::vector<double>& levels, unsigned first) {
    const auto n = static_cast<double>(levels.size());
    double meanX = 0, meanY = 0;
    for (std::size_t j = 0; j < levels.size(); ++j) {
        meanX += first + static_cast<double>(j);
        meanY += levels[j];
    }
    meanX /= n;
    meanY /= n;
    double sxy = 0, sxx = 0;
    for (std::size_t j = 0; j < levels.size(); ++j) {
        const double dx = first + static_cast<double>(j) - meanX;
        sxy += dx * (levels[j] - meanY);
        sxx += dx * dx;
    }
    Line line;
    line.slope = sxx > 0 ? sxy / sxx : 0;
    line.intercept = meanY - line.slope * meanX;
    return line;
}

// The transition levels into codes first to last + 1 of a histogram of `samples` samples.
template <typename CountOf>
std::vector<double> transitionLevels(CodeDensity::Model model, const CountOf& countOf, unsigned first, unsigned last,
                                     double samples) {
    double below = 0;
    for (unsigned code = 0; code < first; ++code) below += static_cast<double>(countOf(code));
    std::vector<double> levels;
    for (unsigned code = first; code <= last + 1; ++code) {
        levels.push_back(transitionLevel(model, below / samples));
        below += static_cast<double>(countOf(code));
    }
    return levels;
}

// One model's result over the codes first to last.
struct ModelResult {
    CodeDensity::Model model = CodeDensity::Model::ramp;
    unsigned firstCode = 0;
    Line line;
    std::vector<double> levels;
    std::vector<double> dnl, inl, expected;
    double fit = 0;
};

// The INL's bound from the passes' own spread, and whether it can tell a fault at all (see
// CodeDensity::inlBound, inlSpreadRatio, serialRatio); for a sine whose passes cover it unevenly,
// its amplitude and offset from its turning points.
void boundInl(CodeDensity& density, const ModelResult& chosen, const std::vector<const Pass*>& passes);

// The generator's share of the INL's bound (CodeDensity::generatorInl) from `limits`, and the INL
// not judged where that share alone reaches the tolerance.
void allowForGenerator(CodeDensity& density, const Limits& limits);

// What that share is made of: the harmonics' size against the fundamental, the INL that a unit of
// it bends each code of the half sweep by (a sine's two harmonics, a ramp's nonlinearity), and the
// half sweep of the input the passes hold: a sine's amplitude, half a ramp's codes.
inline double harmonicOf(const CodeDensity& density) { return std::pow(10, density.generatorHarmonicsDbc / 20); }
inline double perHarmonicSweep(bool sine) { return sine ? 2 * CodeDensity::generatorInlPerHarmonic : 2; }
inline double halfSweepOf(const CodeDensity& density) {
    return density.model == CodeDensity::Model::sine ? density.sineAmplitude
                                                     : (density.lastCode() + 1.0 - density.firstCode) / 2;
}

// The DNL's bound at z for a code that expects `clumps` clumps of samples (see boundDnl).
inline double dnlBoundAt(double z, double clumps) { return z / std::sqrt(clumps) + z * z / (4 * clumps); }

// What would decide the figures a tested density leaves undecided (CodeDensity::remedy), with the
// tolerances of `limits`.
void planRemedy(CodeDensity& density, const Limits& limits);

}  // namespace report::density_fit
