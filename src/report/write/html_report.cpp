// The HTML report: one self-contained page (inline style and SVG, no script, nothing fetched),
// written as well-formed XML so that any XML tool can check or take it apart. Here: the page's
// head, its verdict and each log's heading; the sections are in html_*_section.cpp.
#include "write/html_report.hpp"

#include <variant>

#include "analyse/coverage.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"
#include "write/html_page.hpp"
#include "write/html_sections.hpp"
#include "write/plot_colours.hpp"

namespace report {

void cutTailNote(Page& out, const std::string& file, const CutTailNote& cutTail) {
    if (!cutTail.empty())
        out += "<ul class=\"findings\"><li class=\"warning\">" + escape(file + ": " + cutTail) + "</li></ul>\n";
}

const char* outcomeClass(Outcome outcome) {
    return outcome == Outcome::pass ? "pass" : outcome == Outcome::fault ? "fault" : "notjudged";
}

void logHeading(Page& out, const std::string& file, const LogFile& facts, const char* kind) {
    out += "<h2>" + escape(file) + "<span class=\"kind\">" + kind + "</span></h2>\n";
    out += format("<p class=\"meta\">%llu bytes &#183; written %s</p>\n", static_cast<unsigned long long>(facts.bytes),
                  escape(formatTime(facts.modified)).c_str());
}

namespace {

// The page's title, the card and operator, and a link to each log.
void pageHeader(Page& page, const ReportData& data) {
    page += "<header><h1>Bench noise report</h1>\n";
    if (!data.provenance.card.empty() || !data.provenance.operatorName.empty() || !data.provenance.station.empty()) {
        page += "<dl>";
        if (!data.provenance.card.empty())
            page += "<dt>card</dt><dd id=\"card\">" + escape(data.provenance.card) + "</dd>";
        if (!data.provenance.operatorName.empty())
            page += "<dt>operator</dt><dd id=\"operator\">" + escape(data.provenance.operatorName) + "</dd>";
        if (!data.provenance.station.empty())
            page += "<dt>station</dt><dd id=\"station\">" + escape(data.provenance.station) + "</dd>";
        page += "</dl>\n";
    }
    if (!data.provenance.runRecords.empty()) {
        page += "<ul id=\"bench-runs\">";
        for (const RunRecord& run : data.provenance.runRecords)
            page += "<li>" + escape(run.file) + ": " + escape(runRecordSummary(run)) + "</li>";
        page += "</ul>\n";
    }
    page += format("<p>%zu log%s</p>\n<nav><ul>", data.logs.size(), data.logs.size() == 1 ? "" : "s");
    for (const LogRecord& record : data.logs)
        page += "<li><a href=\"#" + logAnchor(record.index) + "\">" + escape(fileOf(record.log)) + "</a> " +
                escape(formatTime(record.file.modified)) + "</li>";
    page += "</ul></nav></header>\n";
}

void verdictSection(Page& out, const ReportData& data) {
    const Verdict& verdict = data.verdict;
    const char* outcome = outcomeName(verdict.outcome);
    out += format("<section class=\"log verdict %s\" id=\"verdict\">\n<h2>Verdict: %s</h2>\n",
                  outcomeClass(verdict.outcome), outcome);
    out += format("<p class=\"meta\">%zu check%s judged &#183; %zu fault%s &#183; %zu not judged%s</p>\n",
                  verdict.judged(), verdict.judged() == 1 ? "" : "s", verdict.faults().size(),
                  verdict.faults().size() == 1 ? "" : "s", verdict.notJudged().size(),
                  data.limits.file.empty() ? "" : (" &#183; limits " + escape(data.limits.file)).c_str());
    // Without a jig's limits, what the verdict rests on, as the text's second line says it.
    if (data.limits.file.empty()) out += "<p class=\"meta\" id=\"covers\">" + escape(verdict.coverage) + "</p>\n";
    const auto lines = [&](const std::vector<Check>& list, const char* type, const char* label) {
        if (list.empty()) return;
        out += format("<ul class=\"verdictlines\" id=\"verdict-%s\">", type);
        for (const Check& line : list) {
            const bool optional = line.outcome == CheckResult::notJudged && !line.required;
            out += format("<li class=\"%s%s\">%s<a href=\"#%s\">", type, optional ? " optional" : "",
                          optional ? "not judged (not required): " : label, anchorOf(line).c_str()) +
                   escape(line.text()) + "</a></li>";
        }
        out += "</ul>\n";
    };
    lines(verdict.faults(), "fault", "");
    lines(verdict.notJudged(), "unjudged", "not judged: ");
    lines(verdict.changes, "change", "changed: ");
    if (!data.provenance.duplicates.empty()) {
        out += "<ul class=\"findings\">";
        for (const std::string& duplicate : data.provenance.duplicates)
            out += "<li class=\"warning\">" + escape(duplicate) + "</li>";
        out += "</ul>\n";
    }
    out += "</section>\n";
}

}  // namespace

bool writeHtmlReport(std::FILE* out, const ReportData& data) {
    Page page(out);
    page +=
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n<title>Bench noise report</title>\n<style>\n";
    page += styleSheet();
    if (!data.verdict.steps.empty()) page += stepsStyleSheet();
    page += "</style>\n</head>\n<body>\n";
    pageHeader(page, data);
    page += "<main>\n";
    verdictSection(page, data);
    stepsSection(page, data.verdict);
    const std::size_t drawnEach = passesDrawnEachOnPage(data.logs);
    for (const LogRecord& record : data.logs) {
        if (std::holds_alternative<HistLog>(record.log))
            histSection(page, record, data.analysis.passes, data.verdict, drawnEach);
        else
            scanSection(page, record, data.verdict, !data.limits.file.empty());
    }
    if (!data.analysis.passes.densities.empty()) densitySection(page, data.analysis.passes.densities, data.verdict);
    page += "</main>\n</body>\n</html>\n";
    return page.finish();
}

}  // namespace report
