// quelnix-report: every analysis of a set of logs, run once, for the writers to show.
#pragma once

#include <vector>

#include "report/code_density.hpp"
#include "report/model.hpp"

namespace report {

struct Analysis {
    PassAnalysis passes;  // a 48-channel log's segments are its own (ScanLog::analysis)
};

// Runs the analyses over logs that readLog read.
void analyse(const std::vector<Log>& logs, Analysis& analysis);

}  // namespace report
