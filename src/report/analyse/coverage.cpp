// quelnix-report: coverage against the plan: the steps a bench run's record says were cut short.
#include "analyse/coverage.hpp"

#include "model/text.hpp"

namespace report {

namespace {

std::string stepName(const BenchStep& step) {
    const std::string range = displayName(step.range);
    return step.scan ? format("step %u (scan at %s)", step.number, range.c_str())
                     : format("step %u (monitor channel %d at %s)", step.number, step.channel, range.c_str());
}

std::string howItEnded(const BenchRun& run) {
    if (run.end == "aborted" && !run.abortedBy.empty()) return "the run was aborted (" + displayName(run.abortedBy) + ")";
    if (run.end == "failed log") return "a log could not be written";
    return "the run ended " + displayName(run.end);
}

}  // namespace

void judgeCoverage(const std::vector<BenchRun>& runs, const std::vector<std::vector<std::string>>& missingLogs,
                   Verdict& verdict) {
    const std::size_t before = verdict.notJudged.size();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const BenchRun& run = runs[r];
        const std::string record = displayName(run.file);
        for (const BenchStep& step : run.steps) {
            if (step.done >= step.planned) continue;
            const char* unit = step.scan ? "scans" : "passes";
            verdict.notJudged.push_back({"plan coverage", noLog, record + ": " + stepName(step),
                                         format("%llu of %llu %s done: %s", static_cast<unsigned long long>(step.done),
                                                static_cast<unsigned long long>(step.planned), unit,
                                                howItEnded(run).c_str()),
                                         Place{Place::Kind::plan, r}, static_cast<double>(step.done),
                                         static_cast<double>(step.planned), unit});
        }
        if (r < missingLogs.size())
            for (const std::string& log : missingLogs[r])
                verdict.notJudged.push_back({"plan coverage", noLog, record,
                                             "names the log " + displayName(log) + ", which was not given",
                                             Place{Place::Kind::plan, r}, {}, {}, ""});
    }
    if (verdict.notJudged.size() > before && verdict.outcome == Outcome::pass) verdict.outcome = Outcome::notJudged;
}

}  // namespace report
