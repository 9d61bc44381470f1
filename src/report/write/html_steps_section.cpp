// The HTML page's steps of the plan: each step's outcome and its limits table, each row linked to
// where its check's figure stands on the page and coloured by the check's own outcome.
#include "model/text.hpp"
#include "write/html_sections.hpp"
#include "write/step_texts.hpp"

namespace report {

namespace {

// The class of a step's outcome: the verdict's own, or "skipped".
const char* stepClass(const StepResult& step) { return step.skipped ? "skipped" : outcomeClass(step.outcome); }

const char* resultClass(CheckResult result) {
    return result == CheckResult::within ? "within" : result == CheckResult::fault ? "fault" : "notjudged";
}

void stepHeading(Page& out, const StepResult& step) {
    out += format("<h3 class=\"step\" id=\"step-%u\">Step %u: %s: <span class=\"step %s\">%s</span></h3>\n",
                  step.number, step.number, escape(stepScope(step)).c_str(), stepClass(step), stepOutcomeName(step));
}

}  // namespace

const char* stepsStyleSheet() {
    return "h3.step{text-transform:none;letter-spacing:0;color:var(--ink);font-size:15px}\n"
           "span.step{padding:1px 8px;border-radius:10px;text-transform:none;letter-spacing:0}\n"
           "span.step.pass,td.within{background:#e2f4e6;color:#19602e}\n"
           "span.step.fault,td.fault{background:#fde3e3;color:#8a1c1c}\n"
           "span.step.notjudged,span.step.skipped,td.notjudged{background:#eceef2;color:#3d4552}\n";
}

void stepsSection(Page& out, const Verdict& verdict) {
    if (verdict.steps.empty()) return;
    out += "<section class=\"log\" id=\"steps\">\n<h2>Steps of the plan</h2>\n";
    for (const StepResult& step : verdict.steps) {
        stepHeading(out, step);
        if (step.limits.empty()) continue;
        out +=
            "<div class=\"wide\"><table class=\"limits\"><tr><th class=\"l\">figure</th><th>low</th><th>high</th>"
            "<th class=\"l\">unit</th><th>value</th><th class=\"l\">result</th></tr>\n";
        for (const LimitRow& row : step.limits) {
            const Check& check = verdict.checks[row.check];
            out += "<tr><td class=\"l\"><a href=\"#" + anchorOf(check) + "\">" + escape(row.figure) + "</a></td>";
            cell(out, limitCellText(row.low, check.unit));
            cell(out, limitCellText(row.high, check.unit));
            cell(out, check.unit, true);
            cell(out, limitCellText(check.figure, check.unit));
            out +=
                format("<td class=\"l %s\">%s</td></tr>\n", resultClass(check.outcome), checkResultName(check.outcome));
        }
        out += "</table></div>\n";
    }
    out += "</section>\n";
}

}  // namespace report
