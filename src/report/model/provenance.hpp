// quelnix-report: what a lab keeps beside the figures: which card, tested by whom, from which
// files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "model/run_record.hpp"

namespace report {

struct LogFile {
    std::uint64_t bytes = 0;
    std::int64_t modified = 0;  // seconds since 1970, UTC
};

struct Provenance {
    std::string card;                     // --card: a name or serial number, as given
    std::string operatorName;             // --operator
    std::string station;                  // the bench run's station, when a run record names one
    std::vector<RunRecord> runRecords;    // the run records of the logs, given or found beside them
    std::vector<LogFile> files;           // [log]
    std::vector<std::string> duplicates;  // one sentence for each log given twice and read once
};

const std::string& fileOf(const Log& log);
const CutTailNote& cutTailOf(const Log& log);

}  // namespace report
