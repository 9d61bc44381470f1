// A test's main figures and their uncertainties. The uncertainties are those of independent
// samples: the RMS noise of N samples is known to about sigma / sqrt(2 (N - 1)), a mean to
// sigma / sqrt(N), a difference of two tenths' means to sigma sqrt(2 / n), a DNL from counts of
// about m samples a code to 1 / sqrt(m) LSB. Samples that hang together make them larger; the code
// density's own bounds already allow for that, and its INL uncertainty is taken from its bound.
#include "analyse/test_figures.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace report {
namespace {

// The code density's bounds hold 99 times in 100 (see CodeDensity): about 2.58 standard uncertainties.
constexpr double densityBoundCoverage = 2.576;

// Running totals of one channel and range over its steady passes, in double because samples act as
// weights. The sum of squares is that of the raw samples, so passes can be added in any order and
// the spread worked out at the end.
struct PassSums {
    double samples = 0, sumOfMeans = 0, sumOfSquares = 0;
};

void steadyPassFigures(const std::vector<Log>& logs, const Analysis& analysis, std::vector<Figure>& figures) {
    std::map<std::pair<unsigned, int>, PassSums> sums;
    std::map<std::pair<unsigned, int>, std::vector<unsigned>> missing;
    for (std::size_t l = 0; l < logs.size(); ++l) {
        const auto* hist = std::get_if<HistLog>(&logs[l]);
        if (!hist) continue;
        for (std::size_t p = 0; p < hist->passes.size(); ++p) {
            const Pass& pass = hist->passes[p];
            // The judgements are indexed by log and pass, so the analysis must come from these
            // same logs in the same order.
            const PassJudgement& judgement = analysis.passes.judgements[l][p];
            if (!judgement.steady) continue;
            PassSums& each = sums[{pass.channel, pass.range}];
            each.samples += samplesPerPass;
            each.sumOfMeans += pass.mean * samplesPerPass;
            // A pass's mean square is its variance plus its mean squared, which gives back the sum
            // of squares without the samples.
            each.sumOfSquares += (pass.sd * pass.sd + pass.mean * pass.mean) * samplesPerPass;
            std::vector<unsigned>& codes = missing[{pass.channel, pass.range}];
            codes.insert(codes.end(), judgement.missing.begin(), judgement.missing.end());
        }
    }
    for (const auto& [key, each] : sums) {
        const std::string range = inputRanges[static_cast<std::size_t>(key.second)].displayText;
        const int channel = static_cast<int>(key.first);
        const double mean = each.sumOfMeans / each.samples;
        // Rounding can leave the difference a hair below zero when the samples barely vary;
        // without the floor the root would be NaN.
        const double sd = std::sqrt(std::max(0.0, each.sumOfSquares / each.samples - mean * mean));
        figures.push_back({FigureName::noise, channel, range, sd, sd / std::sqrt(2 * (each.samples - 1)), "codes"});
        figures.push_back({FigureName::level, channel, range, mean, sd / std::sqrt(each.samples), "codes"});
        std::vector<unsigned> codes = missing[key];
        // Several passes can miss the same code. Sorting puts equal codes side by side, which
        // std::unique needs to leave each one once.
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        for (unsigned code : codes)
            figures.push_back({FigureName::missingCode, channel, range, double(code), 0, "code"});
    }
}

// From the 48-channel log with the most scans, and of it the longest stretch between range
// changes: a drift across a range change would be the change.
void scanFigures(const std::vector<Log>& logs, std::vector<Figure>& figures) {
    // Logs of fewer than two scans are passed over, and of equally long logs the first is kept.
    const ScanLog* longest = nullptr;
    for (const Log& log : logs)
        if (const auto* scan = std::get_if<ScanLog>(&log);
            scan && scan->scans > 1 && (!longest || scan->scans > longest->scans))
            longest = scan;
    if (!longest) return;
    std::uint64_t scans = longest->scans, driftScans = longest->driftScans;
    const std::array<ChannelSummary, channelCount>* channels = &longest->channels;
    // The whole log stands only when it has no segments: the first segment always replaces it, and
    // later ones only if longer. Segments of 100, 400 and 400 scans end with the second.
    for (const Segment& segment : longest->analysis.segments)
        if (channels == &longest->channels || segment.end - segment.first > scans) {
            scans = segment.end - segment.first;
            driftScans = segment.driftScans;
            channels = &segment.channels;
        }
    // The longest segment may still hold a single scan, for which the noise uncertainty would
    // divide by zero.
    if (scans < 2) return;
    const double count = static_cast<double>(scans);
    for (std::size_t c = 0; c < channelCount; ++c) {
        const ChannelSummary& channel = (*channels)[c];
        const int number = static_cast<int>(c);
        figures.push_back(
            {FigureName::scanNoise, number, "", channel.sd, channel.sd / std::sqrt(2 * (count - 1)), "codes"});
        figures.push_back({FigureName::scanLevel, number, "", channel.mean, channel.sd / std::sqrt(count), "codes"});
        // Drift is a difference of two means of driftScans scans each, so 200 of them give a tenth
        // of the sd. With none there is no drift figure.
        if (driftScans)
            figures.push_back({FigureName::drift, number, "", channel.drift(),
                               channel.sd * std::sqrt(2.0 / static_cast<double>(driftScans)), "codes"});
    }
}

void densityFigures(const Analysis& analysis, std::vector<Figure>& figures) {
    for (const CodeDensity& density : analysis.passes.densities) {
        // An empty DNL list would leave max_element with nothing to point to.
        if (!density.tested || density.dnl.empty()) continue;
        const std::string range = inputRanges[static_cast<std::size_t>(density.range)].displayText;
        const int channel = static_cast<int>(density.channel);
        // Compares by size alone, so -0.8 outranks 0.5; the figure then keeps 0.8, without its
        // sign.
        const auto absLess = [](double a, double b) { return std::fabs(a) < std::fabs(b); };
        double expected = 0;
        for (double each : density.expected) expected += each;
        const double perCode = expected / static_cast<double>(density.expected.size());
        const double worstDnl = std::fabs(*std::max_element(density.dnl.begin(), density.dnl.end(), absLess));
        // The mean expected count per code sets the uncertainty, widened by the dispersion: 100 a
        // code at a dispersion of 1 gives 0.1 LSB.
        figures.push_back({FigureName::dnl, channel, range, worstDnl, std::sqrt(density.dispersion / perCode), "LSB"});
        if (density.inlJudged) {
            const double worstInl = std::fabs(*std::max_element(density.inl.begin(), density.inl.end(), absLess));
            figures.push_back(
                {FigureName::inl, channel, range, worstInl, density.inlBound / densityBoundCoverage, "LSB"});
        }
        for (unsigned code : density.missing)
            figures.push_back({FigureName::missingCode, channel, range, double(code), 0, "code"});
    }
}

}  // namespace

