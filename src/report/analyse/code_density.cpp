// The missing codes of each histogram pass, and the code-density test (DNL, INL and missing
// codes) over the passes of one channel and range added up.
#include "analyse/code_density.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analyse/decision.hpp"
#include "model/text.hpp"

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

// The codes left out at one end of the sum (see CodeDensity::LeftOut). The input ends within the
// first sixteenth of the span: a sine at the peak of its counts, a ramp at the outermost code with
// half the typical count (`plateau`) or more. What lies beyond is the noise's tail, and the noise
// thins the codes as far inside, plus the code the end falls in: that is where the arcsine or the
// flat density no longer describes the counts.
CodeDensity::LeftOut leftOutAt(const CodeDensity& density, CodeDensity::Model model, bool low, double plateau) {
    const auto codeAt = [&](unsigned in) { return low ? density.minCode + in : density.maxCode - in; };
    const auto countAt = [&](unsigned in) { return static_cast<double>(density.counts[codeAt(in)]); };
    CodeDensity::LeftOut end;
    if (codeAt(0) == (low ? 0u : codeCount - 1u) && countAt(0) >= countAt(1)) {
        end.why = CodeDensity::End::clipped;
        end.inputEnd = codeAt(0);
        end.codes = 1;
        return end;
    }
    const unsigned reach = (density.maxCode - density.minCode) / 16;
    unsigned in = 0;
    if (model == CodeDensity::Model::sine) {
        for (unsigned k = 1; k <= reach; ++k)
            if (countAt(k) > countAt(in)) in = k;
    } else {
        while (in < reach && countAt(in) < plateau / 2) ++in;
    }
    end.why = model == CodeDensity::Model::sine ? CodeDensity::End::turningPoint : CodeDensity::End::rampEnd;
    end.inputEnd = codeAt(in);
    end.noiseReach = in;
    end.codes = in + 1 + std::max(in, 1u);
    return end;
}

// The typical count of a code: the median over the span.
double medianCount(const CodeDensity& density) {
    std::vector<std::uint64_t> counts(density.counts.begin() + density.minCode,
                                      density.counts.begin() + density.maxCode + 1);
    std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2), counts.end());
    return static_cast<double>(counts[counts.size() / 2]);
}

// What the spread of the passes about the combined levels says. Each pass's transition levels
// less the combined ones, with their own best straight line taken off, in LSB: their spread over
// the passes, over the root of the number of passes, is the standard error of the INL at each
// transition. It holds the counting noise and the part of the input each pass covers alike:
// passes that do not cover whole periods of a sine (or the whole of a ramp) each see a different
// share of its levels. The lines taken off give the same for a sine's amplitude and offset.
struct PassSpread {
    double largestInlError = 0;  // LSB
    double amplitudeError = 0;   // codes, standard errors
    double offsetError = 0;
};
PassSpread passSpread(const ModelResult& result, const std::vector<const Pass*>& passes) {
    const std::size_t transitions = result.levels.size();
    std::vector<double> sum(transitions), sumOfSquares(transitions);
    double amplitudeSum = 0, amplitudeSquares = 0, offsetSum = 0, offsetSquares = 0;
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
        // The pass's own line: its sine's amplitude and offset, as for the combined one.
        const double slope = result.line.slope + line.slope;
        const double amplitude = 1 / slope;
        const double offset = -(result.line.intercept + line.intercept) / slope;
        amplitudeSum += amplitude;
        amplitudeSquares += amplitude * amplitude;
        offsetSum += offset;
        offsetSquares += offset * offset;
    }
    const auto count = static_cast<double>(passes.size());
    const auto standardError = [&](double total, double squares) {
        return std::sqrt(std::max((squares - total * total / count) / (count - 1), 0.0) / count);
    };
    PassSpread spread;
    for (std::size_t j = 0; j < transitions; ++j)
        spread.largestInlError = std::max(spread.largestInlError, standardError(sum[j], sumOfSquares[j]));
    spread.amplitudeError = standardError(amplitudeSum, amplitudeSquares);
    spread.offsetError = standardError(offsetSum, offsetSquares);
    return spread;
}

