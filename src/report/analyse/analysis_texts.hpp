// quelnix-report: the sentences that name what an analysis looked at, or why it could not judge.
#pragma once

#include <string>

#include "analyse/code_density.hpp"
#include "model/model.hpp"

namespace report {

std::string densityName(const CodeDensity& density);  // "CH05 " and the range text
// The rule by which a pass is steady, from its constants: "steady when the span is under 8 codes
// or at least 4.5 " and `noiseName`, the name of the RMS noise where the text stands.
std::string steadyRuleText(const char* noiseName);
// Why the code-density test did not run on these passes: one sentence, without a full stop.
std::string densityNotTestedText(const CodeDensity& density);
// Where the passes' samples fall on a comb of the input's phases (CodeDensity::combDispersion), what
// that does to the missing codes and the DNL and what would fill it: one sentence without a full
// stop; empty for a density with no combed stretch.
std::string combText(const CodeDensity& density);
// What a full table of large steps means for a 48-channel log's figures: one sentence without a
// full stop, empty when the table held every step at which several channels moved.
std::string largeStepsFullText(const ScanLog& log);

}  // namespace report
