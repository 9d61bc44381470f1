// The INL's bound of a code density: the passes' own spread about their sum, and the generator's
// distortion on the input used.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "analyse/code_density_fit.hpp"
#include "analyse/decision.hpp"
#include "model/text.hpp"

namespace report::density_fit {
namespace {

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
    double serial = 1;  // how much more blocks of consecutive passes spread than passes alone imply
};
// Consecutive passes of an input whose phases drift slowly (a generator nearly locked to the
// card's clock) see nearly the same levels, and their spread alone understates how far the sum can
// be off. Their residuals are also added up in serialBlocks blocks of consecutive passes: where the
// blocks spread more than passes on their own would, the errors grow by that factor.
constexpr std::size_t serialBlocks = 8;
PassSpread passSpread(const ModelResult& result, const std::vector<const Pass*>& passes) {
    const std::size_t transitions = result.levels.size();
    std::vector<double> sum(transitions), sumOfSquares(transitions);
    const std::size_t blocks = passes.size() >= 2 * serialBlocks ? serialBlocks : 0;
    std::vector<std::vector<double>> blockSum(blocks, std::vector<double>(transitions));
    std::vector<double> blockSize(blocks);
    double amplitudeSum = 0, amplitudeSquares = 0, offsetSum = 0, offsetSquares = 0;
    const unsigned last = result.firstCode + static_cast<unsigned>(transitions) - 2;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const Pass* pass = passes[p];
        std::vector<double> deviation = transitionLevels(
            result.model, [&](unsigned code) { return pass->countOf(code); }, result.firstCode, last, samplesPerPass);
        for (std::size_t j = 0; j < transitions; ++j) deviation[j] -= result.levels[j];
        const Line line = bestLine(deviation, result.firstCode);
        const std::size_t block = blocks ? p * blocks / passes.size() : 0;
        if (blocks) ++blockSize[block];
        for (std::size_t j = 0; j < transitions; ++j) {
            const double residual =
                (deviation[j] - line.at(result.firstCode + static_cast<double>(j))) / result.line.slope;
            sum[j] += residual;
            sumOfSquares[j] += residual * residual;
            if (blocks) blockSum[block][j] += residual;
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
    const auto variance = [&](double total, double squares) {
        return std::max((squares - total * total / count) / (count - 1), 0.0);
    };
    // The variance of one pass that the blocks' spread implies, against the passes' own, in
    // stretches of transitions: how much consecutive passes hang together differs along a sine.
    const auto serialOver = [&](std::size_t first, std::size_t end) {
        double ofBlocks = 0, ofPasses = 0;
        for (std::size_t j = first; j < end && blocks; ++j) {
            const double mean = sum[j] / count;
            for (std::size_t b = 0; b < blocks; ++b) {
                const double off = blockSum[b][j] - blockSize[b] * mean;
                ofBlocks += off * off / blockSize[b] / static_cast<double>(blocks - 1);
            }
            ofPasses += variance(sum[j], sumOfSquares[j]);
        }
        return ofPasses > 0 ? std::max(1.0, ofBlocks / ofPasses) : 1.0;
    };
    PassSpread spread;
    double serial = 1;
    for (std::size_t first = 0; first < transitions; first += dispersionStretch) {
        const std::size_t end = std::min(transitions, first + dispersionStretch);
        const double ofStretch = serialOver(first, end);
        serial = std::max(serial, ofStretch);
        for (std::size_t j = first; j < end; ++j)
            spread.largestInlError =
                std::max(spread.largestInlError, std::sqrt(ofStretch * variance(sum[j], sumOfSquares[j]) / count));
    }
    spread.serial = serial;
    spread.amplitudeError = std::sqrt(serial * variance(amplitudeSum, amplitudeSquares) / count);
    spread.offsetError = std::sqrt(serial * variance(offsetSum, offsetSquares) / count);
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

// How far the turning points found from the peaks of the counts can lie off the sine's: a code
// for where in the peak code the sine turns, half a code more for the noise on it.
constexpr double turningPointError = 1.5;

}  // namespace

// The INL's bound from the passes' own spread, and whether it can tell a fault at all. For a sine
// whose passes cover it unevenly, its amplitude and offset from its turning points instead.
void boundInl(CodeDensity& density, const ModelResult& chosen, const std::vector<const Pass*>& passes) {
    const PassSpread spread = passSpread(chosen, passes);
    density.inlBound = twoSidedZ(rateOfEach(density.inlRate, density.dnl.size() + 1)) * spread.largestInlError;
    if (density.model == CodeDensity::Model::sine) {
        density.sineAmplitudeError = twoSidedZ(0.01) * spread.amplitudeError;
        density.sineOffsetError = twoSidedZ(0.01) * spread.offsetError;
    }
    density.inlSpreadRatio = spread.largestInlError / countingInlError(chosen, static_cast<double>(density.samples));
    density.serialRatio = spread.serial;
    const bool unevenCover = density.inlSpreadRatio > CodeDensity::unevenCoverRatio || density.phasesUneven;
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
    // A histogram holds no time: which part of the input each pass saw cannot be told from it, and
    // a bow of the converter bends the sum exactly as uneven cover does.
    if (unevenCover)
        density.inlNotJudged = format(
            "the passes cover the input unevenly (the median pass holds %.0f%% of its samples where the "
            "passes together put theirs, the least %.0f%%, and their transition levels spread %.1f "
            "times as much as independent samples would, as passes that each see "
            "a different part of the input do): the INL describes the passes, not "
            "the converter, and more passes of this input do not change that",
            100 * density.medianPassCover, 100 * density.leastPassCover, density.inlSpreadRatio);
    else if (density.serialRatio > CodeDensity::serialTooHigh)
        density.inlNotJudged = format(
            "consecutive passes see nearly the same phases of the input (blocks of them "
            "spread %.1f times as much as the passes alone imply, as a generator nearly "
            "locked to the bench's pace leaves): the INL describes those phases, not the "
            "converter",
            density.serialRatio);
    else if (density.inlBound > CodeDensity::inlBoundTooWide)
        density.inlNotJudged = format(
            "the passes' own spread allows an INL of \xC2\xB1%.2f LSB, too wide to tell a "
            "fault (a judgement needs a bound of at most %.0f LSB)",
            density.inlBound, CodeDensity::inlBoundTooWide);
    density.inlJudged = density.inlNotJudged.empty();
}

// The generator's share of the INL's bound (see CodeDensity::generatorInl), and the INL not judged
// where that share alone reaches the tolerance: a harmonic of the input is never charged to the card.
void allowForGenerator(CodeDensity& density, const Limits& limits) {
    density.generatorStated = limits.generatorHarmonicsDbc.has_value();
    density.generatorHarmonicsDbc = limits.generatorHarmonicsDbc.value_or(Limits::defaultGeneratorHarmonicsDbc);
    const bool sine = density.model == CodeDensity::Model::sine;
    const double halfSweep = halfSweepOf(density);
    density.generatorInl = perHarmonicSweep(sine) * halfSweep * harmonicOf(density);
    if (!density.inlJudged) return;
    const double tolerance =
        limits.ranges[static_cast<std::size_t>(density.range)].maxInlLsb.value_or(defaultInlTolerance);
    if (density.generatorInl + density.inlBound < tolerance) {
        density.inlBound += density.generatorInl;
        return;
    }
    const std::string source = density.generatorStated ? "the limits file's [generator] harmonics_dbc"
                                                       : "the default, the limits file stating no [generator]";
    const std::string input =
        sine ? format("a sine of amplitude %.0f codes", halfSweep) : format("a ramp over %.0f codes", 2 * halfSweep);
    density.inlNotJudged = format(
        "the generator's harmonics (up to %g dBc, %s) can bend %s by up to %.2f LSB of INL, as far as the "
        "tolerance of %.2f LSB: no histogram tells them from the converter's INL",
        density.generatorHarmonicsDbc, source.c_str(), input.c_str(), density.generatorInl, tolerance);
    density.inlJudged = false;
}

}  // namespace report::density_fit
