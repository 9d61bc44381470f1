// quelnix-report: the texts of a plan's step that the text report and the page both show.
#pragma once

#include <optional>
#include <string>

#include "analyse/verdict.hpp"

namespace report {

// What the step did and how much of it: "monitor CH02 ±5V, 5 passes", "scan at ±10V, 3 of 5 scans"
// for a step cut short.
std::string stepScope(const StepResult& step);

// A figure or a bound of a step's limits table in its unit; empty for none (an open end).
std::string limitCellText(const std::optional<double>& value, const std::string& unit);

}  // namespace report
