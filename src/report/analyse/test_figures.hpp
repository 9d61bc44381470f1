// quelnix-report: a test's main figures, each with its standard uncertainty, as a card's history
// keeps them and compares them from test to test.
#pragma once

#include <string>
#include <vector>

#include "analyse/analysis.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"

namespace report {

// One figure of a test. The names:
//   noise, level            steady histogram passes of one channel and range, added up (codes)
//   scan_noise, scan_level  one channel of the 48-channel log with the most scans (codes)
//   drift                   the same channel's drift (codes)
//   dnl, inl                the worst |DNL| and |INL| of a code density (LSB)
//   missing_code            one missing code of a steady pass or a code density: its value is the code
struct Figure {
    std::string name;
    int channel = -1;   // -1: none
    std::string range;  // the range text; empty: none (a scan log holds no range)
    double value = 0;
    double uncertainty = 0;  // one standard uncertainty, in the figure's unit
    std::string unit;        // "codes", "LSB", "code"
    bool exempt = false;     // the test's limits exempt it (see exemptByLimits): no change is told
};

std::vector<Figure> mainFigures(const std::vector<Log>& logs, const Analysis& analysis);

// Whether the limits exempt the figure: a limit at the largest value the figure can take (4095
// codes of drift or of a scan level's tolerance, 2047.5 codes of noise) is how a jig says that a channel's figure is none of
// the card's (an input left open, a channel that follows a moving source).
bool exemptByLimits(const Figure& figure, const Limits& limits);

// Marks each of `figures` that the limits exempt.
void markExempt(std::vector<Figure>& figures, const Limits& limits);

// Whether two figures are the same figure of a card (name, channel and range).
bool sameFigure(const Figure& a, const Figure& b);

}  // namespace report
