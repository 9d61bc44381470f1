// quelnix-report: range changes in a 48-channel log, and the segments between them with figures
// of their own.
#pragma once

#include "model/model.hpp"
#include "read/scan_sums.hpp"

namespace report {

// Finds the range changes of a log that a ScanAccumulator has just read, from its steps, and the
// figures of the segments between them, from its buckets (reading the file again at their edges).
// With `recorded`, the changes a run record names are taken instead of those the codes show.
bool analyseScanLog(const ScanLog& log, const ScanBuckets& buckets, const ScanSteps& steps, ScanAnalysis& analysis,
                    Problem& problem, const std::vector<LevelChange>* recorded = nullptr);

}  // namespace report
