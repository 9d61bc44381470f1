// quelnix-report: the plots of a 48-channel log: each channel over the scans, and the level and the
// noise of every channel side by side.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "model/text.hpp"
#include "write/svg_frame.hpp"
#include "write/svg_plots.hpp"

namespace report {
namespace {

std::vector<double> channelTicks() {
    std::vector<double> positions;
    for (int channel = 0; channel < channelCount; channel += 8) positions.push_back(channel);
    return positions;
}

}  // namespace

void scanPlot(Page& out, const ScanLog& log, const std::vector<Stretch>& stretches, std::size_t channel) {
    const ChannelSummary& summary = log.channels[channel];
    struct Point {
        double scan;
        double min, max, mean;
    };
    std::vector<Point> points;
    const std::size_t count = log.series.size();
    for (std::size_t p = 0; p < count; ++p) {
        const SeriesPoint& cell = log.series[p][channel];
        const double scans = p + 1 < count ? static_cast<double>(log.scansPerPoint)
                                           : static_cast<double>(log.scans - log.scansPerPoint * (count - 1));
        points.push_back({static_cast<double>(p * log.scansPerPoint) + scans / 2, static_cast<double>(cell.min),
                          static_cast<double>(cell.max), cell.mean});
    }

    const double span = std::max(summary.max - summary.min, 4u);
    const double middle = (summary.max + summary.min) / 2.0;
    Frame frame{300, 120};
    frame.left = 40;
    frame.right = 16;
    frame.bottom = 22;
    frame.xLow = 0;
    frame.xHigh = static_cast<double>(log.scans);
    frame.yLow = middle - span * 0.62;
    frame.yHigh = middle + span * 0.62;
    openSvg(out, frame, format("Code over the scans, CH%02zu", channel));
    axes(out, frame, ticks(0, frame.xHigh, 3, 1), ticks(frame.yLow, frame.yHigh, 3, 1), "%.0f");
    for (const Stretch& stretch : stretches) {
        if (!stretch.driftScans) continue;
        const auto tenth = static_cast<double>(stretch.driftScans);
        const auto first = static_cast<double>(stretch.first);
        const auto end = static_cast<double>(stretch.end);
        out += format(
            "<rect class=\"tenth\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>"
            "<rect class=\"tenth\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
            frame.x(first), frame.top, frame.x(first + tenth) - frame.x(first), frame.plotBottom() - frame.top,
            frame.x(end - tenth), frame.top, frame.x(end) - frame.x(end - tenth), frame.plotBottom() - frame.top);
    }
    std::string band;
    for (const Point& point : points) band += format("%.1f,%.1f ", frame.x(point.scan), frame.y(point.max + 0.5));
    for (auto point = points.rbegin(); point != points.rend(); ++point)
        band += format("%.1f,%.1f ", frame.x(point->scan), frame.y(point->min - 0.5));
    out += "<polygon class=\"band\" points=\"" + band + "\"/>\n";
    std::string line;
    for (const Point& point : points) line += format("%.1f,%.1f ", frame.x(point.scan), frame.y(point.mean));
    out += "<polyline class=\"series\" points=\"" + line + "\"/>\n";
    for (const Stretch& stretch : stretches) {
        if (stretch.first > 0)
            out += format("<line class=\"change\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
                          frame.x(static_cast<double>(stretch.first)), frame.top,
                          frame.x(static_cast<double>(stretch.first)), frame.plotBottom());
        if (!stretch.driftScans) continue;
        const ChannelSummary& piece = (*stretch.channels)[channel];
        const auto tenth = static_cast<double>(stretch.driftScans);
        const auto first = static_cast<double>(stretch.first);
        const auto end = static_cast<double>(stretch.end);
        out += format(
            "<line class=\"tenthmean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<line class=\"tenthmean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
            frame.x(first), frame.y(piece.firstTenthMean), frame.x(first + tenth), frame.y(piece.firstTenthMean),
            frame.x(end - tenth), frame.y(piece.lastTenthMean), frame.x(end), frame.y(piece.lastTenthMean));
    }
    out += "</svg>\n";
}

void levelPlot(Page& out, const ScanLog& log) {
    Frame frame{600, 200};
    frame.right = 16;
    frame.xLow = -0.5;
    frame.xHigh = channelCount - 0.5;
    frame.yLow = 0;
    frame.yHigh = codeCount - 1;
    openSvg(out, frame, "Mean code of every channel");
    axes(out, frame, channelTicks(), {0, 1024, 2048, 3072, 4095}, "CH%02.0f");
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        const double x = frame.x(static_cast<double>(channel));
        const double top = frame.y(summary.max);
        const double bottom = frame.y(summary.min);
        out += format("<rect class=\"range\" x=\"%.1f\" y=\"%.1f\" width=\"6\" height=\"%.1f\"/>", x - 3, top - 1,
                      bottom - top + 2);
        out += format("<circle class=\"dot\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\"/>\n", x, frame.y(summary.mean));
    }
    out += "</svg>\n";
}

void noisePlot(Page& out, const std::vector<Stretch>& stretches) {
    std::array<ChannelSummary, channelCount> noise{};
    double highest = 1;
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        for (const Stretch& stretch : stretches) {
            const ChannelSummary& piece = (*stretch.channels)[channel];
            if (piece.max - piece.min >= noise[channel].max - noise[channel].min) {
                noise[channel].min = piece.min;
                noise[channel].max = piece.max;
            }
            noise[channel].sd = std::max(noise[channel].sd, piece.sd);
        }
        highest = std::max<double>(highest, noise[channel].max - noise[channel].min);
    }
    // Decades from 0.01 codes: a noise of 0 (a channel that never changes) sits on the floor.
    constexpr double floor = 0.01;
    Frame frame{600, 200};
    frame.right = 16;
    frame.xLow = -0.5;
    frame.xHigh = channelCount - 0.5;
    frame.yLow = std::log10(floor);
    frame.yHigh = std::ceil(std::log10(highest * 1.1));
    openSvg(out, frame, "RMS noise and peak-to-peak span of every channel, log scale");
    axes(out, frame, channelTicks(), {}, "CH%02.0f");
    for (double decade = frame.yLow; decade <= frame.yHigh + 1e-9; ++decade) {
        const double y = frame.y(decade);
        out += format(
            "<line class=\"gridline\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
            frame.left, y, frame.width - frame.right, y, frame.left - 4, y + 3.5, std::pow(10.0, decade));
    }
    const auto height = [&](double codes) { return frame.y(std::log10(std::max(codes, floor))); };
    const double slot = frame.x(1) - frame.x(0);
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = noise[channel];
        const double x = frame.x(static_cast<double>(channel));
        const double span = summary.max - summary.min;
        out += format("<rect class=\"span\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>", x - slot * 0.4,
                      height(span), slot * 0.8, frame.plotBottom() - height(span));
        out += format("<rect class=\"rms\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", x - slot * 0.25,
                      height(summary.sd), slot * 0.5, frame.plotBottom() - height(summary.sd));
    }
    out += "</svg>\n";
}

}  // namespace report
