// quelnix-report: the colours of the page's plots, each defined once for the stylesheet and the
// legends, and the stylesheet with them filled in.
#pragma once

#include <string>

namespace report {

enum class PlotColour {
    counts,       // samples per code, DNL bars
    faultMark,    // a missing code, a change of level
    emptyMark,    // an empty code that is no fault
    meanLine,     // the mean of a pass
    normalCurve,  // the normal curve of a pass's mean and RMS noise
    series,       // a mean over the scans, a channel's mean level, the INL
    spread,       // min to max
    guide,        // the DNL bound, the means of the first and last tenth
    tenthShade,   // the first and last tenth of a stretch
    rms,          // RMS noise
    span,         // peak-to-peak span
};

// A legend's swatch of `colour` followed by its label.
std::string swatch(PlotColour colour, const char* label);

// The page's stylesheet (write/report.css), its plot colours filled in.
const std::string& styleSheet();

}  // namespace report
