// quelnix-report: the colours of the page's plots, each defined once for the stylesheet and the
// legends, and the stylesheet with them filled in.
#include "write/plot_colours.hpp"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace report {

extern const char* const reportStyleSheet;  // write/report.css, embedded by the build

namespace {

struct NamedColour {
    PlotColour colour;
    std::string_view name;  // as report.css names it between two @
    const char* value;
};

constexpr NamedColour plotColours[] = {
    {PlotColour::counts, "counts", "#4c78a8"},
    {PlotColour::faultMark, "faultMark", "#d62728"},
    {PlotColour::emptyMark, "emptyMark", "#b8bec8"},
    {PlotColour::meanLine, "meanLine", "#1d2430"},
    {PlotColour::normalCurve, "normalCurve", "#e45756"},
    {PlotColour::series, "series", "#1f4e79"},
    {PlotColour::spread, "spread", "#a9c8ea"},
    {PlotColour::guide, "guide", "#d9822b"},
    {PlotColour::tenthShade, "tenthShade", "#f6e7cf"},
    {PlotColour::rms, "rms", "#2f5f8f"},
    {PlotColour::span, "span", "#cfdcec"},
};

const char* valueOf(PlotColour colour) {
    for (const NamedColour& named : plotColours)
        if (named.colour == colour) return named.value;
    throw std::logic_error("a plot colour without a value");
}

// report.css with each @name@ replaced by its colour; a name the table does not hold is a fault of
// the build, found by the first page any test writes.
std::string filledStyleSheet() {
    const std::string_view source = reportStyleSheet;
    std::string filled;
    std::size_t at = 0;
    for (std::size_t open; (open = source.find('@', at)) != std::string_view::npos;) {
        const std::size_t close = source.find('@', open + 1);
        if (close == std::string_view::npos) throw std::logic_error("report.css: an @ without its closing @");
        const std::string_view name = source.substr(open + 1, close - open - 1);
        const NamedColour* found = nullptr;
        for (const NamedColour& named : plotColours)
            if (named.name == name) found = &named;
        if (!found) throw std::logic_error("report.css: no plot colour named " + std::string(name));
        filled.append(source.substr(at, open - at)).append(found->value);
        at = close + 1;
    }
    return filled.append(source.substr(at));
}

}  // namespace

std::string swatch(PlotColour colour, const char* label) {
    return std::string("<span class=\"swatch\" style=\"background:") + valueOf(colour) + "\"></span>" + label;
}

const std::string& styleSheet() {
    static const std::string filled = filledStyleSheet();
    return filled;
}

}  // namespace report
