// The judgement of each histogram pass on its own: steady or moving, and a steady pass's missing codes.
#include "analyse/pass_judgement.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace report {

bool isSteady(const Pass& pass) { return pass.span() < steadySpanLimit || pass.span() >= steadySpanPerSd * pass.sd; }

double steadyLeastExpected(double steadyCodes, double rate) {
    return std::max(leastExpectedCount, std::log(std::max(steadyCodes, 1.0) / rate));
}

double noiseBeforeQuantising(const Pass& pass) { return std::sqrt(std::max(pass.sd * pass.sd - 1.0 / 12, 0.0)); }

std::vector<unsigned> steadyMissingCodes(const Pass& pass, double leastExpected) {
    std::vector<unsigned> missing;
    const double noise = noiseBeforeQuantising(pass);
    for (const auto& [first, last] : emptyCodes(pass))
        for (unsigned code = first; code <= last; ++code)
            if (normalCount(samplesPerPass, pass.mean, noise, code) >= leastExpected) missing.push_back(code);
    return missing;
}

std::vector<std::pair<unsigned, unsigned>> emptyCodes(const Pass& pass) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (unsigned code = pass.minCode + 1; code < pass.maxCode; ++code) {
        if (pass.countOf(code) != 0) continue;
        if (!ranges.empty() && ranges.back().second + 1 == code)
            ranges.back().second = code;
        else
            ranges.emplace_back(code, code);
    }
    return ranges;
}

double spanAtMostChance(double span, double sd, unsigned samples) {
    if (sd <= 0) return span >= 0 ? 1 : 0;
    if (span <= 0) return 0;
    const double w = span / sd;
    const auto phi = [](double x) { return std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi); };
    const auto cumulative = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
    // The smallest sample's density, by Simpson's rule over [-9, 0] SD: of a thousand samples or
    // so the smallest lies below -1 SD but for a chance under 1e-70.
    constexpr int steps = 450;
    constexpr double low = -9, high = 0, step = (high - low) / steps;
    double total = 0;
    for (int i = 0; i <= steps; ++i) {
        const double x = low + i * step;
        const double inside = std::max(cumulative(x + w) - cumulative(x), 0.0);
        const double term = phi(x) * std::pow(inside, static_cast<double>(samples) - 1);
        total += term * (i == 0 || i == steps ? 1 : i % 2 ? 4 : 2);
    }
    return std::clamp(samples * total * step / 3, 0.0, 1.0);
}

namespace {
// The span of a pass's samples of unit SD at which spanAtMostChance reaches `chance`, by bisection;
// a span scales with the SD, so each chance is worked out once (per thread: the benchmarks judge
// on several).
double unitSpanQuantile(double chance) {
    thread_local std::map<double, double> known;
    if (const auto found = known.find(chance); found != known.end()) return found->second;
    double low = 0, high = 20;
    for (int i = 0; i < 50; ++i) {
        const double middle = (low + high) / 2;
        (spanAtMostChance(middle, 1, samplesPerPass) < chance ? low : high) = middle;
    }
    return known[chance] = (low + high) / 2;
}
}  // namespace

SpanDecision judgeSpanLimit(const Pass& pass, double limit, double rate) {
    const double noise = noiseBeforeQuantising(pass);
    SpanDecision decision;
    const auto span = static_cast<double>(pass.span());
    if (noise <= 0) {
        // No noise before quantising: the span is the quantising's alone, a code at most.
        decision.outcome = span > limit + 1    ? Conformity::beyond
                           : span + 1 <= limit ? Conformity::within
                                               : Conformity::undecided;
        return decision;
    }
    decision.medianSpan = noise * unitSpanQuantile(0.5);
    decision.upper = noise * unitSpanQuantile(1 - rate) - decision.medianSpan + 1;
    decision.lower = decision.medianSpan - noise * unitSpanQuantile(rate) + 1;
    if (span - decision.upper > limit)
        decision.outcome = Conformity::beyond;
    else if (span + decision.lower <= limit)
        decision.outcome = Conformity::within;
    return decision;
}

double normalCount(double samples, double mean, double sd, double code) {
    if (sd <= 0) return std::fabs(code - mean) < 0.5 ? samples : 0;
    const double scale = 1 / (sd * std::numbers::sqrt2);
    return samples * 0.5 * (std::erf((code + 0.5 - mean) * scale) - std::erf((code - 0.5 - mean) * scale));
}

}  // namespace report