std::vector<Figure> mainFigures(const std::vector<Log>& logs, const Analysis& analysis) {
    std::vector<Figure> figures;
    steadyPassFigures(logs, analysis, figures);
    scanFigures(logs, figures);
    densityFigures(analysis, figures);
    return figures;
}

// The value is not compared, so two different missing codes on one channel and range count as the
// same figure.
bool sameFigure(const Figure& a, const Figure& b) {
    return std::tie(a.name, a.channel, a.range) == std::tie(b.name, b.channel, b.range);
}

bool exemptByLimits(const Figure& figure, const Limits& limits) {
    constexpr double largestDrift = 4095, largestNoise = 2047.5;
    // Guards the channel indexing below; a figure without a valid channel is never exempt.
    if (figure.channel < 0 || figure.channel >= static_cast<int>(channelCount)) return false;
    const auto channel = static_cast<unsigned>(figure.channel);
    // A limit that is not set counts as 0 and so exempts nothing.
    if (figure.name == FigureName::drift) return limits.scanDrift(channel).value_or(0) >= largestDrift;
    if (figure.name == FigureName::scanNoise) return limits.scanNoise(channel).value_or(0) >= largestNoise;
    if (figure.name == FigureName::scanLevel)
        return limits.channels[channel].codes.value_or(Level{}).tolerance >= largestDrift;
    // Noise limits belong to a range, not a channel, and are found by the display text that
    // steadyPassFigures stored in the figure.
    if (figure.name == FigureName::noise)
        for (std::size_t r = 0; r < inputRanges.size(); ++r)
            if (figure.range == inputRanges[r].displayText)
                return limits.ranges[r].maxNoiseCodes.value_or(0) >= largestNoise;
    return false;
}

void markExempt(std::vector<Figure>& figures, const Limits& limits) {
    // Assigned either way, so marking again with other limits also clears old marks.
    for (Figure& figure : figures) figure.exempt = exemptByLimits(figure, limits);
}

}  // namespace report
