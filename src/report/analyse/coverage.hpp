// quelnix-report: a bench run's record in one line. The plan's coverage is a checker of the
// verdict (judging.hpp).
#pragma once

#include <string>
#include <vector>

#include "model/run_record.hpp"

namespace report {

// What a run record says of its run in one line, for every writer: the program, the card's access,
// the base, the times, the plan and how it ended, then its scans by range and where the range changed.
std::string runRecordSummary(const RunRecord& run);

}  // namespace report
