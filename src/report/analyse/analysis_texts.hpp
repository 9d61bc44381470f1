// quelnix-report: the sentences that name what an analysis looked at, or why it could not judge.
#pragma once

#include <string>

#include "analyse/code_density.hpp"
#include "model/model.hpp"

namespace report {

std::string densityName(const CodeDensity& density);  // "CH05 " and the range text
// The span of the sample periods, in ms: "3.0112 to 3.0118" as a run record measured it, to 0.1 µs;
// "3.003 to 3.020", the span any bench keeps, where none did.
std::string paceSpanText(const SamplePace& pace);
// The rule by which a pass is steady, from its constants: "steady when the span is under 8 codes
// or at least 4.5 " and `noiseName`, the name of the RMS noise where the text stands.
std::string steadyRuleText(const char* noiseName);
// Why the code-density test did not run on these passes: one sentence, without a full stop.
std::string densityNotTestedText(const CodeDensity& density);
// What a full table of large steps means for a 48-channel log's figures: one sentence without a
// full stop, empty when the table held every step at which several channels moved.
std::string largeStepsFullText(const ScanLog& log);

}  // namespace report
