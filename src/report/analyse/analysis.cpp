// Every analysis of a set of logs: a 48-channel log's segments right after it is read, when its
// buckets and steps are at hand, and the code density of the histogram passes once all are read.
#include "analyse/analysis.hpp"

#include <algorithm>

#include "analyse/decision.hpp"
#include "analyse/scan_segments.hpp"
#include "read/read_logs.hpp"

namespace report {

namespace {

// The pace of the runs: the shortest to the longest sample period their records measured.
SamplePace paceOf(const std::vector<RunRecord>& runs) {
    SamplePace pace;
    for (const RunRecord& run : runs) {
        if (!run.samplePeriod) continue;
        pace.fastestMs = pace.measured ? std::min(pace.fastestMs, run.samplePeriod->least) : run.samplePeriod->least;
        pace.slowestMs = pace.measured ? std::max(pace.slowestMs, run.samplePeriod->most) : run.samplePeriod->most;
        pace.measured = true;
    }
    return pace;
}

}  // namespace

bool readAndAnalyseLog(const std::string& path, Log& log, Problem& problem, std::size_t seriesPoints,
                       const std::vector<LevelChange>* recordedChanges) {
    ScanTrace trace;
    if (!readLog(path, log, problem, seriesPoints, &trace)) return false;
    auto* scan = std::get_if<ScanLog>(&log);
    if (!scan || !trace.buckets) return true;
    return analyseScanLog(*scan, *trace.buckets, trace.steps, scan->analysis, problem, recordedChanges);
}

// The report's false-fault rate in two halves (Sidak): one shared by the tests of the passes and
// their code densities, the other by the verdict's own tests (judge).
void analyse(const std::vector<Log>& logs, Analysis& analysis, const Limits& limits, double falseFaultRate,
             const std::vector<RunRecord>& runs) {
    analysis.falseFaultRate = falseFaultRate;
    analysis.passes = analysePasses(logs, rateOfEach(falseFaultRate, 2), limits, paceOf(runs));
}

}  // namespace report
