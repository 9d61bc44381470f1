// quelnix-report: reads the histogram and 48-channel logs into the model, rejecting every byte that
// does not belong there.
#pragma once

#include <string>

#include "model/model.hpp"
#include "read/scan_sums.hpp"

namespace report {

// Reads one log of either kind, told by its header line. On failure, `problem` says where and why.
// A 48-channel log keeps a series of at most `seriesPoints` points for the plots (none for 0). With
// `trace`, a 48-channel log leaves there what the search for its range changes needs.
bool readLog(const std::string& path, Log& log, Problem& problem, std::size_t seriesPoints = ScanLog::maxSeriesPoints,
             ScanTrace* trace = nullptr);

}  // namespace report
