// quelnix-report: the HTML report, one self-contained page of well-formed XML.
#pragma once

#include <cstdio>

#include "write/report_data.hpp"

namespace report {

// Returns false when writing failed (errno tells why).
// The verdict block at the top, each line linked to where it shows below.
bool writeHtmlReport(std::FILE* out, const ReportData& data);

}  // namespace report
