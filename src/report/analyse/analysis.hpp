// quelnix-report: every analysis of a set of logs, run once, for the writers to show.
#pragma once

#include <string>
#include <vector>

#include "analyse/code_density.hpp"
#include "analyse/decision.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"
#include "model/run_record.hpp"

namespace report {

struct Analysis {
    PassAnalysis passes;  // a 48-channel log's segments are its own (ScanLog::analysis)
    // The report's false-fault rate that these analyses and the verdict on them share: the
    // verdict takes its half from here, so that the two halves are of one rate.
    double falseFaultRate = reportFalseFaultRate;
};

// Reads one log of either kind (readLog) and, for a 48-channel log, finds its range changes and the
// segments between them while what the reading left for that search is at hand.
// With `recordedChanges`, a 48-channel log is split where the bench's run record says its range
// changed, instead of where its codes show it.
bool readAndAnalyseLog(const std::string& path, Log& log, Problem& problem,
                       std::size_t seriesPoints = ScanLog::maxSeriesPoints,
                       const std::vector<LevelChange>* recordedChanges = nullptr);

// Runs the analyses that need every log: the code density of the histogram passes, with the
// generator's distortion and the INL tolerances of `limits` (without them, the defaults), sized
// for the report's false-fault rate `falseFaultRate` (in (0, reportFalseFaultRate]), at the sample
// period the bench's run records `runs` measured (without one, the span any bench keeps).
void analyse(const std::vector<Log>& logs, Analysis& analysis, const Limits& limits = Limits{},
             double falseFaultRate = reportFalseFaultRate, const std::vector<RunRecord>& runs = {});

}  // namespace report
