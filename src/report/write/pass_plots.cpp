// quelnix-report: the plots of a histogram log's passes: the code density of one pass, and of the
// passes of one channel and range added up.
#include <algorithm>
#include <cstdint>

#include "model/text.hpp"
#include "write/svg_frame.hpp"
#include "write/svg_plots.hpp"

namespace report {
namespace {

// Bars of samples per code over the observed span [minCode, maxCode] and a little either side,
// the missing codes marked in the fault colour and the other empty codes in grey. The SVG is left
// open for what the caller lays over it.
template <typename CountOf>
Frame codeBars(Page& out, unsigned minCode, unsigned maxCode, const CountOf& countOf,
               const std::vector<unsigned>& missing, const std::string& label) {
    const unsigned pad = std::max(3u, (maxCode - minCode) / 8);
    const unsigned low = minCode > pad ? minCode - pad : 0;
    const unsigned high = std::min<unsigned>(codeCount - 1, maxCode + pad);
    // A very wide span (a floating input) gets bars of several codes, each the mean count per code.
    constexpr unsigned maxBars = 200;
    const unsigned codesPerBar = (high - low + 1 + maxBars - 1) / maxBars;
    struct Bar {
        unsigned first;
        double height;
        bool empty;
        bool missing;
    };
    std::vector<Bar> bars;
    double tallest = 1;
    for (unsigned first = low; first <= high; first += codesPerBar) {
        double sum = 0;
        bool empty = false;
        bool isMissing = false;
        for (unsigned code = first; code < first + codesPerBar && code <= high; ++code) {
            const double count = countOf(code);
            sum += count;
            empty |= code > minCode && code < maxCode && count == 0;
            isMissing |= std::binary_search(missing.begin(), missing.end(), code);
        }
        bars.push_back({first, sum / codesPerBar, empty, isMissing});
        tallest = std::max(tallest, sum / codesPerBar);
    }
    Frame frame{360, 170};
    // Code c fills [c - 0.5, c + 0.5), so ticks and the mean line sit on the bar they name.
    frame.xLow = low - 0.5;
    frame.xHigh = high + 0.5;
    frame.yLow = 0;
    frame.yHigh = tallest * 1.12;
    openSvg(out, frame, label);
    axes(out, frame, ticks(low, high, 5, 1), ticks(0, frame.yHigh, 4, 1), "%.0f");
    for (const Bar& bar : bars) {
        const double x = frame.x(bar.first - 0.5);
        const double width = std::max(frame.x(bar.first + codesPerBar - 0.5) - x - 0.6, 0.6);
        if (bar.height > 0)
            out += format("<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", x,
                          frame.y(bar.height), width, frame.plotBottom() - frame.y(bar.height));
        if (bar.empty)
            out += format("<rect class=\"%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"5\"/>\n",
                          bar.missing ? "missing" : "empty", x, frame.plotBottom() - 5, width);
    }
    return frame;
}

void meanLine(Page& out, const Frame& frame, double mean) {
    const double meanX = frame.x(mean);
    out += format("<line class=\"mean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", meanX, frame.top, meanX,
                  frame.plotBottom());
    out += "</svg>\n";
}

}  // namespace

void passPlot(Page& out, const Pass& pass, const PassJudgement& judgement, std::size_t number) {
    const Frame frame = codeBars(
        out, pass.minCode, pass.maxCode, [&](unsigned code) { return static_cast<double>(pass.countOf(code)); },
        judgement.missing, format("Code density of pass %zu, channel %u", number, pass.channel));
    if (pass.sd > 0) {
        std::string points;
        for (int step = 0; step <= 240; ++step) {
            const double code = frame.xLow + (frame.xHigh - frame.xLow) * step / 240;
            const double expected = normalCount(samplesPerPass, pass.mean, pass.sd, code);
            points += format("%.1f,%.1f ", frame.x(code), frame.y(std::min(expected, frame.yHigh)));
        }
        out += "<polyline class=\"normal\" points=\"" + points + "\"/>\n";
    }
    meanLine(out, frame, pass.mean);
}

void passesPlot(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
                const std::vector<std::size_t>& passes) {
    std::vector<std::uint64_t> counts(codeCount, 0);
    std::vector<unsigned> missing;
    unsigned minCode = codeCount - 1, maxCode = 0;
    double meanSum = 0;
    for (std::size_t p : passes) {
        const Pass& pass = log.passes[p];
        minCode = std::min(minCode, pass.minCode);
        maxCode = std::max(maxCode, pass.maxCode);
        for (unsigned code = pass.minCode; code <= pass.maxCode; ++code) counts[code] += pass.countOf(code);
        meanSum += pass.mean;
        missing.insert(missing.end(), judgements[p].missing.begin(), judgements[p].missing.end());
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const double passCount = static_cast<double>(passes.size());
    const Pass& first = log.passes[passes.front()];
    const Frame frame = codeBars(
        out, minCode, maxCode, [&](unsigned code) { return static_cast<double>(counts[code]) / passCount; }, missing,
        format("Code density of the %zu passes of channel %u, %s, added up", passes.size(), first.channel,
               inputRanges[static_cast<std::size_t>(first.range)].displayText));
    // Every pass holds as many samples, so the mean of their means is the mean of all samples.
    meanLine(out, frame, meanSum / passCount);
}

}  // namespace report
