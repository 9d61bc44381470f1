// quelnix-report: what a lab keeps beside the figures: which card, tested by whom, from which
// files, and everything a writer shows gathered in one place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/analysis.hpp"
#include "report/limits.hpp"
#include "report/model.hpp"

namespace report {

struct Verdict;

struct LogFile {
    std::uint64_t bytes = 0;
    std::int64_t modified = 0;  // seconds since 1970, UTC
};

struct RunRecord {
    std::string card;      // --card: a name or serial number, as given
    std::string tester;    // --operator
    std::vector<LogFile> files;             // [log]
    std::vector<std::string> duplicates;    // one sentence for each log given twice and read once
};

// Everything a writer shows.
struct ReportData {
    const std::vector<Log>& logs;
    const Analysis& analysis;
    const Verdict& verdict;
    const Limits& limits;
    const RunRecord& record;
};

const std::string& fileOf(const Log& log);
const CutTailNote& cutTailOf(const Log& log);

// A modification time as the operator's clock shows it, with its offset: "2026-12-23 16:45:12 +0000".
std::string formatTime(std::int64_t seconds);

}  // namespace report
