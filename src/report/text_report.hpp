// quelnix-report: the plain-text report, one table per log, in UTF-8.
#pragma once

#include <cstdio>
#include <vector>

#include "report/analysis.hpp"
#include "report/model.hpp"

namespace report {

// Returns false when writing failed (errno tells why).
bool writeTextReport(std::FILE* out, const std::vector<Log>& logs, const Analysis& analysis);

}  // namespace report