// The largest standard error of the INL at any transition that counting alone gives: the fraction
// below a transition out of `samples` independent samples, through the model's level, in LSB.
double countingInlError(const ModelResult& result, double samples) {
    double largest = 0;
    for (double level : result.levels) {
        const double below = result.model == CodeDensity::Model::sine
                                 ? std::acos(-std::clamp(level, -1.0, 1.0)) / std::numbers::pi
                                 : level;
        const double levelPerFraction =
            result.model == CodeDensity::Model::sine ? std::numbers::pi * std::sin(std::numbers::pi * below) : 1;
        largest = std::max(largest, levelPerFraction * std::sqrt(below * (1 - below) / samples) / result.line.slope);
    }
    return largest;
}

// The counts' dispersion (variance over mean) from how far they lie off the model: the fit
// statistic, taken in stretches of dispersionStretch codes, since how much the bench's samples
// hang together changes with the input's speed over the codes. Each code's share of it is
// (count - expected)^2 / expected; the codes far beyond the rest (more than 25 times the
// stretch's median share over 0.455, the median of a chi-square of one degree of freedom) are
// faults or noise spikes, not the counts' spread, and are left out of it. The fit holds however
// the passes follow on: a slow ramp logged pass after pass spreads like no other pass, yet its
// counts are as steady as one sweep's. For each tested code, the dispersion of its stretch, at
// least 1; and the stretch whose dispersion over its least expected count is largest, which sets
// the DNL bound.
constexpr unsigned dispersionStretch = 256;
struct Dispersion {
    std::vector<double> ofCode;
    double bounding = 1;
    double leastExpected = 0;  // in that stretch
};
Dispersion countDispersion(const CodeDensity& density) {
    const std::size_t codes = density.dnl.size();
    Dispersion dispersion;
    dispersion.ofCode.assign(codes, 1);
    double worst = -1;
    for (std::size_t start = 0; start < codes; start += dispersionStretch) {
        // A short last stretch joins the one before it.
        std::size_t end = std::min(codes, start + dispersionStretch);
        if (codes - end < dispersionStretch / 2) end = codes;
        std::vector<double> shares;
        double leastExpected = density.expected[start];
        for (std::size_t i = start; i < end; ++i) {
            const double expected = std::max(density.expected[i], 1e-9);
            const double off = static_cast<double>(density.counts[density.firstCode + i]) - expected;
            shares.push_back(off * off / expected);
            leastExpected = std::min(leastExpected, density.expected[i]);
        }
        std::vector<double> sorted = shares;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double spike = 25 * std::max(1.0, sorted[sorted.size() / 2] / 0.455);
        double sum = 0;
        std::size_t kept = 0;
        for (double share : shares)
            if (share <= spike) {
                sum += share;
                ++kept;
            }
        const double stretch = std::max(1.0, kept ? sum / static_cast<double>(kept) : 1);
        for (std::size_t i = start; i < end; ++i) dispersion.ofCode[i] = stretch;
        const double worstOfStretch = stretch / std::max(leastExpected, 1e-9);
        if (worstOfStretch > worst) {
            worst = worstOfStretch;
            dispersion.bounding = stretch;
            dispersion.leastExpected = leastExpected;
        }
        if (end == codes) break;
    }
    return dispersion;
}

