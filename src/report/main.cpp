// quelnix-report: reads histogram and 48-channel logs and gives the card's verdict and their noise,
// as text, HTML or JSON.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyse/analysis.hpp"
#include "analyse/decision.hpp"
#include "analyse/history_comparison.hpp"
#include "analyse/verdict.hpp"
#include "command_line/command_line.hpp"
#include "history_commands.hpp"
#include "model/limits.hpp"
#include "model/record.hpp"
#include "model/text.hpp"
#include "read/bench_run_file.hpp"
#include "read/inputs.hpp"
#include "read/limits_file.hpp"
#include "standard_streams/standard_streams.hpp"
#include "store/test_recording.hpp"
#include "write/html_report.hpp"
#include "write/json_report.hpp"
#include "write/output_file.hpp"
#include "write/report_data.hpp"
#include "write/test_rows.hpp"
#include "write/text_report.hpp"

namespace {

constexpr int exitPass = 0;
constexpr int exitBadInput = 1;
constexpr int exitFault = 3;
constexpr int exitNotJudged = 4;
constexpr int exitNotRecorded = 5;

constexpr std::string_view optionsWithValue[] = {
    "-o", "--output", "--json", "--limits", "--card", "--operator", "--record", "--run-record", "--false-fault-rate"};

const command_line::Program program = {
    "quelnix-report",
    "Usage: quelnix-report [-o REPORT.html] [--json REPORT.json] [--limits LIMITS.toml]\n"
    "                      [--card TEXT] [--operator TEXT] [--record DB]\n"
    "                      [--run-record RUN.json] [--false-fault-rate RATE] LOG...\n"
    "       quelnix-report [OPTION]... --run-record RUN.json\n"
    "       quelnix-report history DB --card TEXT [-o PAGE.html]\n"
    "       quelnix-report compare DB --card A --card B [-o PAGE.html]\n"
    "       quelnix-report compare A.json B.json [-o PAGE.html]\n"
    "Reads histogram logs (HISTnnnn.LOG) and 48-channel logs (CH48nnnn.LOG) of the bench and\n"
    "gives the card's verdict first (pass, fault or not judged, with every fault and every check\n"
    "that could not be judged on a line of its own), then their noise: for every histogram pass\n"
    "the mean, RMS noise, peak-to-peak span, noise-free bits, empty and missing codes and offset;\n"
    "for the passes of a moving input on one channel and range, added up, the code-density test\n"
    "(DNL, INL, missing codes); for every 48-channel log each channel's mean, RMS noise, span and\n"
    "drift, split where most channels changed level at once (a range change), and the faults that\n"
    "show in the codes (a card that does not answer, stuck data bits, channels that never change).\n"
    "A log that is not exactly in the format the bench writes is rejected with its file, line and\n"
    "the fault; then no report is written. A log given twice is read once.\n"
    "\n"
    "  -o, --output FILE   write one self-contained HTML page to FILE instead of the text\n"
    "                      report on standard output (- for standard output)\n"
    "      --json FILE     also write one JSON document with the verdict, the logs and every\n"
    "                      figure to FILE (- for standard output, in place of the text report)\n"
    "      --limits FILE   judge the card also on the limits of a test jig (a TOML file)\n"
    "      --card TEXT     the card's name or serial number, shown at the top of every output\n"
    "      --operator TEXT who tested it, shown the same way\n"
    "      --record DB     keep the test in DB (an SQLite file, made when missing, or a\n"
    "                      postgresql:// URI) and compare it with the card's last test there;\n"
    "                      needs --card, or a run record that names the card\n"
    "      --run-record RUN.json\n"
    "                      the bench's run record of the logs; without it, the records beside\n"
    "                      the logs that name them (RUN-HISTnnnn-CH48nnnn.json) are read;\n"
    "                      without a LOG, the logs it names beside it are judged, and its\n"
    "                      card stands for --card\n"
    "      --false-fault-rate RATE\n"
    "                      judge so that the report of a good card says fault with at most\n"
    "                      this chance, above 0 and at most 0.001 (the default): a smaller\n"
    "                      rate asks for clearer evidence of each fault\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "An output is never one of the logs, the limits file, any other bench log, a symbolic link or\n"
    "a device, nor the other output; it is written whole to a temporary file beside it and then\n"
    "put in place.\n"
    "\n"
    "Exit status: 0 verdict pass, 3 verdict fault, 4 verdict not judged (nothing could be\n"
    "judged), 1 a log, the limits file or a run record was rejected (or a log is not the one its\n"
    "run record names) or a report could not be written, 2 wrong usage (also an output that would\n"
    "overwrite a log, or run records of two cards), 5 the record could not be kept (the reports\n"
    "were written). See quelnix-report(1).\n",
    optionsWithValue,
    true,
};

struct Options {
    std::vector<std::string> logs;
    std::string html;  // -o
    std::string json;
    std::string limits;
    std::string card;
    std::string tester;
    std::string record;     // the database
    std::string runRecord;  // the bench's run record of the logs
    std::string falseFaultRateText;
    double falseFaultRate = report::reportFalseFaultRate;  // from falseFaultRateText, once read
};

// The rate of --false-fault-rate, or why it is not one the report can hold: the report is sized for
// its design rate at most, and at a rate of 0 no evidence would make a fault.
std::string readFalseFaultRate(const std::string& text, double& rate) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || std::isnan(value)) return "is not a number";
    if (errno == ERANGE && std::fabs(value) < 1) return "is too close to 0 to be told from it";
    if (value <= 0) return "must be above 0: at 0 no evidence would make a fault";
    if (value > report::reportFalseFaultRate)
        return report::format(
            "must be at most %g: the report is designed for that rate, and a larger one would "
            "fault good cards more often",
            report::reportFalseFaultRate);
    rate = value;
    return "";
}

