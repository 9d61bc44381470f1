// quelnix-report: the sections of the HTML page, one per kind of log and one for the code density,
// and the parts they share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "analyse/code_density.hpp"
#include "analyse/scan_segments.hpp"
#include "analyse/verdict.hpp"
#include "model/model.hpp"
#include "model/provenance.hpp"
#include "write/html_page.hpp"
#include "write/report_data.hpp"

namespace report {

// The class of an outcome on the page: "pass", "fault" or "notjudged".
const char* outcomeClass(Outcome outcome);
// A log's heading: its file name, its kind, its size and when it was written.
void logHeading(Page& out, const std::string& file, const LogFile& facts, const char* kind);
// A warning of the end of a log that was cut off, if there is one.
void cutTailNote(Page& out, const std::string& file, const CutTailNote& cutTail);

// The most passes of one channel and range that each get a plot of their own on a page of these
// logs; past it, the passes of a channel and range share one plot.
std::size_t passesDrawnEachOnPage(const std::vector<LogRecord>& logs);
void histSection(Page& out, const LogRecord& record, const PassAnalysis& analysis, const Verdict& verdict,
                 std::size_t drawnEach);
// `limited`: a limits file was given, so the log's checks include its limits.
void scanSection(Page& out, const LogRecord& record, const Verdict& verdict, bool limited);
// The steps of a plan, each with its outcome and its limits table (none without steps), and the
// rules of the stylesheet that only a page with steps needs.
void stepsSection(Page& out, const Verdict& verdict);
const char* stepsStyleSheet();
// The code-density tests; past a few, only those at fault keep their DNL and INL plots.
void densitySection(Page& out, const std::vector<CodeDensity>& densities, const Verdict& verdict);

}  // namespace report
