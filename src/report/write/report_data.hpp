// quelnix-report: everything a writer shows, gathered in one place.
#pragma once

#include <vector>

#include "analyse/analysis.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"
#include "model/record.hpp"

namespace report {

// Everything a writer shows.
struct ReportData {
    const std::vector<Log>& logs;
    const Analysis& analysis;
    const Verdict& verdict;
    const Limits& limits;
    const RunRecord& record;
};

}  // namespace report