// Returns 0 when the arguments make sense, otherwise the exit status. --help and --version were
// answered before.
//
// A hand parser rather than a library's: --help, --version and the one-line refusal with its
// status are answered the same way by all three programs (command_line), before any program
// reads its own options, and the refusal's words are the bench's own.
int parseArguments(int argc, char** argv, Options& options) {
    struct ValueOption {
        const char* shortName;
        const char* longName;
        std::string Options::*value;
        const char* what;
    };
    static const ValueOption valueOptions[] = {
        {"-o", "--output", &Options::html, "a file name"},
        {nullptr, "--json", &Options::json, "a file name"},
        {nullptr, "--limits", &Options::limits, "a file name"},
        {nullptr, "--card", &Options::card, "a text"},
        {nullptr, "--operator", &Options::tester, "a text"},
        {nullptr, "--record", &Options::record, "a database"},
        {nullptr, "--run-record", &Options::runRecord, "a file name"},
        {nullptr, "--false-fault-rate", &Options::falseFaultRateText, "a rate"},
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.logs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const ValueOption* matched = nullptr;
        std::string value;
        bool haveValue = false;
        for (const ValueOption& option : valueOptions) {
            const std::string longName = option.longName;
            if (argument == longName || (option.shortName && argument == option.shortName)) {
                matched = &option;
            } else if (argument.rfind(longName + "=", 0) == 0) {
                matched = &option;
                value = argument.substr(longName.size() + 1);
                haveValue = true;
            }
            if (matched) break;
        }
        if (!matched) return command_line::refuseUsage(program, "unknown option %s", argument.c_str());
        if (!haveValue) {
            if (i + 1 >= argc)
                return command_line::refuseUsage(program, "%s needs %s", argument.c_str(), matched->what);
            value = argv[++i];
        }
        if (value.empty()) return command_line::refuseUsage(program, "%s needs %s", argument.c_str(), matched->what);
        std::string& target = options.*(matched->value);
        if (!target.empty())
            return command_line::refuseUsage(program, "%s given twice: only one, please", matched->longName);
        target = value;
    }
    if (!options.falseFaultRateText.empty())
        if (const std::string why = readFalseFaultRate(options.falseFaultRateText, options.falseFaultRate);
            !why.empty())
            return command_line::refuseUsage(program, "--false-fault-rate %s %s",
                                             report::displayName(options.falseFaultRateText).c_str(), why.c_str());
    if (options.logs.empty() && options.runRecord.empty())
        return command_line::refuseUsage(program, "no log file given (nor a run record that names its logs)");
    if (!options.record.empty() && options.card.empty() && options.runRecord.empty())
        return command_line::refuseUsage(
            program,
            "--record needs --card (or a run record that names the card): a card's history is kept by its name");
    if (options.html == "-" && options.json == "-")
        return command_line::refuseUsage(program, "-o - and --json - cannot both have standard output");
    if (!options.html.empty() && options.html != "-" && !options.json.empty() && options.json != "-" &&
        report::sameOutputFile(options.html, options.json))
        return command_line::refuseUsage(program, "-o and --json name the same file");
    for (const std::string* output : {&options.html, &options.json}) {
        if (output->empty() || *output == "-") continue;
        const std::string refusal = report::outputRefusal(*output, {options.logs, options.limits});
        if (!refusal.empty())
            return command_line::refuseUsage(program, "will not write the report to %s: %s",
                                             report::displayName(*output).c_str(), refusal.c_str());
    }
    return 0;
}

