// quelnix-report: the logs judged against the plan that made them: a step that did not run whole,
// or a log the run record names that was not given, leaves the card not judged.
#pragma once

#include <string>
#include <vector>

#include "analyse/verdict.hpp"
#include "model/bench_run.hpp"

namespace report {

// `missingLogs[r]`: the logs run r names that were not given. Each step with fewer passes or scans
// than planned, and each missing log, is a not-judged line; a verdict of pass becomes not judged.
void judgeCoverage(const std::vector<BenchRun>& runs, const std::vector<std::vector<std::string>>& missingLogs,
                   Verdict& verdict);

}  // namespace report
