// quelnix-report: the sentences that name what an analysis looked at, or why it could not judge.
#pragma once

#include <string>

#include "analyse/code_density.hpp"
#include "model/model.hpp"

namespace report {

std::string densityName(const CodeDensity& density);  // "CH05 " and the range text
// Why the code-density test did not run on these passes: one sentence, without a full stop.
std::string densityNotTestedText(const CodeDensity& density);
// What a full table of large steps means for a 48-channel log's figures: one sentence without a
// full stop, empty when the table held every step at which several channels moved.
std::string largeStepsFullText(const ScanLog& log);

}  // namespace report
