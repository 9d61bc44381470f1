// quelnix-report: the HTML report, one self-contained page of well-formed XML.
#pragma once

#include <cstdio>
#include <vector>

#include "report/analysis.hpp"
#include "report/model.hpp"

namespace report {

// Returns false when writing failed (errno tells why).
bool writeHtmlReport(std::FILE* out, const std::vector<Log>& logs, const Analysis& analysis);

}  // namespace report
