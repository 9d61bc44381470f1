// quelnix-report yield: a batch's yield as text, as a self-contained page (the yield over time,
// the faults' Pareto chart, each limited figure's histogram against its limits) and as JSON.
#pragma once

#include <cstdio>
#include <string>

#include "analyse/batch_yield.hpp"

namespace report {

// `heading`: the database and the filter, as the first line names them.
bool writeYieldText(std::FILE* out, const std::string& heading, const BatchYield& batch);
bool writeYieldPage(std::FILE* out, const std::string& heading, const BatchYield& batch);
bool writeYieldJson(std::FILE* out, const std::string& heading, const BatchYield& batch);

}  // namespace report
