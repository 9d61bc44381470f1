// quelnix-report: each step of a bench run's plan judged on its own: the verdict's checks that came
// from the rows the step wrote (a pass in its rows, a scan stretch that overlaps them, a log it
// wrote as a whole, the code density of its channel and range) or that judge the step as a whole
// (its count, its coverage), and their outcome by the verdict's own rule. A view of the checks:
// nothing is judged again.
#include <algorithm>
#include <filesystem>

#include "analyse/verdict.hpp"
#include "model/provenance.hpp"
#include "model/text.hpp"
#include "read/limits_file.hpp"
#include "read/run_record_file.hpp"

namespace report {

const char* stepOutcomeName(const StepResult& step) { return step.skipped ? "skipped" : outcomeName(step.outcome); }

namespace {

// The rows of one log a check came from (1 is the row after the header), or every row of it.
struct RowsOfLog {
    std::size_t log = noLog;
    std::uint64_t first = 0, last = 0;
    bool wholeLog = false;
};

RowsOfLog rowsOf(const VerdictInputs& in, const Check& check) {
    if (check.log == noLog || check.log >= in.logs.size()) return {};
    const Log& log = in.logs[check.log];
    if (check.place.kind == Place::Kind::pass) {
        const auto& passes = std::get<HistLog>(log).passes;
        if (check.place.index >= passes.size()) return {};
        const std::uint64_t row = passes[check.place.index].line - 1;
        return {check.log, row, row, false};
    }
    if (check.place.kind == Place::Kind::channel) {
        const auto& scan = std::get<ScanLog>(log);
        const std::vector<Stretch> stretches = stretchesOf(scan, scan.analysis);
        if (check.place.stretch >= stretches.size()) return {};
        const Stretch& stretch = stretches[check.place.stretch];
        return {check.log, stretch.first + 1, stretch.end, false};
    }
    if (check.place.kind == Place::Kind::log || check.place.kind == Place::Kind::checks) return {check.log, 0, 0, true};
    return {};
}

// Each step's log among the inputs: noLog where it wrote none or the log was not given.
std::vector<std::size_t> stepLogs(const VerdictInputs& in, const RunRecord& run) {
    std::vector<std::size_t> found(run.steps.size(), noLog);
    for (std::size_t s = 0; s < run.steps.size(); ++s) {
        if (run.steps[s].done == 0) continue;
        const std::string path = runRecordLogPath(run, run.steps[s].log);
        for (std::size_t l = 0; l < in.logs.size() && found[s] == noLog; ++l) {
            std::error_code failed;
            if (std::filesystem::equivalent(fileOf(in.logs[l]), path, failed)) found[s] = l;
        }
    }
    return found;
}

bool belongsTo(const VerdictInputs& in, std::size_t r, const RunStep& step, std::size_t stepLog, const Check& check,
               const RowsOfLog& rows) {
    const std::size_t index = step.number - 1;
    const bool judgesTheStep =
        std::find(check.planSteps.begin(), check.planSteps.end(), index) != check.planSteps.end();
    // A step's coverage is its own run record's; a count of the plan's steps is every record's.
    if (judgesTheStep) return check.place.kind != Place::Kind::plan || check.place.index == r;
    if (check.place.kind == Place::Kind::density) {
        const CodeDensity& density = in.analysis.passes.densities[check.place.index];
        return !step.scan && stepLog != noLog && density.channel == static_cast<unsigned>(step.channel) &&
               density.range == rangeByName(step.range);
    }
    if (rows.log == noLog || rows.log != stepLog) return false;
    return rows.wholeLog || (rows.first <= step.lastRow && step.firstRow <= rows.last);
}

// The check's name and what tells it from the same check on another row of the step.
std::string figureName(const Check& check) {
    switch (check.place.kind) {
        case Place::Kind::pass: return format("%s, pass %zu", checkKindText(check.kind), check.place.index + 1);
        case Place::Kind::channel: return format("%s, CH%02zu", checkKindText(check.kind), check.place.channel);
        default: break;
    }
    return check.code ? format("%s, code %u", checkKindText(check.kind), *check.code)
                      : std::string(checkKindText(check.kind));
}

// The check's bound as the range a good figure lies in, which follows from what it checked.
LimitRow limitRow(std::size_t c, const Check& check) {
    const double bound = *check.bound;
    switch (check.kind) {
        // |figure| <= bound
        case CheckKind::driftLimit:
        case CheckKind::dnl:
        case CheckKind::dnlLimit:
        case CheckKind::inl:
        case CheckKind::inlLimit: return {c, figureName(check), -bound, bound};
        // |figure - level| <= bound
        case CheckKind::levelLimit:
        case CheckKind::overRange: {
            const double level = check.level.value_or(0);
            return {c, figureName(check), level - bound, level + bound};
        }
        // figure >= bound: passes or scans done of those planned or required
        case CheckKind::planCoverage:
        case CheckKind::plannedPasses:
        case CheckKind::plannedScans:
        case CheckKind::requiredPasses:
        case CheckKind::requiredScans: return {c, figureName(check), bound, std::nullopt};
        // figure <= bound: a noise, a span, missing codes
        default: return {c, figureName(check), std::nullopt, bound};
    }
}

}  // namespace

std::vector<StepResult> stepResults(const VerdictInputs& in, const std::vector<Check>& checks) {
    std::vector<StepResult> results;
    if (in.limits.plan.empty()) return results;
    std::vector<RowsOfLog> rows;
    rows.reserve(checks.size());
    for (const Check& check : checks) rows.push_back(rowsOf(in, check));
    for (std::size_t r = 0; r < in.runs.size(); ++r) {
        const RunRecord& run = in.runs[r];
        const std::vector<std::size_t> logs = stepLogs(in, run);
        for (std::size_t s = 0; s < run.steps.size(); ++s) {
            const RunStep& step = run.steps[s];
            StepResult result{r,          step.number,  step.scan, step.channel,
                              step.range, step.planned, step.done, step.skipped};
            std::vector<Check> own;
            for (std::size_t c = 0; c < checks.size(); ++c) {
                if (!belongsTo(in, r, step, logs[s], checks[c], rows[c])) continue;
                result.checks.push_back(c);
                own.push_back(checks[c]);
                if (checks[c].figure && checks[c].bound) result.limits.push_back(limitRow(c, checks[c]));
            }
            result.outcome = decideOutcome(own);
            results.push_back(std::move(result));
        }
    }
    return results;
}

}  // namespace report
