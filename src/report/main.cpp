// quelnix-report: reads histogram and 48-channel logs and reports their noise, as text or HTML.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line/command_line.hpp"
#include "report/analysis.hpp"
#include "report/html_report.hpp"
#include "report/read_logs.hpp"
#include "report/text_report.hpp"

namespace {

constexpr int exitBadInput = 1;

constexpr std::string_view optionsWithValue[] = {"-o", "--output"};

const command_line::Program program = {
    "quelnix-report",
    "Usage: quelnix-report [-o REPORT.html] LOG...\n"
    "Reads histogram logs (HISTnnnn.LOG) and 48-channel logs (CH48nnnn.LOG) of the bench and\n"
    "reports their noise: for every histogram pass the mean, RMS noise, peak-to-peak span,\n"
    "noise-free bits, empty and missing codes and offset; for the passes of a moving input on\n"
    "one channel and range, added up, the code-density test (DNL, INL, missing codes); for\n"
    "every 48-channel log each channel's mean, RMS noise, span and drift, split where most\n"
    "channels changed level at once (a range change), and the faults that show in the codes\n"
    "(stuck data bits, channels that never change, a card that does not answer).\n"
    "The kind of each log is told by its header line. A log that is not exactly in the\n"
    "format the bench writes is rejected with its file, line and the fault; then no report\n"
    "is written.\n"
    "\n"
    "  -o, --output FILE  write one self-contained HTML page with tables and plots to FILE\n"
    "                     instead of the text report on standard output\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 report written, 1 a log was rejected or the report could not be written,\n"
    "2 wrong usage. See quelnix-report(1).\n",
    optionsWithValue,
    true,
};

struct Options {
    std::vector<std::string> logs;
    std::string output;
};

// Returns 0 when the arguments make sense, otherwise the exit status. --help and --version were
// answered before.
int parseArguments(int argc, char** argv, Options& options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            options.logs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-o" || argument == "--output" || argument.rfind("--output=", 0) == 0) {
            std::string file;
            if (argument.rfind("--output=", 0) == 0) {
                file = argument.substr(std::strlen("--output="));
            } else if (i + 1 < argc) {
                file = argv[++i];
            } else {
                return command_line::refuseUsage(program, "%s needs a file name", argument.c_str());
            }
            if (file.empty()) return command_line::refuseUsage(program, "%s needs a file name", argument.c_str());
            if (!options.output.empty()) return command_line::refuseUsage(program, "only one output file, please");
            options.output = file;
        } else {
            return command_line::refuseUsage(program, "unknown option %s", argument.c_str());
        }
    }
    if (options.logs.empty()) return command_line::refuseUsage(program, "no log file given");
    return 0;
}

void printProblem(const report::Problem& problem) {
    if (problem.line > 0)
        std::fprintf(stderr, "quelnix-report: %s:%llu: %s\n", problem.file.c_str(),
                     static_cast<unsigned long long>(problem.line), problem.reason.c_str());
    else
        std::fprintf(stderr, "quelnix-report: %s: %s\n", problem.file.c_str(), problem.reason.c_str());
}

int writeHtml(const std::string& path, const std::vector<report::Log>& logs,
              const report::Analysis& analysis) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "quelnix-report: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return exitBadInput;
    }
    const bool written = report::writeHtmlReport(out, logs, analysis);
    const int error = errno;
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "quelnix-report: cannot write %s: %s\n", path.c_str(),
                     std::strerror(written ? errno : error));
        std::remove(path.c_str());  // half a page would pass for a whole one
        return exitBadInput;
    }
    return 0;
}

int run(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(argc, argv, options); status != 0) return status;

    std::vector<report::Log> logs;
    bool rejected = false;
    for (const std::string& path : options.logs) {
        report::Log log;
        report::Problem problem;
        // The text report draws no plot: without its series a 48-channel log keeps only its figures.
        if (!report::readLog(path, log, problem, !options.output.empty())) {
            printProblem(problem);
            rejected = true;
            continue;
        }
        const report::CutTailNote& cutTail =
            std::visit([](const auto& read) -> const report::CutTailNote& { return read.cutTail; }, log);
        if (!cutTail.empty()) std::fprintf(stderr, "quelnix-report: %s: %s\n", path.c_str(), cutTail.c_str());
        logs.push_back(std::move(log));
    }
    // A report that leaves out a log could pass for the whole bench run.
    if (rejected) return exitBadInput;

    report::Analysis analysis;
    report::analyse(logs, analysis);

    if (!options.output.empty()) return writeHtml(options.output, logs, analysis);
    if (!report::writeTextReport(stdout, logs, analysis)) {
        std::fprintf(stderr, "quelnix-report: cannot write the report to standard output: %s\n",
                     std::strerror(errno));
        return exitBadInput;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn) return status;
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quelnix-report: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "quelnix-report: unexpected failure\n");
    }
    return exitBadInput;
}
