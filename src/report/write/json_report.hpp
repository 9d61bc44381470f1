// quelnix-report: one JSON document for a lab's records: the verdict, the logs, every figure of
// the text report and the limits used.
#pragma once

#include <cstdio>

#include "write/report_data.hpp"

namespace report {

// Returns false when writing failed (errno tells why).
bool writeJsonReport(std::FILE* out, const ReportData& data);

}  // namespace report
