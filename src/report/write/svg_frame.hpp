// quelnix-report: the geometry of the page's SVG plots: a frame that maps data onto a plot area,
// its axes and their ticks.
#pragma once

#include <string>
#include <vector>

#include "write/html_page.hpp"

namespace report {

// Tick positions at 1, 2 or 5 times a power of ten, about `target` of them over [low, high].
std::vector<double> ticks(double low, double high, int target, double smallestStep);

// Maps data onto a plot area inside an SVG of the given size.
struct Frame {
    Frame(double frameWidth, double frameHeight) : width(frameWidth), height(frameHeight) {}

    double width, height;
    double left = 46, right = 16, top = 10, bottom = 26;
    double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;

    double x(double value) const { return left + (value - xLow) / (xHigh - xLow) * (width - left - right); }
    double y(double value) const { return height - bottom - (value - yLow) / (yHigh - yLow) * (height - top - bottom); }
    double plotBottom() const { return height - bottom; }
};

// Opens an SVG of the frame's size with its plot area; the caller closes it.
void openSvg(Page& out, const Frame& frame, const std::string& label);
// Grid lines at the y ticks, tick marks and labels (`xFormat`) at the x ticks, and the x axis.
void axes(Page& out, const Frame& frame, const std::vector<double>& xTicks, const std::vector<double>& yTicks,
          const char* xFormat);

}  // namespace report
