// quelnix-report: a test's main figures, each with its standard uncertainty, as a card's history
// keeps them and compares them from test to test.
#pragma once

#include <string>
#include <vector>

#include "analyse/analysis.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"
#include "model/stored_test.hpp"

namespace report {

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
