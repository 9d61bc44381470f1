// quelnix-report: the plain-text report, one table per log, in UTF-8.
#pragma once

#include <cstdio>

#include "write/report_data.hpp"

namespace report {

// Returns false when writing failed (errno tells why).
// The verdict first, then a table per log, then the code densities.
bool writeTextReport(std::FILE* out, const ReportData& data);

}  // namespace report