void printProblem(const report::Problem& problem) {
    const std::string file = report::displayName(problem.file);
    if (problem.line > 0 && problem.column > 0)
        std::fprintf(stderr, "quelnix-report: %s:%llu:%llu: %s\n", file.c_str(),
                     static_cast<unsigned long long>(problem.line), static_cast<unsigned long long>(problem.column),
                     problem.reason.c_str());
    else if (problem.line > 0)
        std::fprintf(stderr, "quelnix-report: %s:%llu: %s\n", file.c_str(),
                     static_cast<unsigned long long>(problem.line), problem.reason.c_str());
    else
        std::fprintf(stderr, "quelnix-report: %s: %s\n", file.c_str(), problem.reason.c_str());
}

// One output, to standard output for "-", otherwise whole or not at all.
bool writeTo(const std::string& path, const report::ReadFiles& inputs, const std::function<bool(std::FILE*)>& write) {
    if (path == "-") {
        if (write(stdout)) return true;
        std::fprintf(stderr, "quelnix-report: cannot write the report to standard output: %s\n", std::strerror(errno));
        return false;
    }
    std::string error;
    if (report::writeOutput(path, inputs, write, error)) return true;
    std::fprintf(stderr, "quelnix-report: %s; nothing else there was changed\n", error.c_str());
    return false;
}

// What the report judges: the limits, the logs given (or named by a run record), their run
// records, the logs as read and their digests, and what each record names that was not given.
struct ReportInputs {
    report::Limits limits;
    report::Inputs inputs;
    std::vector<report::BenchRun> runs;
    std::vector<report::Log> logs;
    std::vector<std::string> digests;
    std::vector<std::vector<std::string>> missingLogs;
};

