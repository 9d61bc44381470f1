// quelnix-report: the plots of a code-density test: the DNL and the INL per code.
#include <algorithm>
#include <cmath>

#include "analyse/analysis_texts.hpp"
#include "model/text.hpp"
#include "write/svg_frame.hpp"
#include "write/svg_plots.hpp"

namespace report {

void densityPlot(Page& out, const CodeDensity& density, bool integral) {
    const std::vector<double>& values = integral ? density.inl : density.dnl;
    double extent = integral ? 0.5 : std::max(0.5, density.dnlBound * 1.2);
    for (double value : values) extent = std::max(extent, std::fabs(value) * 1.1);
    Frame frame{600, 180};
    frame.xLow = density.firstCode - 0.5;
    frame.xHigh = density.lastCode() + 0.5;
    frame.yLow = -extent;
    frame.yHigh = extent;
    openSvg(out, frame, format("%s of %s", integral ? "INL" : "DNL", densityName(density).c_str()));
    axes(out, frame, ticks(density.firstCode, density.lastCode(), 6, 1), ticks(-extent, extent, 4, 0.01), "%.0f");
    out += format("<line class=\"zero\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", frame.left, frame.y(0),
                  frame.width - frame.right, frame.y(0));
    if (integral) {
        std::string points;
        for (std::size_t i = 0; i < values.size(); ++i)
            points += format("%.2f,%.2f ", frame.x(density.firstCode + static_cast<double>(i)), frame.y(values[i]));
        out += "<polyline class=\"inl\" points=\"" + points + "\"/>\n";
    } else {
        const double width = std::max(frame.x(1) - frame.x(0) - 0.3, 0.4);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double x = frame.x(density.firstCode + static_cast<double>(i) - 0.5);
            const double top = frame.y(std::max(values[i], 0.0));
            const double bottom = frame.y(std::min(values[i], 0.0));
            out += format("<rect class=\"dnl\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", x, top, width,
                          bottom - top);
        }
        for (double bound : {density.dnlBound, -density.dnlBound})
            out += format("<line class=\"bound\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", frame.left,
                          frame.y(bound), frame.width - frame.right, frame.y(bound));
        for (unsigned code : density.missing)
            out += format("<rect class=\"missing\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"5\"/>\n",
                          frame.x(code - 0.5), frame.plotBottom() - 5, std::max(width, 2.0));
    }
    out += "</svg>\n";
}

}  // namespace report
