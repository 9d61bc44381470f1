// quelnix-report: coverage against the plan: the steps a bench run's record says were cut short.
#include "analyse/coverage.hpp"

#include "analyse/judging.hpp"

#include "model/provenance.hpp"
#include "model/text.hpp"
#include "read/run_record_file.hpp"

namespace report {

namespace {

std::string stepName(const RunStep& step) {
    const std::string range = displayName(step.range);
    return step.scan ? format("step %u (scan at %s)", step.number, range.c_str())
                     : format("step %u (monitor channel %d at %s)", step.number, step.channel, range.c_str());
}

std::string howItEnded(const RunRecord& run) {
    if (run.end == "aborted" && !run.abortedBy.empty())
        return "the run was aborted (" + displayName(run.abortedBy) + ")";
    if (run.end == "failed log") return "a log could not be written";
    if (run.end == "stopped at fault") return "the plan stopped at its first fault";
    return "the run ended " + displayName(run.end);
}

}  // namespace

void judgeCoverage(Judging& j) {
    for (std::size_t r = 0; r < j.in.runs.size(); ++r) {
        const RunRecord& run = j.in.runs[r];
        const std::string record = displayName(run.file);
        // The bench stops a plan as soon as no card answers, perhaps before any scan showed it.
        if (run.end == "aborted" && run.abortedBy == "card absent")
            j.judged(true, {CheckKind::cardAbsent,
                            noLog,
                            record,
                            "card absent: the bench stopped the plan, since every channel read one end code",
                            Place{Place::Kind::plan, r},
                            {},
                            {},
                            ""});
        if (run.end == "running")
            j.notJudged({CheckKind::planCoverage,
                         noLog,
                         record,
                         "the run's record was never finished: the run was cut off, or its record could not be written",
                         Place{Place::Kind::plan, r},
                         {},
                         {},
                         ""},
                        Need::always);
        for (const RunStep& step : run.steps) {
            if (step.done >= step.planned) continue;
            const char* unit = step.scan ? "scans" : "passes";
            Check check{CheckKind::planCoverage,
                        noLog,
                        record + ": " + stepName(step),
                        format("%llu of %llu %s done: %s", static_cast<unsigned long long>(step.done),
                               static_cast<unsigned long long>(step.planned), unit, howItEnded(run).c_str()),
                        Place{Place::Kind::plan, r},
                        static_cast<double>(step.done),
                        static_cast<double>(step.planned),
                        unit};
            check.planSteps = {step.number - 1};
            j.notJudged(std::move(check), Need::always);
        }
        if (r < j.in.missingLogs.size())
            for (const std::string& log : j.in.missingLogs[r])
                j.notJudged({CheckKind::planCoverage,
                             noLog,
                             record,
                             "names the log " + displayName(log) + ", which was not given",
                             Place{Place::Kind::plan, r},
                             {},
                             {},
                             ""},
                            Need::always);
    }
}

std::string runRecordSummary(const RunRecord& run) {
    std::string summary =
        displayName(run.program) + " " + displayName(run.version) + " on the " +
        (run.cardPorts.empty() ? displayName(run.cardAccess) : "ports " + displayName(run.cardPorts)) + " at " +
        displayName(run.base) + ", " + displayName(run.started) + " to " + displayName(run.ended) + ", plan " +
        displayName(run.planFile) + " (SHA-256 " + displayName(run.planSha256) + "): " + displayName(run.end);
    std::string changes;
    for (std::size_t i = 0; i < run.stretches.size(); ++i) {
        const RunStretch& stretch = run.stretches[i];
        summary +=
            format("%s %llu to %llu at %s", i == 0 ? "; scans" : ",", static_cast<unsigned long long>(stretch.firstRow),
                   static_cast<unsigned long long>(stretch.lastRow), displayName(stretch.range).c_str());
        if (i > 0)
            changes += format("%s%llu", changes.empty() ? "" : ", ", static_cast<unsigned long long>(stretch.firstRow));
    }
    if (!changes.empty()) summary += " (the range changes at scan " + changes + ")";
    return summary;
}

}  // namespace report
