// quelnix-report: a test's main figures, each with its standard uncertainty, as a card's history
// keeps them and compares them from test to test.
#pragma once

#include <string>
#include <vector>

#include "analyse/analysis.hpp"
#include "model/model.hpp"
#include "model/stored_test.hpp"

namespace report {

std::vector<Figure> mainFigures(const std::vector<Log>& logs, const Analysis& analysis);

// Whether two figures are the same figure of a card (name, channel and range).
bool sameFigure(const Figure& a, const Figure& b);

}  // namespace report
