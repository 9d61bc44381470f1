// The judgement of each histogram pass on its own: steady or moving, and a steady pass's missing codes.
#include "analyse/pass_judgement.hpp"

#include <algorithm>
#include <cmath>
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

double normalCount(double samples, double mean, double sd, double code) {
    if (sd <= 0) return std::fabs(code - mean) < 0.5 ? samples : 0;
    const double scale = 1 / (sd * std::numbers::sqrt2);
    return samples * 0.5 * (std::erf((code + 0.5 - mean) * scale) - std::erf((code - 0.5 - mean) * scale));
}

}  // namespace report