// How far the turning points found from the peaks of the counts can lie off the sine's: a code
// for where in the peak code the sine turns, half a code more for the noise on it.
constexpr double turningPointError = 1.5;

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
    const double plateau = medianCount(density);
    const auto modelOver = [&](CodeDensity::Model model, CodeDensity::LeftOut& low, CodeDensity::LeftOut& high) {
        low = leftOutAt(density, model, true, plateau);
        high = leftOutAt(density, model, false, plateau);
        return testModel(density, model, density.minCode + low.codes, density.maxCode - high.codes);
    };
    CodeDensity::LeftOut rampLow, rampHigh, sineLow, sineHigh;
    ModelResult ramp = modelOver(CodeDensity::Model::ramp, rampLow, rampHigh);
    ModelResult sine = modelOver(CodeDensity::Model::sine, sineLow, sineHigh);
    density.rampFit = ramp.fit;
    density.sineFit = sine.fit;
    density.sineAmplitude = 1 / sine.line.slope;
    density.sineOffset = -sine.line.intercept / sine.line.slope;
    const bool sineFitsBetter = sine.fit < ramp.fit;
    ModelResult& chosen = sineFitsBetter ? sine : ramp;
    density.lowEnd = sineFitsBetter ? sineLow : rampLow;
    density.highEnd = sineFitsBetter ? sineHigh : rampHigh;
    density.model = chosen.model;
    density.firstCode = chosen.firstCode;
    density.dnl = std::move(chosen.dnl);
    density.inl = std::move(chosen.inl);
    density.expected = std::move(chosen.expected);

    const Dispersion dispersion = countDispersion(density);
    density.dispersion = dispersion.bounding;
    // The counts spread as if the samples came in clumps of `dispersion`, all of a clump in one
    // code: a code's count is `dispersion` times a Poisson count of expected / dispersion clumps.
    // Through its square root, which is close to normal with an SD of 1/2, its upper limit is
    // (sqrt(clumps) + z / 2)^2: a DNL of z / sqrt(clumps) + z^2 / (4 clumps), the lower limit
    // closer. Few clumps have a long upper tail; the z^2 term holds it. Shared out over all the
    // codes, 1% both tails. An empty code comes by chance with e^(-clumps), the same 1% shared out.
    const auto codes = static_cast<double>(density.dnl.size());
    const double z = twoSidedZ(0.01 / codes);
    const double leastClumps = std::max(dispersion.leastExpected, 1e-9) / dispersion.bounding;
    density.dnlBound = z / std::sqrt(leastClumps) + z * z / (4 * leastClumps);
    const double emptyByChance = std::log(codes / CodeDensity::missingCodeRisk);
    for (std::size_t i = 0; i < density.expected.size(); ++i)
        if (density.counts[density.firstCode + i] == 0 && density.expected[i] >= dispersion.ofCode[i] * emptyByChance)
            density.missing.push_back(density.firstCode + static_cast<unsigned>(i));

    // The same 1% shared out over the transitions, on the largest error of any one of them.
    const PassSpread spread = passSpread(chosen, passes);
    density.inlBound = twoSidedZ(0.01 / (codes + 1)) * spread.largestInlError;
    if (density.model == CodeDensity::Model::sine) {
        density.sineAmplitudeError = twoSidedZ(0.01) * spread.amplitudeError;
        density.sineOffsetError = twoSidedZ(0.01) * spread.offsetError;
    }
    density.inlSpreadRatio =
        spread.largestInlError / countingInlError(chosen, static_cast<double>(density.samples));
    const bool unevenCover = density.inlSpreadRatio > CodeDensity::unevenCoverRatio;
    if (unevenCover && density.model == CodeDensity::Model::sine && density.lowEnd.why != CodeDensity::End::clipped &&
        density.highEnd.why != CodeDensity::End::clipped) {
        // Passes that see uneven shares of the sine tilt and shift the line through the levels by
        // tens of codes; its turning points lie where they are whatever share each pass saw. The
        // peak of the counts lies in the code of the turning point or in the one inside it.
        density.sineAmplitude =
            (static_cast<double>(density.highEnd.inputEnd) - static_cast<double>(density.lowEnd.inputEnd)) / 2 + 0.5;
        density.sineOffset =
            (static_cast<double>(density.highEnd.inputEnd) + static_cast<double>(density.lowEnd.inputEnd)) / 2;
        density.sineAmplitudeError = turningPointError;
        density.sineOffsetError = turningPointError;
    }
    if (unevenCover)
        density.inlNotJudged = format("the passes cover the input unevenly (their transition levels spread %.1f "
                                      "times as much as independent samples would, as passes that each see "
                                      "a different part of the input do): the INL describes the passes, not "
                                      "the converter",
                                      density.inlSpreadRatio);
    else if (density.inlBound > CodeDensity::inlBoundTooWide)
        density.inlNotJudged = format("the passes' own spread allows an INL of \xC2\xB1%.2f LSB, too wide to tell a "
                                      "fault (a judgement needs a bound of at most %.0f LSB)",
                                      density.inlBound, CodeDensity::inlBoundTooWide);
    density.inlJudged = density.inlNotJudged.empty();
}

