// quelnix-report: coverage against the plan: the steps a bench run's record says were cut short.
#include "analyse/coverage.hpp"

#include <cmath>
#include <filesystem>

#include "model/record.hpp"
#include "model/text.hpp"
#include "read/bench_run_file.hpp"
#include "read/limits_file.hpp"

namespace report {

namespace {

std::string stepName(const BenchStep& step) {
    const std::string range = displayName(step.range);
    return step.scan ? format("step %u (scan at %s)", step.number, range.c_str())
                     : format("step %u (monitor channel %d at %s)", step.number, step.channel, range.c_str());
}

std::string howItEnded(const BenchRun& run) {
    if (run.end == "aborted" && !run.abortedBy.empty())
        return "the run was aborted (" + displayName(run.abortedBy) + ")";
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
        if (run.end == "running")
            verdict.notJudged.push_back(
                {"plan coverage",
                 noLog,
                 record,
                 "the run's record was never finished: the run was cut off, or its record could not be written",
                 Place{Place::Kind::plan, r},
                 {},
                 {},
                 ""});
        for (const BenchStep& step : run.steps) {
            if (step.done >= step.planned) continue;
            const char* unit = step.scan ? "scans" : "passes";
            verdict.notJudged.push_back(
                {"plan coverage", noLog, record + ": " + stepName(step),
                 format("%llu of %llu %s done: %s", static_cast<unsigned long long>(step.done),
                        static_cast<unsigned long long>(step.planned), unit, howItEnded(run).c_str()),
                 Place{Place::Kind::plan, r}, static_cast<double>(step.done), static_cast<double>(step.planned), unit});
        }
        if (r < missingLogs.size())
            for (const std::string& log : missingLogs[r])
                verdict.notJudged.push_back({"plan coverage",
                                             noLog,
                                             record,
                                             "names the log " + displayName(log) + ", which was not given",
                                             Place{Place::Kind::plan, r},
                                             {},
                                             {},
                                             ""});
    }
    if (verdict.notJudged.size() > before && verdict.outcome == Outcome::pass) verdict.outcome = Outcome::notJudged;
}

std::string benchRunSummary(const BenchRun& run) {
    std::string summary =
        displayName(run.program) + " " + displayName(run.version) + " on the " +
        (run.cardPorts.empty() ? displayName(run.cardAccess) : "ports " + displayName(run.cardPorts)) + " at " +
        displayName(run.base) + ", " + displayName(run.started) + " to " + displayName(run.ended) + ", plan " +
        displayName(run.planFile) + " (SHA-256 " + displayName(run.planSha256) + "): " + displayName(run.end);
    std::string changes;
    for (std::size_t i = 0; i < run.stretches.size(); ++i) {
        const BenchStretch& stretch = run.stretches[i];
        summary +=
            format("%s %llu to %llu at %s", i == 0 ? "; scans" : ",", static_cast<unsigned long long>(stretch.firstRow),
                   static_cast<unsigned long long>(stretch.lastRow), displayName(stretch.range).c_str());
        if (i > 0)
            changes += format("%s%llu", changes.empty() ? "" : ", ", static_cast<unsigned long long>(stretch.firstRow));
    }
    if (!changes.empty()) summary += " (the range changes at scan " + changes + ")";
    return summary;
}

bool judgeStretchLevels(const std::vector<BenchRun>& runs, const std::vector<Log>& logs, const Limits& limits,
                        Verdict& verdict, Problem& problem) {
    std::array<bool, inputRanges.size()> rangeScanned{};
    for (const BenchRun& run : runs) {
        if (run.scanLog.empty()) continue;
        const std::string path = benchRunLogPath(run, run.scanLog);
        std::size_t logIndex = noLog;
        for (std::size_t l = 0; l < logs.size(); ++l) {
            std::error_code failed;
            if (std::filesystem::equivalent(fileOf(logs[l]), path, failed)) logIndex = l;
        }
        if (logIndex == noLog) continue;  // not given: the coverage says so
        for (const BenchStretch& stretch : run.stretches) {
            const int range = rangeByName(stretch.range);
            if (range < 0) continue;
            rangeScanned[static_cast<std::size_t>(range)] = true;
            std::array<double, channelCount> means{};
            bool read = false;
            for (unsigned channel = 0; channel < channelCount; ++channel) {
                const std::optional<Level>& level =
                    limits.channels[channel].codesOnRange[static_cast<std::size_t>(range)];
                if (!level) continue;
                if (!read && !scanChannelMeans(path, stretch.firstRow, stretch.lastRow, means, problem)) return false;
                read = true;
                ++verdict.judged;
                const double off = means[channel] - level->level;
                if (std::abs(off) <= level->tolerance) continue;
                verdict.faults.push_back(
                    {"level limit", logIndex,
                     format("%s scans %llu to %llu (%s), CH%02u", displayName(fileOf(logs[logIndex])).c_str(),
                            static_cast<unsigned long long>(stretch.firstRow),
                            static_cast<unsigned long long>(stretch.lastRow), displayName(stretch.range).c_str(),
                            channel),
                     format("mean %.2f codes, %+.2f from the level %g codes on %s (tolerance %g)", means[channel], off,
                            level->level, inputRanges[static_cast<std::size_t>(range)].displayText, level->tolerance),
                     Place{Place::Kind::checks}, means[channel], level->tolerance, "codes"});
            }
        }
    }
    for (std::size_t range = 0; range < inputRanges.size(); ++range)
        for (unsigned channel = 0; channel < channelCount; ++channel)
            if (limits.channels[channel].codesOnRange[range] && !rangeScanned[range])
                verdict.notJudged.push_back(
                    {"level limits in codes",
                     noLog,
                     format("CH%02u on %s", channel, inputRanges[range].displayText),
                     "no run record names scans at this range (a scan log alone holds no range)",
                     Place{Place::Kind::limits},
                     {},
                     {},
                     ""});
    // A fault here is the card's fault; levels within their tolerance leave the verdict as judge() found it.
    if (!verdict.faults.empty()) verdict.outcome = Outcome::fault;
    return true;
}

}  // namespace report
