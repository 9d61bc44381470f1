// The report's pipeline: reading the inputs, naming the unit, and judging, writing and keeping,
// each a function of its own.
#include "pipeline/report_pipeline.hpp"

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <utility>

#include "analyse/analysis.hpp"
#include "analyse/history_comparison.hpp"
#include "analyse/verdict.hpp"
#include "command_line/command_line.hpp"
#include "model/limits.hpp"
#include "model/provenance.hpp"
#include "model/text.hpp"
#include "read/inputs.hpp"
#include "read/limits_file.hpp"
#include "read/run_record_file.hpp"
#include "store/test_keeper.hpp"
#include "write/html_report.hpp"
#include "write/json_report.hpp"
#include "write/output_file.hpp"
#include "write/report_data.hpp"
#include "write/test_rows.hpp"
#include "write/text_report.hpp"

namespace report {

namespace {

constexpr const char* programName = "quelnix-report";

void printProblem(std::FILE* err, const Problem& problem) {
    const std::string file = displayName(problem.file);
    if (problem.line > 0 && problem.column > 0)
        std::fprintf(err, "quelnix-report: %s:%llu:%llu: %s\n", file.c_str(),
                     static_cast<unsigned long long>(problem.line), static_cast<unsigned long long>(problem.column),
                     problem.reason.c_str());
    else if (problem.line > 0)
        std::fprintf(err, "quelnix-report: %s:%llu: %s\n", file.c_str(), static_cast<unsigned long long>(problem.line),
                     problem.reason.c_str());
    else
        std::fprintf(err, "quelnix-report: %s: %s\n", file.c_str(), problem.reason.c_str());
}

// One output, to the output stream for "-", otherwise whole or not at all.
bool writeTo(const std::string& path, const ReadFiles& inputs, const ReportStreams& streams,
             const std::function<bool(std::FILE*)>& write) {
    if (path == "-") {
        if (write(streams.out)) return true;
        std::fprintf(streams.err, "quelnix-report: cannot write the report to standard output: %s\n",
                     std::strerror(errno));
        return false;
    }
    std::string error;
    if (writeOutput(path, inputs, write, error)) return true;
    std::fprintf(streams.err, "quelnix-report: %s; nothing else there was changed\n", error.c_str());
    return false;
}

// What the report judges: the limits, the logs given (or named by a run record), their run
// records, the logs as read and their digests, and what each record names that was not given.
struct ReportInputs {
    Limits limits;
    Inputs inputs;
    std::vector<RunRecord> runs;
    std::vector<Log> logs;
    std::vector<std::string> digests;
    std::vector<std::vector<std::string>> missingLogs;
};

// The limits file, the logs to read and their run records; 0, or the exit status after its line.
int readLimitsAndRunRecords(ReportOptions& options, ReportInputs& in, std::FILE* err) {
    if (Problem problem; !options.limits.empty() && !readLimits(options.limits, in.limits, problem)) {
        printProblem(err, problem);
        std::fprintf(err, "quelnix-report: no report written\n");
        return exitBadInput;
    }
    // A run record alone stands for the logs it names, beside it: read here, and once.
    std::optional<RunRecord> named;
    if (options.logs.empty()) {
        named.emplace();
        if (Problem problem; !readRunRecord(options.runRecord, *named, problem)) {
            printProblem(err, problem);
            return exitBadInput;
        }
        for (const RunLog& log : named->logs)
            if (!log.name.empty()) options.logs.push_back(runRecordLogPath(*named, log.name));
        if (options.logs.empty())
            return command_line::refuseUsageOn(err, programName, "the run record %s names no log",
                                               displayName(options.runRecord).c_str());
    }
    in.inputs = distinctInputs(options.logs);
    for (const std::string& duplicate : in.inputs.duplicates)
        std::fprintf(err, "quelnix-report: %s\n", duplicate.c_str());
    // The bench's run records of these logs, read first: they say where a scan log's range changed.
    for (const std::string& path : runRecordsFor(options.runRecord, in.inputs.paths)) {
        if (named && path == options.runRecord) {
            in.runs.push_back(*named);
            continue;
        }
        RunRecord run;
        if (Problem problem; !readRunRecord(path, run, problem)) {
            printProblem(err, problem);
            return exitBadInput;
        }
        in.runs.push_back(run);
    }
    // One verdict is one card's: logs of two cards are not pooled.
    const std::vector<RunRecord>& runs = in.runs;
    for (std::size_t one = 0; one < runs.size(); ++one)
        for (std::size_t other = one + 1; other < runs.size(); ++other)
            if (!runs[one].card.empty() && !runs[other].card.empty() && runs[one].card != runs[other].card)
                return command_line::refuseUsageOn(
                    err, programName, "%s and %s are run records of two cards, %s and %s: one card per report",
                    displayName(runs[one].file).c_str(), displayName(runs[other].file).c_str(),
                    displayName(runs[one].card).c_str(), displayName(runs[other].card).c_str());
    return 0;
}

// Every log, read once and held to its run record; 0, or the exit status after its lines.
int readLogs(const ReportOptions& options, ReportInputs& in, std::FILE* err) {
    // The logs' digests, for a record and for the run records to hold them to, made once on a thread
    // while the logs are read: the report alone reads each log once.
    std::future<std::vector<std::string>> logSha256;
    const bool needsDigests = !options.json.empty() || !options.database.empty() || !in.runs.empty();
    if (needsDigests) logSha256 = sha256InBackground(in.inputs.paths);
    // The text report draws no plot: without its series a 48-channel log keeps only its figures.
    const std::size_t seriesPoints = options.html.empty() ? 0 : ScanLog::seriesPointsFor(in.inputs.paths.size());
    bool rejected = false;
    for (const std::string& path : in.inputs.paths) {
        Log log;
        Problem problem;
        // A run record knows where the range changed; without one, the codes tell.
        std::vector<LevelChange> recordedChanges;
        const bool fromRecord = recordedRangeChanges(in.runs, path, recordedChanges);
        if (!readAndAnalyseLog(path, log, problem, seriesPoints, fromRecord ? &recordedChanges : nullptr)) {
            printProblem(err, problem);
            rejected = true;
            continue;
        }
        const CutTailNote& cutTail = cutTailOf(log);
        if (!cutTail.empty()) std::fprintf(err, "quelnix-report: %s: %s\n", displayName(path).c_str(), cutTail.c_str());
        in.logs.push_back(std::move(log));
    }
    // A report that leaves out a log could pass for the whole bench run.
    if (rejected) return exitBadInput;
    if (needsDigests) in.digests = logSha256.get();
    // Each log must be the one its run record names.
    for (const RunRecord& run : in.runs) {
        std::vector<std::string>& missing = in.missingLogs.emplace_back();
        if (Problem problem; !checkRunRecordLogs(run, in.inputs.paths, in.logs, in.digests, missing, problem)) {
            printProblem(err, problem);
            std::fprintf(err, "quelnix-report: no report written\n");
            return exitBadInput;
        }
    }
    return 0;
}

// The card, operator and station: the command line's, or the run records'; 0, or the exit status.
int nameTheUnit(const ReportOptions& options, const ReportInputs& in, std::string& card, std::string& operatorName,
                std::string& station, std::FILE* err) {
    card = options.card;
    operatorName = options.operatorName;
    for (const RunRecord& run : in.runs) {
        // The card is named once: a --card that is not the record's would file one card's test under another.
        if (!options.card.empty() && !run.card.empty() && run.card != options.card)
            return command_line::refuseUsageOn(
                err, programName, "--card %s is not the card %s that the run record %s names",
                displayName(options.card).c_str(), displayName(run.card).c_str(), displayName(run.file).c_str());
        if (card.empty()) card = run.card;
        if (operatorName.empty()) operatorName = run.operatorName;
        if (station.empty()) station = run.station;
    }
    if (!options.database.empty() && card.empty())
        return command_line::refuseUsageOn(err, programName, "--record needs --card: the run records name no card");
    return 0;
}

// Judges the inputs once, writes every output asked for and keeps the test; the exit status.
int judgeWriteAndKeep(const ReportOptions& options, const ReportInputs& in, const Provenance& provenance,
                      const ReportStreams& streams) {
    Analysis analysis;
    analyse(in.logs, analysis, in.limits, options.falseFaultRate, in.runs);
    DocumentFacts facts;
    if (!options.json.empty() || !options.database.empty())
        facts = documentFacts(in.logs, analysis, in.limits, in.digests);
    // The card's previous test comes before the verdict: a history limit is one of its checks.
    TestKeeper keeper(streams.err);
    std::optional<StoredTest> previous;
    const StoredTest tested = storedTest(provenance, in.limits, facts);
    bool kept = options.database.empty() || (keeper.open(options.database) && keeper.findPrevious(tested, previous));
    std::optional<HistoryComparison> history;
    if (previous)
        history = compareTests(previous->figures, tested.figures, "the test of " + previous->testedAt, in.limits,
                               options.falseFaultRate);
    const Verdict verdict =
        judge({in.logs, analysis, in.limits, in.runs, in.missingLogs, history ? &*history : nullptr});
    const ReportData data = gatherReportData(in.logs, analysis, verdict, in.limits, provenance);

    const ReadFiles read{options.logs, options.limits};
    bool written = true;
    if (!options.html.empty())
        written =
            writeTo(options.html, read, streams, [&](std::FILE* out) { return writeHtmlReport(out, data); }) && written;
    if (!options.json.empty())
        written =
            writeTo(options.json, read, streams, [&](std::FILE* out) { return writeJsonReport(out, data, facts); }) &&
            written;
    if (options.html.empty() && options.json != "-")
        written = writeTo("-", read, streams, [&](std::FILE* out) { return writeTextReport(out, data); }) && written;
    if (!written) return exitBadInput;
    if (kept && !options.database.empty()) kept = keeper.store(testToStore(data, facts), verdict);
    if (!kept) return exitNotRecorded;
    switch (verdict.outcome) {
        case Outcome::pass: return exitPass;
        case Outcome::fault: return exitFault;
        case Outcome::notJudged: break;
    }
    return exitNotJudged;
}

}  // namespace

int runReport(ReportOptions options, const ReportStreams& streams) {
    ReportInputs in;
    if (const int status = readLimitsAndRunRecords(options, in, streams.err); status != 0) return status;
    if (const int status = readLogs(options, in, streams.err); status != 0) return status;
    std::string card, operatorName, station;
    if (const int status = nameTheUnit(options, in, card, operatorName, station, streams.err); status != 0)
        return status;
    const Provenance provenance{card, operatorName, station, in.runs, in.inputs.files, in.inputs.duplicates};
    return judgeWriteAndKeep(options, in, provenance, streams);
}

}  // namespace report
