// The code-density test (missing codes, stuck bits, DNL and INL) over the passes of one channel and
// range added up, and the judgement of every pass that rests on it.
#include "analyse/code_density.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analyse/code_density_fit.hpp"
#include "analyse/decision.hpp"
#include "model/text.hpp"

namespace report {
namespace {

using namespace density_fit;

constexpr unsigned codeBits = 12;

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
        return model == CodeDensity::Model::sine ? std::acos(-std::clamp(level, -1.0, 1.0)) / std::numbers::pi : level;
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

// The counts' dispersion (variance over mean), in stretches of dispersionStretch codes, since how
// much the bench's samples hang together changes with the input's speed over the codes. Two
// measures, and the smaller is taken:
// - from the passes themselves: how each code's count in each pass spreads about the mean pass
//   (the homogeneity chi-square, (P - 1) times the dispersion for P passes of the same density).
//   A fixed pattern of the converter is the same in every pass and leaves this untouched;
// - from how far the counts lie off the model: each code's (count - expected)^2 / expected,
//   leaving out the codes far beyond the rest (more than 25 times the stretch's median share
//   over 0.455, the median of a chi-square of one degree of freedom). A slow ramp logged pass
//   after pass spreads like no other pass, yet its counts are as steady as one sweep's; but a
//   pattern of the converter raises this one, so it can only lower the first.
// For each tested code, the dispersion of its stretch, at least 1; and the stretch whose
// dispersion over its least expected count is largest, which sets the DNL bound.
struct Dispersion {
    std::vector<double> ofCode;
    std::vector<double> ofCodeBeforeComb;  // the counting noise alone: a comb's allowance left out
    double bounding = 1;
    double leastExpected = 0;     // in that stretch
    double combCorrelation = -1;  // the largest over the stretches
    double combed = 0;            // the largest allowance taken from a combed stretch, 0 for none
};

// The correlation of neighbouring codes' deviations from the model ((count - expected) / its
// root), over the tested codes start to end. Counting alone leaves them unrelated; a converter's
// widths, each taken from its neighbours, make them oppose (about -0.3 to -0.6 through this
// model's expected counts, which come from the same levels).
double neighbourCorrelation(const CodeDensity& density, std::size_t start, std::size_t end) {
    double products = 0, squares = 0, previous = 0;
    for (std::size_t i = start; i < end; ++i) {
        const double expected = std::max(density.expected[i], 1e-9);
        const double deviation =
            (static_cast<double>(density.counts[density.firstCode + i]) - expected) / std::sqrt(expected);
        squares += deviation * deviation;
        if (i > start) products += deviation * previous;
        previous = deviation;
    }
    return squares > 0 ? products / squares : 0;
}
Dispersion countDispersion(const CodeDensity& density, const std::vector<const Pass*>& passes) {
    const std::size_t codes = density.dnl.size();
    // Each code's counts squared, added over the passes.
    std::vector<double> squares(codes);
    for (const Pass* pass : passes)
        for (std::size_t i = 0; i < codes; ++i) {
            const double count = pass->countOf(density.firstCode + static_cast<unsigned>(i));
            squares[i] += count * count;
        }
    const auto passCount = static_cast<double>(passes.size());
    Dispersion dispersion;
    dispersion.ofCode.assign(codes, 1);
    dispersion.ofCodeBeforeComb.assign(codes, 1);
    double worst = -1;
    for (std::size_t start = 0; start < codes; start += dispersionStretch) {
        // A short last stretch joins the one before it.
        std::size_t end = std::min(codes, start + dispersionStretch);
        if (codes - end < dispersionStretch / 2) end = codes;
        std::vector<double> shares;
        double leastExpected = density.expected[start];
        double homogeneity = 0, occupied = 0;
        for (std::size_t i = start; i < end; ++i) {
            const double expected = std::max(density.expected[i], 1e-9);
            const auto count = static_cast<double>(density.counts[density.firstCode + i]);
            shares.push_back((count - expected) * (count - expected) / expected);
            leastExpected = std::min(leastExpected, density.expected[i]);
            if (count > 0) {
                homogeneity += squares[i] * passCount / count - count;
                ++occupied;
            }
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
        const double aboutModel = kept ? sum / static_cast<double>(kept) : 1;
        double stretch = aboutModel;
        if (passes.size() > 1 && occupied > 0) stretch = std::min(stretch, homogeneity / ((passCount - 1) * occupied));
        // Neighbours that deviate alike are no converter's (a wide code takes its width from the
        // codes beside it, so their deviations oppose): they are the input's sampling, a comb of the
        // phases the passes together reach. That pattern is the same in every pass, so the passes'
        // spread cannot see it; the counts' spread about the model, all of it, is the allowance.
        for (std::size_t i = start; i < end; ++i) dispersion.ofCodeBeforeComb[i] = std::max(1.0, stretch);
        const double correlation = neighbourCorrelation(density, start, end);
        dispersion.combCorrelation = std::max(dispersion.combCorrelation, correlation);
        if (correlation > CodeDensity::combCorrelation) {
            stretch = std::max(stretch, aboutModel);
            dispersion.combed = std::max(dispersion.combed, aboutModel);
        }
        stretch = std::max(1.0, stretch);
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

// Whether the sum has the span and the samples the test needs; when it has too few samples, how
// many more passes of the same input would give them.
bool enoughToTest(CodeDensity& density) {
    const unsigned inner = density.maxCode > density.minCode ? density.maxCode - density.minCode - 1 : 0;
    double inside = 0;
    for (unsigned code = density.minCode + 1; code < density.maxCode; ++code)
        inside += static_cast<double>(density.counts[code]);
    // An input over too few codes, or with no sample between the end codes (it sits beyond both
    // ends of the scale): more passes of it cannot help.
    if (density.maxCode - density.minCode < CodeDensity::minimumSpan || inside == 0) return false;
    if (inside < CodeDensity::samplesPerCode * inner) {
        // Further passes of the same input add samples at the same rate per code.
        const double perPass = inside / density.passes;
        density.morePassesNeeded =
            static_cast<unsigned>(std::ceil(CodeDensity::samplesPerCode * inner / perPass)) - density.passes;
        density.morePassesNeeded = std::max(density.morePassesNeeded, 1u);
        return false;
    }
    return true;
}

// Both models over the codes each leaves in; the one that fits better gives the density its model,
// ends, DNL, INL and expected counts.
ModelResult fitBetterModel(CodeDensity& density) {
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
    ModelResult chosen = std::move(sineFitsBetter ? sine : ramp);
    density.lowEnd = sineFitsBetter ? sineLow : rampLow;
    density.highEnd = sineFitsBetter ? sineHigh : rampHigh;
    density.model = chosen.model;
    density.firstCode = chosen.firstCode;
    density.dnl = chosen.dnl;
    density.inl = chosen.inl;
    density.expected = chosen.expected;
    return chosen;
}

// A bit that never toggled: for bit b held at level v, every tested code with b at the other level
// is empty. Only bits with both levels among the tested codes can tell, with leastStuckCodes codes
// or more at the other level (a single missing code at the edge of a high bit's block is a missing
// code); and the empty codes must together expect so many samples that all of them empty by chance
// (e^(-clumps) over them) comes under the rate shared over the 24 bits and levels.
constexpr unsigned leastStuckCodes = 8;
void findStuckBits(CodeDensity& density, const Dispersion& dispersion) {
    const double needed = std::log(1 / rateOfEach(density.stuckBitRate, 2 * codeBits));
    for (unsigned bit = 0; bit < codeBits; ++bit)
        for (unsigned level = 0; level <= 1; ++level) {
            double clumps = 0;
            unsigned emptied = 0;
            bool allEmpty = true, otherLevelSeen = false;
            for (std::size_t i = 0; i < density.dnl.size() && allEmpty; ++i) {
                const unsigned code = density.firstCode + static_cast<unsigned>(i);
                if (((code >> bit) & 1u) == level) {
                    otherLevelSeen = otherLevelSeen || density.counts[code] > 0;
                    continue;
                }
                allEmpty = density.counts[code] == 0;
                clumps += density.expected[i] / dispersion.ofCode[i];
                ++emptied;
            }
            if (allEmpty && otherLevelSeen && emptied >= leastStuckCodes && clumps >= needed)
                density.stuckBits.push_back({bit, level});
        }
}

// The top bit held where every code lies in one half (see CodeDensity::StuckBit): the sum ends at
// mid-scale with the edgeCodes codes inside it holding a quarter of the typical count or more, and
// no peak in the last few (an input that turns in the edge code piles its samples there; one that
// runs on through it does not). Each sample's noise is its own, however the input's passes hang
// together, so an input running into the edge with noise of at least transitionNoiseFloor LSB
// rms puts the edge's count times that over sqrt(2 pi) past it: none there, where that is more
// than chance leaves out at the stuck bits' rate, is the top bit.
constexpr unsigned edgeCodes = 16, peakCodes = 4;
void findTopBitAtMidScale(CodeDensity& density) {
    constexpr unsigned topBit = codeBits - 1, middle = codeCount / 2;
    const bool endsBelow = density.maxCode == middle - 1, beginsAbove = density.minCode == middle;
    if (!endsBelow && !beginsAbove) return;
    if (density.maxCode - density.minCode < 2 * edgeCodes) return;
    double edge = 0, peak = 0;
    for (unsigned k = 0; k < edgeCodes; ++k) {
        const auto count = static_cast<double>(density.counts[endsBelow ? middle - 1 - k : middle + k]);
        edge += count;
        if (k < peakCodes) peak = std::max(peak, count);
    }
    edge /= edgeCodes;
    if (edge < medianCount(density) / 4 || peak > 3 * edge) return;
    const double spill = edge * CodeDensity::transitionNoiseFloor / std::sqrt(2 * std::numbers::pi);
    if (spill < std::log(1 / rateOfEach(density.stuckBitRate, 2 * codeBits))) return;
    density.stuckBits.push_back({topBit, endsBelow ? 0u : 1u, true, edge, spill});
}

// Empty codes where the model expects so many clumps that an empty code by chance comes under the
// rate of each code. The codes a stuck bit empties are its finding, not missing codes of their own.
void findMissingCodes(CodeDensity& density, const Dispersion& dispersion) {
    const double emptyByChance = std::log(1 / rateOfEach(density.missingRate, density.dnl.size()));
    for (std::size_t i = 0; i < density.expected.size(); ++i) {
        const unsigned code = density.firstCode + static_cast<unsigned>(i);
        const bool ofStuckBit =
            std::any_of(density.stuckBits.begin(), density.stuckBits.end(),
                        [&](const CodeDensity::StuckBit& stuck) { return ((code >> stuck.bit) & 1u) != stuck.level; });
        if (ofStuckBit) continue;
        if (density.expected[i] < dispersion.ofCode[i] * emptyByChance)
            ++density.thinCodes;
        else if (density.counts[code] == 0)
            density.missing.push_back(code);
    }
}

// The counts spread as if the samples came in clumps of `dispersion`, all of a clump in one code: a
// code's count is `dispersion` times a Poisson count of expected / dispersion clumps. Through its
// square root, which is close to normal with an SD of 1/2, its upper limit is (sqrt(clumps) + z /
// 2)^2: a DNL of z / sqrt(clumps) + z^2 / (4 clumps), the lower limit closer. Few clumps have a long
// upper tail; the z^2 term holds it. z is of the rate of each code, both tails.
void boundDnl(CodeDensity& density, const Dispersion& dispersion) {
    const double z = twoSidedZ(rateOfEach(density.dnlRate, density.dnl.size()));
    const double leastClumps = std::max(dispersion.leastExpected, 1e-9) / dispersion.bounding;
    density.dnlZ = z;
    density.dnlLeastClumps = leastClumps;
    density.dnlBound = dnlBoundAt(z, leastClumps);
}

// Passes that sample the same phases of a periodic input (a pass of 3.003 s holding a whole number
// of its periods, the generator locked to the sample clock) put their samples on the same few
// levels every time: the sum is a comb of those levels blurred by the noise, the same in every pass,
// as a converter's own pattern would be. What tells them apart from a converter is that every pass
// is alike (their means agree) and the pattern is wide (a code-to-code spread beyond
// samePhasePattern LSB rms, noise taken off) with no stuck bit to explain it. The spread is taken
// from the median of the squared DNLs, so that a few faulty codes do not make it.
void checkSamePhases(CodeDensity& density, const std::vector<const Pass*>& passes, const Dispersion& dispersion) {
    double sum = 0, squares = 0;
    for (const Pass* pass : passes) {
        sum += pass->mean;
        squares += pass->mean * pass->mean;
    }
    const auto count = static_cast<double>(passes.size());
    const double meanSpread = std::sqrt(std::max(squares / count - (sum / count) * (sum / count), 0.0));
    density.passesAlike =
        passes.size() > 1 && meanSpread < CodeDensity::alikeMeanSpread * (density.maxCode - density.minCode);
    std::vector<double> dnlSquares, noiseShares;
    for (std::size_t i = 0; i < density.dnl.size(); ++i) {
        dnlSquares.push_back(density.dnl[i] * density.dnl[i]);
        noiseShares.push_back(dispersion.ofCodeBeforeComb[i] / std::max(density.expected[i], 1e-9));
    }
    const auto median = [](std::vector<double>& values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    density.commonPattern = std::sqrt(std::max(median(dnlSquares) / 0.455 - median(noiseShares), 0.0));
    density.samePhases =
        density.passesAlike && density.stuckBits.empty() && density.commonPattern > CodeDensity::samePhasePattern;
}

// Each pass's cover of the input (CodeDensity::medianPassCover), and whether the passes cover
// its phases unevenly.
void measurePassCover(CodeDensity& density, const std::vector<const Pass*>& passes) {
    constexpr unsigned bins = CodeDensity::coverBins;
    // The bins' first codes: each where the sum's samples below reach the next sixteenth.
    std::vector<unsigned> binOf(codeCount, 0);
    double below = 0;
    for (unsigned code = density.minCode; code <= density.maxCode; ++code) {
        binOf[code] = std::min(bins - 1, static_cast<unsigned>(below / static_cast<double>(density.samples) * bins));
        below += static_cast<double>(density.counts[code]);
    }
    std::vector<double> sumOfBin(bins);
    for (unsigned code = density.minCode; code <= density.maxCode; ++code)
        sumOfBin[binOf[code]] += static_cast<double>(density.counts[code]);
    std::vector<double> covers;
    for (const Pass* pass : passes) {
        std::vector<double> ofBin(bins);
        for (unsigned code = pass->minCode; code <= pass->maxCode; ++code) ofBin[binOf[code]] += pass->countOf(code);
        double shared = 0;
        for (unsigned b = 0; b < bins; ++b)
            shared += std::min(ofBin[b] / samplesPerPass, sumOfBin[b] / static_cast<double>(density.samples));
        covers.push_back(shared);
    }
    std::sort(covers.begin(), covers.end());
    density.leastPassCover = covers.front();
    density.medianPassCover = covers[covers.size() / 2];
    const double byCounting = std::sqrt(density.dispersion * bins / (2 * std::numbers::pi * samplesPerPass));
    density.phasesUneven = 1 - density.medianPassCover > std::max(CodeDensity::unevenCoverShortfall, 2 * byCounting);
}

void findMisfit(CodeDensity& density) {
    const std::size_t window = CodeDensity::misfitWindow;
    for (std::size_t start = 0; start + window <= density.dnl.size(); start += window / 2) {
        double sum = 0;
        for (std::size_t i = start; i < start + window; ++i) sum += density.dnl[i];
        const double mean = sum / static_cast<double>(window);
        if (std::fabs(mean) > std::fabs(density.misfit)) {
            density.misfit = mean;
            density.misfitCode = density.firstCode + static_cast<unsigned>(start);
        }
    }
}

// The code-density test of a density with enough samples, its tests sized for `rate` together: half
// for the missing codes (whose power sets how many passes a test needs), a sixth each for the DNL,
// the INL and the stuck bits.
void testCodeDensity(CodeDensity& density, const std::vector<const Pass*>& passes, double rate, const Limits& limits) {
    density.tested = true;
    density.missingRate = rate / 2;
    density.dnlRate = density.inlRate = density.stuckBitRate = rate / 6;
    const ModelResult chosen = fitBetterModel(density);
    const Dispersion dispersion = countDispersion(density, passes);
    density.dispersion = dispersion.bounding;
    density.neighbourCorrelation = dispersion.combCorrelation;
    density.combDispersion = dispersion.combed;
    boundDnl(density, dispersion);
    findStuckBits(density, dispersion);
    if (density.stuckBits.empty()) findTopBitAtMidScale(density);
    findMissingCodes(density, dispersion);
    checkSamePhases(density, passes, dispersion);
    measurePassCover(density, passes);
    boundInl(density, chosen, passes);
    allowForGenerator(density, limits);
    findMisfit(density);
    findWorstCodes(density);
    planRemedy(density, limits);
}

}  // namespace

void findWorstCodes(CodeDensity& density) {
    const auto byMagnitude = [](double a, double b) { return std::fabs(a) < std::fabs(b); };
    const auto dnl = std::max_element(density.dnl.begin(), density.dnl.end(), byMagnitude);
    const auto inl = std::max_element(density.inl.begin(), density.inl.end(), byMagnitude);
    density.worstDnl = *dnl;
    density.worstDnlCode = density.firstCode + static_cast<unsigned>(dnl - density.dnl.begin());
    density.worstInl = *inl;
    density.worstInlCode = density.firstCode + static_cast<unsigned>(inl - density.inl.begin());
}

std::string leftOutText(const CodeDensity& density) {
    const auto side = [](const CodeDensity::LeftOut& end, unsigned first, unsigned last) {
        const std::string codes = first == last ? format("code %u", first) : format("codes %u to %u", first, last);
        switch (end.why) {
            case CodeDensity::End::clipped: return codes + " (the input is clipped there)";
            case CodeDensity::End::turningPoint:
            case CodeDensity::End::rampEnd: break;
        }
        return codes + format(" (the %s in code %u, the noise reaching %u code%s beyond)",
                              end.why == CodeDensity::End::turningPoint ? "sine turns" : "ramp ends", end.inputEnd,
                              end.noiseReach, end.noiseReach == 1 ? "" : "s");
    };
    return "left out: " + side(density.lowEnd, density.minCode, density.firstCode - 1) + " and " +
           side(density.highEnd, density.lastCode() + 1, density.maxCode);
}

// Each pass's judgement on its own, and the moving passes of each channel and range added up.
struct Gathered {
    PassAnalysis analysis;
    std::vector<std::vector<const Pass*>> passesOf;  // [density], in log order
    double steadyCodes = 0;                          // inside the spans of all steady passes
};
Gathered gatherPasses(const std::vector<Log>& logs) {
    Gathered gathered;
    PassAnalysis& analysis = gathered.analysis;
    analysis.judgements.resize(logs.size());
    const auto densityOf = [&](const Pass& pass) {
        for (std::size_t i = 0; i < analysis.densities.size(); ++i)
            if (analysis.densities[i].channel == pass.channel && analysis.densities[i].range == pass.range) return i;
        CodeDensity& added = analysis.densities.emplace_back();
        added.channel = pass.channel;
        added.range = pass.range;
        added.minCode = codeCount - 1;
        gathered.passesOf.emplace_back();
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
                gathered.steadyCodes += pass.span() + 1;
                continue;
            }
            judgement.density = densityOf(pass);
            CodeDensity& density = analysis.densities[judgement.density];
            ++density.passes;
            gathered.passesOf[judgement.density].push_back(&pass);
            density.samples += samplesPerPass;
            density.minCode = std::min(density.minCode, pass.minCode);
            density.maxCode = std::max(density.maxCode, pass.maxCode);
            for (unsigned code = pass.minCode; code <= pass.maxCode; ++code) density.counts[code] += pass.countOf(code);
        }
    }
    return gathered;
}

// The missing codes of each pass: a steady one's on its own curve, a moving one's those its
// density found missing.
void judgePasses(const std::vector<Log>& logs, PassAnalysis& analysis) {
    for (std::size_t l = 0; l < logs.size(); ++l) {
        std::vector<PassJudgement>& judgements = analysis.judgements[l];
        for (std::size_t p = 0; p < judgements.size(); ++p) {
            PassJudgement& judgement = judgements[p];
            if (!judgement.steady) judgement.judged = analysis.densities[judgement.density].tested;
            if (!judgement.emptyCount) continue;
            const Pass& pass = std::get<HistLog>(logs[l]).passes[p];
            if (judgement.steady) {
                judgement.missing = steadyMissingCodes(pass, analysis.steadyLeastExpected);
                continue;
            }
            const CodeDensity& density = analysis.densities[judgement.density];
            for (const auto& [first, last] : emptyCodes(pass))
                for (unsigned code = first; code <= last; ++code)
                    if (std::binary_search(density.missing.begin(), density.missing.end(), code))
                        judgement.missing.push_back(code);
        }
    }
}

PassAnalysis analysePasses(const std::vector<Log>& logs, double falseFaultRate, const Limits& limits,
                           const SamplePace& pace) {
    Gathered gathered = gatherPasses(logs);
    PassAnalysis& analysis = gathered.analysis;
    analysis.falseFaultRate = falseFaultRate;
    for (CodeDensity& density : analysis.densities) density.pace = pace;
    // The families of tests that share the rate: each density with enough samples, and the steady
    // passes' missing codes together.
    std::vector<bool> enough;
    std::size_t families = gathered.steadyCodes > 0 ? 1 : 0;
    for (CodeDensity& density : analysis.densities) {
        enough.push_back(enoughToTest(density));
        if (enough.back()) ++families;
    }
    const double rateOfFamily = rateOfEach(falseFaultRate, families);
    for (std::size_t i = 0; i < analysis.densities.size(); ++i)
        if (enough[i]) testCodeDensity(analysis.densities[i], gathered.passesOf[i], rateOfFamily, limits);
    analysis.steadyLeastExpected = steadyLeastExpected(gathered.steadyCodes, rateOfFamily);
    judgePasses(logs, analysis);
    return std::move(analysis);
}

}  // namespace report
