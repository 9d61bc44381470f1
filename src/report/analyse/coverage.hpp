// quelnix-report: the logs judged against the plan that made them: a step that did not run whole,
// or a log the run record names that was not given, leaves the card not judged.
#pragma once

#include <string>
#include <vector>

#include "analyse/verdict.hpp"
#include "model/bench_run.hpp"
#include "model/limits.hpp"

namespace report {

// `missingLogs[r]`: the logs run r names that were not given. Each step with fewer passes or scans
// than planned, and each missing log, is a not-judged line; a verdict of pass becomes not judged.
void judgeCoverage(const std::vector<BenchRun>& runs, const std::vector<std::vector<std::string>>& missingLogs,
                   Verdict& verdict);

// Each channel's level in codes on one range (level_codes of [channels.N.ranges."RANGE"]) against
// the scans that the runs' records name at that range, stretch by stretch; not judged where no
// record names scans at that range. A scan log names no range: only its run record knows them.
// false, with `problem`, when a log holds fewer scans than its record names.
bool judgeStretchLevels(const std::vector<BenchRun>& runs, const std::vector<Log>& logs, const Limits& limits,
                        Verdict& verdict, Problem& problem);

// What a run record says of its run in one line, for every writer: the program, the card's access,
// the base, the times, the plan and how it ended, then its scans by range and where the range changed.
std::string benchRunSummary(const BenchRun& run);

}  // namespace report
