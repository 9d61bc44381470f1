// The missing codes of each histogram pass, and the code-density test (DNL, INL and missing
// codes) over the passes of one channel and range added up.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "report/report.hpp"

namespace report {
namespace {

bool isSteady(const Pass& pass) {
    return pass.span() < steadySpanLimit || pass.span() >= steadySpanPerSd * pass.sd;
}

// Chi-square per degree of freedom of the counts against the expected ones; a code the model
// expects (almost) nothing on but that did occur makes the fit as bad as it gets.
double chiSquarePerDegree(const CodeDensity& density, const std::vector<double>& expected, int parameters) {
    double sum = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double observed = static_cast<double>(density.counts[density.firstCode + i]);
        const double e = std::max(expected[i], 1e-9);
        sum += (observed - e) * (observed - e) / e;
    }
    const double degrees = std::max(1.0, static_cast<double>(expected.size()) - parameters);
    return sum / degrees;
}

// Scales the expected counts to the samples observed on the same codes.
void scaleTo(std::vector<double>& expected, double inside) {
    double total = 0;
    for (double e : expected) total += e;
    if (total > 0)
        for (double& e : expected) e *= inside / total;
}

// The sine-wave histogram test: a sine of offset C and amplitude A puts the fraction
// F(x) = 1/2 + asin((x - C) / A) / pi of its samples below x. The samples on the two end codes
// tell where the sine crosses their inner edges, lowest + 1/2 = C - A cos(pi F_low) and
// highest - 1/2 = C + A cos(pi F_high), with F_low and F_high the fractions on the end codes;
// that gives A and C, and the expected count of a code is the samples times F's rise over it.
std::vector<double> sineExpected(CodeDensity& density, double inside) {
    const auto samples = static_cast<double>(density.samples);
    const double lowEdge =
        std::cos(std::numbers::pi * static_cast<double>(density.counts[density.minCode]) / samples);
    const double highEdge =
        std::cos(std::numbers::pi * static_cast<double>(density.counts[density.maxCode]) / samples);
    density.sineAmplitude = (density.maxCode - density.minCode - 1) / (lowEdge + highEdge);
    density.sineOffset = density.minCode + 0.5 + density.sineAmplitude * lowEdge;
    const auto fractionBelow = [&](double x) {
        const double phase = std::clamp((x - density.sineOffset) / density.sineAmplitude, -1.0, 1.0);
        return 0.5 + std::asin(phase) / std::numbers::pi;
    };
    std::vector<double> expected;
    for (unsigned code = density.firstCode; code <= density.lastCode(); ++code)
        expected.push_back(samples * (fractionBelow(code + 0.5) - fractionBelow(code - 0.5)));
    scaleTo(expected, inside);
    return expected;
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

void testCodeDensity(CodeDensity& density) {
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
    density.firstCode = density.minCode + 1;
    density.dnl.resize(inner);

    std::vector<double> flat(inner, inside / inner);
    std::vector<double> sine = sineExpected(density, inside);
    density.rampFit = chiSquarePerDegree(density, flat, 1);
    density.sineFit = chiSquarePerDegree(density, sine, 3);
    density.model = density.sineFit < density.rampFit ? CodeDensity::Model::sine : CodeDensity::Model::ramp;
    density.expected = density.model == CodeDensity::Model::sine ? std::move(sine) : std::move(flat);

    double running = 0;
    double leastExpected = inside;
    double inverseExpected = 0;
    density.inl.resize(inner);
    for (unsigned i = 0; i < inner; ++i) {
        const unsigned code = density.firstCode + i;
        const double expected = std::max(density.expected[i], 1e-9);
        const auto observed = static_cast<double>(density.counts[code]);
        density.dnl[i] = observed / expected - 1;
        running += density.dnl[i];
        density.inl[i] = running;
        leastExpected = std::min(leastExpected, expected);
        inverseExpected += 1 / expected;
        if (observed == 0 && expected >= leastExpectedCount) density.missing.push_back(code);
    }
    // A count is close to Poisson of its expected value: its DNL has an SD of 1 / sqrt(expected).
    // Shared out over all the codes, 1% both tails.
    density.dnlBound = twoSidedZ(0.01 / inner) / std::sqrt(leastExpected);
    // The INL adds up those errors, and the DNL add up to 0: a Brownian bridge whose variance
    // is the sum of 1 / expected; its largest magnitude exceeds 1.63 times the root of that
    // with probability 2 exp(-2 * 1.63^2), 1%.
    density.inlBound = 1.63 * std::sqrt(inverseExpected);
}

}  // namespace

double normalCount(double samples, double mean, double sd, double code) {
    if (sd <= 0) return code == mean ? samples : 0;
    const double scale = 1 / (sd * std::numbers::sqrt2);
    return samples * 0.5 * (std::erf((code + 0.5 - mean) * scale) - std::erf((code - 0.5 - mean) * scale));
}

PassAnalysis analysePasses(const std::vector<Log>& logs) {
    PassAnalysis analysis;
    analysis.judgements.resize(logs.size());
    const auto densityOf = [&](const Pass& pass) {
        for (std::size_t i = 0; i < analysis.densities.size(); ++i)
            if (analysis.densities[i].channel == pass.channel && analysis.densities[i].range == pass.range)
                return i;
        CodeDensity& added = analysis.densities.emplace_back();
        added.channel = pass.channel;
        added.range = pass.range;
        added.minCode = codeCount - 1;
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
            density.samples += samplesPerPass;
            density.minCode = std::min(density.minCode, pass.minCode);
            density.maxCode = std::max(density.maxCode, pass.maxCode);
            for (unsigned code = pass.minCode; code <= pass.maxCode; ++code)
                density.counts[code] += pass.countOf(code);
        }
    }
    for (CodeDensity& density : analysis.densities) testCodeDensity(density);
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
