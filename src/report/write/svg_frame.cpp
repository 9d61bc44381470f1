// quelnix-report: the geometry of the page's SVG plots: a frame that maps data onto a plot area,
// its axes and their ticks.
#include "write/svg_frame.hpp"

#include <algorithm>
#include <cmath>

#include "model/text.hpp"

namespace report {

// Picks round positions for axis ticks and appends the parts that the page's plots share as SVG
// text. The functions keep no state: tick positions reach axes() as plain vectors, and both
// drawing functions take their coordinates from the same Frame, whose data bounds must be set
// before axes() runs. openSvg() leaves its element open, so axes() and the plot's own marks go
// between it and the caller's closing tag.
std::vector<double> ticks(double low, double high, int target, double smallestStep) {
    // A positive smallestStep also keeps log10 away from zero when low equals high. From 0 to 100
    // with a target of 6, raw is 16.7 and power 10; factor 1 is too small, so the step becomes 20.
    const double raw = std::max((high - low) / target, smallestStep);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= raw) break;
    }
    // Whole multiples of the step, so that no sum of steps leaves a -0 or a 1e-17 on an axis.
    std::vector<double> positions;
    // The billionth of a step forgives rounding at both ends, so a bound that is itself a multiple
    // of the step keeps its tick.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k)
        positions.push_back(k == 0 ? 0.0 : k * step);
    return positions;
}

void openSvg(Page& out, const Frame& frame, const std::string& label) {
    out += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" "
        "height=\"%.0f\" role=\"img\" aria-label=\"%s\">\n",
        frame.width, frame.height, frame.width, frame.height, escape(label).c_str());
    out += format("<rect class=\"plotarea\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n", frame.left,
                  frame.top, frame.width - frame.left - frame.right, frame.height - frame.top - frame.bottom);
}

void axes(Page& out, const Frame& frame, const std::vector<double>& xTicks, const std::vector<double>& yTicks,
          const char* xFormat) {
    for (double value : yTicks) {
        const double y = frame.y(value);
        out += format(
            "<line class=\"gridline\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
            frame.left, y, frame.width - frame.right, y, frame.left - 4, y + 3.5, value);
    }
    for (double value : xTicks) {
        const double x = frame.x(value);
        out += format("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x, frame.plotBottom(),
                      x, frame.plotBottom() + 4);
        // xFormat is used as a printf format with a double, so it must hold exactly one conversion
        // for a double.
        out += "<text class=\"tick\" x=\"" + format("%.1f", x) + "\" y=\"" + format("%.1f", frame.plotBottom() + 15) +
               "\" text-anchor=\"middle\">" + format(xFormat, value) + "</text>\n";
    }
    out += format("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", frame.left,
                  frame.plotBottom(), frame.width - frame.right, frame.plotBottom());
}

}  // namespace report
