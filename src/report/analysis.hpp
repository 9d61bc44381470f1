// quelnix-report: every analysis of a set of logs, run once, for the writers to show.
#pragma once

#include <vector>

#include "report/code_density.hpp"
#include "report/model.hpp"

namespace report {

struct Analysis {
    PassAnalysis passes;
    std::vector<ScanAnalysis> scans;  // [log]; empty for a histogram log
};

// Runs the analyses over logs that readLog read.
void analyse(const std::vector<Log>& logs, Analysis& analysis);

}  // namespace report