// The limits file, the logs to read and their run records; 0, or the exit status after its line.
int readLimitsAndRunRecords(Options& options, ReportInputs& in) {
    if (report::Problem problem; !options.limits.empty() && !report::readLimits(options.limits, in.limits, problem)) {
        printProblem(problem);
        std::fprintf(stderr, "quelnix-report: no report written\n");
        return exitBadInput;
    }
    // A run record alone stands for the logs it names, beside it: read here, and once.
    std::optional<report::BenchRun> named;
    if (options.logs.empty()) {
        named.emplace();
        if (report::Problem problem; !report::readBenchRun(options.runRecord, *named, problem)) {
            printProblem(problem);
            return exitBadInput;
        }
        for (const report::BenchLog& log : named->logs)
            if (!log.name.empty()) options.logs.push_back(report::benchRunLogPath(*named, log.name));
        if (options.logs.empty())
            return command_line::refuseUsage(program, "the run record %s names no log",
                                             report::displayName(options.runRecord).c_str());
    }
    in.inputs = report::distinctInputs(options.logs);
    for (const std::string& duplicate : in.inputs.duplicates)
        std::fprintf(stderr, "quelnix-report: %s\n", duplicate.c_str());
    // The bench's run records of these logs, read first: they say where a scan log's range changed.
    for (const std::string& path : report::benchRunsFor(options.runRecord, in.inputs.paths)) {
        if (named && path == options.runRecord) {
            in.runs.push_back(*named);
            continue;
        }
        report::BenchRun run;
        if (report::Problem problem; !report::readBenchRun(path, run, problem)) {
            printProblem(problem);
            return exitBadInput;
        }
        in.runs.push_back(run);
    }
    // One verdict is one card's: logs of two cards are not pooled.
    const std::vector<report::BenchRun>& runs = in.runs;
    for (std::size_t one = 0; one < runs.size(); ++one)
        for (std::size_t other = one + 1; other < runs.size(); ++other)
            if (!runs[one].card.empty() && !runs[other].card.empty() && runs[one].card != runs[other].card)
                return command_line::refuseUsage(
                    program, "%s and %s are run records of two cards, %s and %s: one card per report",
                    report::displayName(runs[one].file).c_str(), report::displayName(runs[other].file).c_str(),
                    report::displayName(runs[one].card).c_str(), report::displayName(runs[other].card).c_str());
    return 0;
}

// Every log, read once and held to its run record; 0, or the exit status after its lines.
int readLogs(const Options& options, ReportInputs& in) {
    // The logs' digests, for a record and for the run records to hold them to, made once on a thread
    // while the logs are read: the report alone reads each log once.
    std::future<std::vector<std::string>> logSha256;
    const bool needsDigests = !options.json.empty() || !options.record.empty() || !in.runs.empty();
    if (needsDigests) logSha256 = report::sha256InBackground(in.inputs.paths);
    // The text report draws no plot: without its series a 48-channel log keeps only its figures.
    const std::size_t seriesPoints =
        options.html.empty() ? 0 : report::ScanLog::seriesPointsFor(in.inputs.paths.size());
    bool rejected = false;
    for (const std::string& path : in.inputs.paths) {
        report::Log log;
        report::Problem problem;
        // A run record knows where the range changed; without one, the codes tell.
        std::vector<report::LevelChange> recordedChanges;
        const bool fromRecord = report::recordedRangeChanges(in.runs, path, recordedChanges);
        if (!report::readAndAnalyseLog(path, log, problem, seriesPoints, fromRecord ? &recordedChanges : nullptr)) {
            printProblem(problem);
            rejected = true;
            continue;
        }
        const report::CutTailNote& cutTail = report::cutTailOf(log);
        if (!cutTail.empty())
            std::fprintf(stderr, "quelnix-report: %s: %s\n", report::displayName(path).c_str(), cutTail.c_str());
        in.logs.push_back(std::move(log));
    }
    // A report that leaves out a log could pass for the whole bench run.
    if (rejected) return exitBadInput;
    if (needsDigests) in.digests = logSha256.get();
    // Each log must be the one its run record names.
    for (const report::BenchRun& run : in.runs) {
        std::vector<std::string>& missing = in.missingLogs.emplace_back();
        if (report::Problem problem;
            !report::checkBenchRunLogs(run, in.inputs.paths, in.logs, in.digests, missing, problem)) {
            printProblem(problem);
            std::fprintf(stderr, "quelnix-report: no report written\n");
            return exitBadInput;
        }
    }
    return 0;
}

