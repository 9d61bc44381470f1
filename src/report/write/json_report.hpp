// quelnix-report: one JSON document for a lab's records: the verdict, the logs, every figure of
// the text report and the limits used.
#pragma once

#include <cstdio>
#include <string>

#include "write/report_data.hpp"
#include "write/test_document.hpp"

namespace report {

// Returns false when writing failed (errno tells why).
bool writeJsonReport(std::FILE* out, const ReportData& data, const DocumentFacts& facts);

// The same document as text, for a database's record.
std::string jsonReport(const ReportData& data, const DocumentFacts& facts);

// The document's `limits` object alone, as text.
std::string limitsJsonText(const Limits& limits, const std::string& sha256);

}  // namespace report
