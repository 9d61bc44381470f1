// quelnix-report: a test jig's limits, read from a TOML file.
#pragma once

#include <string>

#include "model/limits.hpp"
#include "model/model.hpp"

namespace report {

// The range a limits file names: the report's own range text ("±5V", "0-10V") or the same with
// "+-" for the plus-minus sign; -1 for none.
int rangeByName(const std::string& name);

// Reads a limits file. On failure, `problem` names the file, line and column and what is wrong.
bool readLimits(const std::string& path, Limits& limits, Problem& problem);

}  // namespace report