// The card, operator and station: the command line's, or the run records'; 0, or the exit status.
int nameTheUnit(const Options& options, const ReportInputs& in, std::string& card, std::string& tester,
                std::string& station) {
    card = options.card;
    tester = options.tester;
    for (const report::BenchRun& run : in.runs) {
        // The card is named once: a --card that is not the record's would file one card's test under another.
        if (!options.card.empty() && !run.card.empty() && run.card != options.card)
            return command_line::refuseUsage(program, "--card %s is not the card %s that the run record %s names",
                                             report::displayName(options.card).c_str(),
                                             report::displayName(run.card).c_str(),
                                             report::displayName(run.file).c_str());
        if (card.empty()) card = run.card;
        if (tester.empty()) tester = run.operatorName;
        if (station.empty()) station = run.station;
    }
    if (!options.record.empty() && card.empty())
        return command_line::refuseUsage(program, "--record needs --card: the run records name no card");
    return 0;
}

// Judges the inputs once, writes every output asked for and keeps the test; the exit status.
int judgeWriteAndKeep(const Options& options, const ReportInputs& in, const report::RunRecord& record) {
    report::Analysis analysis;
    report::analyse(in.logs, analysis, in.limits, options.falseFaultRate);
    report::RecordFacts facts;
    if (!options.json.empty() || !options.record.empty())
        facts = report::recordFacts(in.logs, analysis, in.limits, in.digests);
    // The card's previous test comes before the verdict: a history limit is one of its checks.
    report::TestRecording recording;
    std::optional<report::StoredTest> previous;
    const report::StoredTest tested = report::storedTest(record, in.limits, facts);
    bool recorded =
        options.record.empty() || (recording.open(options.record) && recording.findPrevious(tested, previous));
    std::optional<report::HistoryComparison> history;
    if (previous)
        history = report::compareTests(previous->figures, tested.figures, "the test of " + previous->testedAt,
                                       in.limits, options.falseFaultRate);
    const report::Verdict verdict =
        report::judge({in.logs, analysis, in.limits, in.runs, in.missingLogs, history ? &*history : nullptr});
    const report::ReportData data = report::gatherReportData(in.logs, analysis, verdict, in.limits, record);

    const report::ReadFiles read{options.logs, options.limits};
    bool written = true;
    if (!options.html.empty())
        written =
            writeTo(options.html, read, [&](std::FILE* out) { return report::writeHtmlReport(out, data); }) && written;
    if (!options.json.empty())
        written =
            writeTo(options.json, read, [&](std::FILE* out) { return report::writeJsonReport(out, data, facts); }) &&
            written;
    if (options.html.empty() && options.json != "-")
        written = writeTo("-", read, [&](std::FILE* out) { return report::writeTextReport(out, data); }) && written;
    if (!written) return exitBadInput;
    if (recorded && !options.record.empty()) recorded = recording.store(report::testToStore(data, facts), verdict);
    if (!recorded) return exitNotRecorded;
    switch (verdict.outcome) {
        case report::Outcome::pass: return exitPass;
        case report::Outcome::fault: return exitFault;
        case report::Outcome::notJudged: break;
    }
    return exitNotJudged;
}

int run(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(argc, argv, options); status != 0) return status;
    ReportInputs in;
    if (const int status = readLimitsAndRunRecords(options, in); status != 0) return status;
    if (const int status = readLogs(options, in); status != 0) return status;
    std::string card, tester, station;
    if (const int status = nameTheUnit(options, in, card, tester, station); status != 0) return status;
    const report::RunRecord record{card, tester, station, in.runs, in.inputs.files, in.inputs.duplicates};
    return judgeWriteAndKeep(options, in, record);
}

}  // namespace

int main(int argc, char** argv) {
    if (!standard_streams::openClosedOnDevNull()) return 1;
    // Under a file size limit a write must fail (EFBIG) and be handled, not kill the report with
    // its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    if (report_commands::isHistoryCommand(argc, argv)) return report_commands::runHistoryCommand(argc, argv);
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn)
        return status;
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quelnix-report: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "quelnix-report: unexpected failure\n");
    }
    return exitBadInput;
}
