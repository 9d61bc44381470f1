// quelnix-report: everything a writer shows, gathered in one place, one record per log.
#pragma once

#include <cstddef>
#include <vector>

#include "analyse/analysis.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"
#include "model/provenance.hpp"

namespace report {

// One log and everything known of it, so that no writer matches lists up by a log's number.
struct LogRecord {
    std::size_t index;  // its place among the logs, as a verdict line names it
    const Log& log;
    const LogFile& file;                           // its size and modification time
    const std::vector<PassJudgement>& judgements;  // [pass] of a histogram log; none for a 48-channel log
};

// Everything a writer shows.
struct ReportData {
    std::vector<LogRecord> logs;  // in the order given
    const Analysis& analysis;
    const Verdict& verdict;
    const Limits& limits;
    const Provenance& provenance;
};

// The one place where the logs, their files' facts and their judgements are matched up by number.
ReportData gatherReportData(const std::vector<Log>& logs, const Analysis& analysis, const Verdict& verdict,
                            const Limits& limits, const Provenance& provenance);

}  // namespace report
