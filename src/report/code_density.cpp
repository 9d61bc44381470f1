// The missing codes of each histogram pass, and the code-density test (DNL, INL and missing
// codes) over the passes of one channel and range added up.
#include "report/code_density.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "report/text_format.hpp"

namespace report {
namespace {

bool isSteady(const Pass& pass) {
    return pass.span() < steadySpanLimit || pass.span() >= steadySpanPerSd * pass.sd;
}

// The level of each code transition, in the model's own units, from the fraction `below` of the
// samples under it: a ramp puts the fraction linearly, a sine of offset C and amplitude A puts the
// fraction F below C - A cos(pi F) (the standard sine-wave histogram test). The unknown gain and
// offset (for the sine, A and C) are left to a best straight line through the levels.
double transitionLevel(CodeDensity::Model model, double below) {
    return model == CodeDensity::Model::sine ? -std::cos(std::numbers::pi * below) : below;
}

// The least-squares line level = intercept + slope * transition over transitions first, first + 1, ...
struct Line {
    double intercept = 0;
    double slope = 0;
    double at(double transition) const { return intercept + slope * transition; }
};
Line bestLine(const std::vector<double>& levels, unsigned first) {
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
std::vector<double> transitionLevels(CodeDensity::Model model, const CountOf& countOf, unsigned first,
                                     unsigned last, double samples) {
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

// DNL and INL after a best straight line through the transition levels, in LSB (the line's slope);
// INL per code at its upper transition, so that it changes by the code's DNL from one code to the
// next. The expected count of a code is what a code of one LSB at the same place holds: its
// fraction of the samples under the model.
ModelResult testModel(const CodeDensity& density, CodeDensity::Model model, unsigned first, unsigned last) {
    ModelResult result;
    result.model = model;
    result.firstCode = first;
    const auto samples = static_cast<double>(density.samples);
    result.levels = transitionLevels(
        model, [&](unsigned code) { return density.counts[code]; }, first, last, samples);
    result.line = bestLine(result.levels, first);
    const double lsb = result.line.slope;
    const auto fraction = [&](double level) {
        return model == CodeDensity::Model::sine ? std::acos(-std::clamp(level, -1.0, 1.0)) / std::numbers::pi
                                                 : level;
    };
    double chiSquare = 0;
    for (unsigned code = first; code <= last; ++code) {
        const std::size_t j = code - first;
        result.dnl.push_back(lsb > 0 ? (result.levels[j + 1] - result.levels[j]) / lsb - 1 : 0);
        result.inl.push_back(lsb > 0 ? (result.levels[j + 1] - result.line.at(code + 1)) / lsb : 0);
        const double middle = (result.levels[j] + result.levels[j + 1]) / 2;
        const double expected = samples * (fraction(middle + lsb / 2) - fraction(middle - lsb / 2));
        result.expected.push_back(expected);
        const auto observed = static_cast<double>(density.counts[code]);
        const double e = std::max(expected, 1e-9);
        chiSquare += (observed - e) * (observed - e) / e;
    }
    // Two parameters in the line.
    result.fit = chiSquare / std::max(1.0, static_cast<double>(last - first + 1) - 2);
    return result;
}

// The codes a sine tests: a sine that does not clip has, beyond the peak of the counts at each of
// its turning points, only the tails of the noise on it, which no arcsine describes. A sine that
// clips has its peak on the end code, and loses nothing.
std::pair<unsigned, unsigned> sineCodes(const CodeDensity& density) {
    const unsigned reach = (density.maxCode - density.minCode) / 16;
    unsigned low = density.minCode, high = density.maxCode;
    for (unsigned code = density.minCode; code <= density.minCode + reach; ++code)
        if (density.counts[code] > density.counts[low]) low = code;
    for (unsigned code = density.maxCode; code >= density.maxCode - reach; --code)
        if (density.counts[code] > density.counts[high]) high = code;
    return {std::max(low, density.minCode + 1), std::min(high, density.maxCode - 1)};
}

// The z beyond which a standard normal value lies with probability `p`, both tails together.
double twoSidedZ(double p) {
    double low = 0, high = 40;
    for (int i = 0; i < 100; ++i) {
        const double middle = (low + high) / 2;
        (std::erfc(middle / std::numbers::sqrt2) > p ? low : high) = middle;
    }
    return low;
}

// The largest standard error of the INL at any transition, measured from the passes themselves:
// each pass's transition levels less the combined ones, with their own best straight line taken
// off, in LSB. Their spread over the passes, over the root of the number of passes, holds the
// counting noise and the part of the input each pass covers alike: passes that do not cover
// whole periods of a sine (or the whole of a ramp) each see a different share of its levels.
double largestInlError(const ModelResult& result, const std::vector<const Pass*>& passes) {
    const std::size_t transitions = result.levels.size();
    std::vector<double> sum(transitions), sumOfSquares(transitions);
    const unsigned last = result.firstCode + static_cast<unsigned>(transitions) - 2;
    for (const Pass* pass : passes) {
        std::vector<double> deviation =
            transitionLevels(result.model, [&](unsigned code) { return pass->countOf(code); }, result.firstCode,
                             last, samplesPerPass);
        for (std::size_t j = 0; j < transitions; ++j) deviation[j] -= result.levels[j];
        const Line line = bestLine(deviation, result.firstCode);
        for (std::size_t j = 0; j < transitions; ++j) {
            const double residual = (deviation[j] - line.at(result.firstCode + static_cast<double>(j))) /
                                    result.line.slope;
            sum[j] += residual;
            sumOfSquares[j] += residual * residual;
        }
    }
    const auto count = static_cast<double>(passes.size());
    double largest = 0;
    for (std::size_t j = 0; j < transitions; ++j) {
        const double variance = (sumOfSquares[j] - sum[j] * sum[j] / count) / (count - 1);
        largest = std::max(largest, std::sqrt(std::max(variance, 0.0) / count));
    }
    return largest;
}

void testCodeDensity(CodeDensity& density, const std::vector<const Pass*>& passes) {
    const unsigned inner = density.maxCode > density.minCode ? density.maxCode - density.minCode - 1 : 0;
    double inside = 0;
    for (unsigned code = density.minCode + 1; code < density.maxCode; ++code)
        inside += static_cast<double>(density.counts[code]);
    // An input over too few codes, or with no sample between the end codes (it sits beyond both
    // ends of the scale): more passes of it cannot help.
    if (density.maxCode - density.minCode < CodeDensity::minimumSpan || inside == 0) return;
    if (inside < CodeDensity::samplesPerCode * inner) {
        // Further passes of the same input add samples at the same rate per code.
        const double perPass = inside / density.passes;
        density.morePassesNeeded =
            static_cast<unsigned>(std::ceil(CodeDensity::samplesPerCode * inner / perPass)) - density.passes;
        density.morePassesNeeded = std::max(density.morePassesNeeded, 1u);
        return;
    }
    density.tested = true;
    ModelResult ramp = testModel(density, CodeDensity::Model::ramp, density.minCode + 1, density.maxCode - 1);
    const auto [sineFirst, sineLast] = sineCodes(density);
    ModelResult sine = testModel(density, CodeDensity::Model::sine, sineFirst, sineLast);
    density.rampFit = ramp.fit;
    density.sineFit = sine.fit;
    density.sineAmplitude = 1 / sine.line.slope;
    density.sineOffset = -sine.line.intercept / sine.line.slope;
    ModelResult& chosen = sine.fit < ramp.fit ? sine : ramp;
    density.model = chosen.model;
    density.firstCode = chosen.firstCode;
    density.dnl = std::move(chosen.dnl);
    density.inl = std::move(chosen.inl);
    density.expected = std::move(chosen.expected);

    double leastExpected = inside;
    for (std::size_t i = 0; i < density.expected.size(); ++i) {
        leastExpected = std::min(leastExpected, density.expected[i]);
        if (density.counts[density.firstCode + i] == 0 && density.expected[i] >= leastExpectedCount)
            density.missing.push_back(density.firstCode + static_cast<unsigned>(i));
    }
    // A count is close to Poisson of its expected value: its DNL has an SD of 1 / sqrt(expected).
    // Shared out over all the codes, 1% both tails.
    const auto codes = static_cast<double>(density.dnl.size());
    density.dnlBound = twoSidedZ(0.01 / codes) / std::sqrt(std::max(leastExpected, 1e-9));
    // The same 1% shared out over the transitions, on the largest error of any one of them.
    density.inlBound = twoSidedZ(0.01 / (codes + 1)) * largestInlError(chosen, passes);
    density.inlJudged = density.inlBound <= CodeDensity::inlBoundTooWide;
    if (!density.inlJudged)
        density.inlNotJudged = format("the passes' own spread allows an INL of \xC2\xB1%.2f LSB, too wide to tell a "
                                      "fault (a judgement needs a bound of at most %.0f LSB)",
                                      density.inlBound, CodeDensity::inlBoundTooWide);
}

}  // namespace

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
    if (sd <= 0) return code == mean ? samples : 0;
    const double scale = 1 / (sd * std::numbers::sqrt2);
    return samples * 0.5 * (std::erf((code + 0.5 - mean) * scale) - std::erf((code - 0.5 - mean) * scale));
}

PassAnalysis analysePasses(const std::vector<Log>& logs) {
    PassAnalysis analysis;
    analysis.judgements.resize(logs.size());
    std::vector<std::vector<const Pass*>> passesOf;  // [density]
    const auto densityOf = [&](const Pass& pass) {
        for (std::size_t i = 0; i < analysis.densities.size(); ++i)
            if (analysis.densities[i].channel == pass.channel && analysis.densities[i].range == pass.range)
                return i;
        CodeDensity& added = analysis.densities.emplace_back();
        added.channel = pass.channel;
        added.range = pass.range;
        added.minCode = codeCount - 1;
        passesOf.emplace_back();
        return analysis.densities.size() - 1;
    };
    for (std::size_t l = 0; l < logs.size(); ++l) {
        const auto* log = std::get_if<HistLog>(&logs[l]);
        if (!log) continue;
        for (const Pass& pass : log->passes) {
            PassJudgement& judgement = analysis.judgements[l].emplace_back();
            judgement.empty = emptyCodes(pass);
            for (const auto& [first, last] : judgement.empty) judgement.emptyCount += last - first + 1;
            judgement.steady = isSteady(pass);
            if (judgement.steady) {
                for (const auto& [first, last] : judgement.empty)
                    for (unsigned code = first; code <= last; ++code)
                        if (normalCount(samplesPerPass, pass.mean, pass.sd, code) >= leastExpectedCount)
                            judgement.missing.push_back(code);
                continue;
            }
            judgement.density = densityOf(pass);
            CodeDensity& density = analysis.densities[judgement.density];
            ++density.passes;
            passesOf[judgement.density].push_back(&pass);
            density.samples += samplesPerPass;
            density.minCode = std::min(density.minCode, pass.minCode);
            density.maxCode = std::max(density.maxCode, pass.maxCode);
            for (unsigned code = pass.minCode; code <= pass.maxCode; ++code)
                density.counts[code] += pass.countOf(code);
        }
    }
    for (std::size_t i = 0; i < analysis.densities.size(); ++i) testCodeDensity(analysis.densities[i], passesOf[i]);
    for (auto& judgements : analysis.judgements) {
        for (PassJudgement& judgement : judgements) {
            if (judgement.steady) continue;
            const CodeDensity& density = analysis.densities[judgement.density];
            judgement.judged = density.tested;
            for (const auto& [first, last] : judgement.empty)
                for (unsigned code = first; code <= last; ++code)
                    if (std::binary_search(density.missing.begin(), density.missing.end(), code))
                        judgement.missing.push_back(code);
        }
    }
    return analysis;
}

}  // namespace report