double steadyLeastExpected(double steadyCodes) {
    return std::max(leastExpectedCount, std::log(steadyCodes / steadyMissingRisk));
}

}  // namespace

std::string leftOutText(const CodeDensity& density) {
    const auto side = [](const CodeDensity::LeftOut& end, unsigned first, unsigned last) {
        const std::string codes = first == last ? format("code %u", first) : format("codes %u to %u", first, last);
        switch (end.why) {
            case CodeDensity::End::clipped:
                return codes + " (the input is clipped there)";
            case CodeDensity::End::turningPoint:
            case CodeDensity::End::rampEnd:
                break;
        }
        return codes + format(" (the %s in code %u, the noise reaching %u code%s beyond)",
                              end.why == CodeDensity::End::turningPoint ? "sine turns" : "ramp ends", end.inputEnd,
                              end.noiseReach, end.noiseReach == 1 ? "" : "s");
    };
    return "left out: " + side(density.lowEnd, density.minCode, density.firstCode - 1) + " and " +
           side(density.highEnd, density.lastCode() + 1, density.maxCode);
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
    if (sd <= 0) return code == mean ? samples : 0;
    const double scale = 1 / (sd * std::numbers::sqrt2);
    return samples * 0.5 * (std::erf((code + 0.5 - mean) * scale) - std::erf((code - 0.5 - mean) * scale));
}

PassAnalysis analysePasses(const std::vector<Log>& logs, double falseFaultRate) {
    PassAnalysis analysis;
    analysis.falseFaultRate = falseFaultRate;
    analysis.judgements.resize(logs.size());
    std::vector<std::vector<const Pass*>> passesOf;  // [density]
    double steadyCodes = 0;                          // inside the spans of all steady passes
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
            for (const auto& [first, last] : emptyCodes(pass)) judgement.emptyCount += last - first + 1;
            judgement.steady = isSteady(pass);
            if (judgement.steady) {
                steadyCodes += pass.span() + 1;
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
    analysis.steadyLeastExpected = steadyLeastExpected(steadyCodes);
    for (std::size_t l = 0; l < logs.size(); ++l) {
        std::vector<PassJudgement>& judgements = analysis.judgements[l];
        for (std::size_t p = 0; p < judgements.size(); ++p) {
            PassJudgement& judgement = judgements[p];
            if (!judgement.steady) judgement.judged = analysis.densities[judgement.density].tested;
            if (!judgement.emptyCount) continue;
            const Pass& pass = std::get<HistLog>(logs[l]).passes[p];
            const std::vector<std::pair<unsigned, unsigned>> empty = emptyCodes(pass);
            if (judgement.steady) {
                for (const auto& [first, last] : empty)
                    for (unsigned code = first; code <= last; ++code)
                        if (normalCount(samplesPerPass, pass.mean, pass.sd, code) >= analysis.steadyLeastExpected)
                            judgement.missing.push_back(code);
                continue;
            }
            const CodeDensity& density = analysis.densities[judgement.density];
            for (const auto& [first, last] : empty)
                for (unsigned code = first; code <= last; ++code)
                    if (std::binary_search(density.missing.begin(), density.missing.end(), code))
                        judgement.missing.push_back(code);
        }
    }
    return analysis;
}

}  // namespace report
