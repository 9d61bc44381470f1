// quelnix-report: reads histogram and 48-channel logs and gives the card's verdict and their noise,
// as text, HTML or JSON.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "analyse/decision.hpp"
#include "command_line/command_line.hpp"
#include "history_commands.hpp"
#include "model/text.hpp"
#include "pipeline/report_pipeline.hpp"
#include "standard_streams/standard_streams.hpp"
#include "write/output_file.hpp"

namespace {

// These are the nine spellings of the eight options in parseArguments's valueOptions table, handed
// to command_line through program. The two lists are not derived from each other, so a new option
// that takes a value has to go into both, and into the usage text.
constexpr std::string_view optionsWithValue[] = {
    "-o", "--output", "--json", "--limits", "--card", "--operator", "--record", "--run-record", "--false-fault-rate"};

// The usage text is fixed: the largest rate (0.001) and the exit statuses are written out in it,
// so a change to report::reportFalseFaultRate or to a status has to be repeated here by hand.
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

// The options as the command line gives them: the report's, and the rate as written until it is
// read into ReportOptions::falseFaultRate.
struct Options : report::ReportOptions {
    // Kept as text so that the valueOptions table can fill it like the other options, with empty
    // meaning not given; falseFaultRate then keeps the value it was built with.
    std::string falseFaultRateText;
};

// The rate of --false-fault-rate, or why it is not one the report can hold: the report is sized for
// its design rate at most, and at a rate of 0 no evidence would make a fault.
std::string readFalseFaultRate(const std::string& text, double& rate) {
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this number's.
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Three ways not to be a number: nothing could be read ("abc"), something is left over
    // ("0.001x"), or the text is "nan", which strtod accepts and which would pass both comparisons
    // below.
    if (end == text.c_str() || *end != '\0' || std::isnan(value)) return "is not a number";
    // ERANGE stands for overflow as well as underflow, and the size of the result tells them
    // apart: 1e-400 comes back as 0 or next to it and is refused here, while 1e400 comes back as
    // infinity and falls to the upper limit below. This has to come before the test against 0,
    // which would tell the user that 1e-400 is not above 0.
    if (errno == ERANGE && std::fabs(value) < 1) return "is too close to 0 to be told from it";
    if (value <= 0) return "must be above 0: at 0 no evidence would make a fault";
    if (value > report::reportFalseFaultRate)
        return report::format(
            "must be at most %g: the report is designed for that rate, and a larger one would "
            "fault good cards more often",
            report::reportFalseFaultRate);
    // Set only once every test has passed, so a refused text leaves the caller's rate as it was.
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
    // One option that takes a value. The pointer to member says which string of Options receives
    // it, so one loop serves the whole table; shortName is null where there is no short form, and
    // what ends the refusal "... needs ...".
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
        {nullptr, "--operator", &Options::operatorName, "a text"},
        {nullptr, "--record", &Options::database, "a database"},
        {nullptr, "--run-record", &Options::runRecord, "a file name"},
        {nullptr, "--false-fault-rate", &Options::falseFaultRateText, "a rate"},
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-" and an empty argument count as log names here, and so does everything after
        // the first "--", even a second "--" or a name that starts with a dash.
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
            // Names are compared whole, so the order of the table does not matter and shortened
            // names are unknown options. The form with "=" exists for long names only: "-o=x" is
            // refused.
            if (argument == longName || (option.shortName && argument == option.shortName)) {
                matched = &option;
            } else if (argument.rfind(longName + "=", 0) == 0) {
                matched = &option;
                // For "--json=a=b.json" the name is 6 characters long, so the value starts at 7
                // and is "a=b.json"; only the first "=" divides.
                value = argument.substr(longName.size() + 1);
                // Kept apart from value being empty: "--card=" has a value, an empty one, and must
                // be refused below rather than swallow the next argument.
                haveValue = true;
            }
            if (matched) break;
        }
        if (!matched) return command_line::refuseUsage(program, "unknown option %s", argument.c_str());
        if (!haveValue) {
            if (i + 1 >= argc)
                return command_line::refuseUsage(program, "%s needs %s", argument.c_str(), matched->what);
            // The next argument is taken whatever it looks like, which lets "-o -" mean standard
            // output; it also means that "--card --json" names a card "--json".
            value = argv[++i];
        }
        // An empty value cannot be let through, because an empty string in options means that the
        // option was not given, both for the test for repeats and for the checks after the loop.
        if (value.empty()) return command_line::refuseUsage(program, "%s needs %s", argument.c_str(), matched->what);
        std::string& target = options.*(matched->value);
        // Both spellings of an option share one target, so "-o a.html --output b.html" is refused
        // too. This relies on the strings starting out empty.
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
    // Whether the run record really names a card cannot be told yet, since it is not read here;
    // that one was given is enough at this point.
    if (!options.database.empty() && options.card.empty() && options.runRecord.empty())
        return command_line::refuseUsage(
            program,
            "--record needs --card (or a run record that names the card): a card's history is kept by its name");
    if (options.html == "-" && options.json == "-")
        return command_line::refuseUsage(program, "-o - and --json - cannot both have standard output");
    // "-" is left out because it stands for standard output, not for a file that could be
    // compared.
    if (!options.html.empty() && options.html != "-" && !options.json.empty() && options.json != "-" &&
        report::sameOutputFile(options.html, options.json))
        return command_line::refuseUsage(program, "-o and --json name the same file");
    // Checked before runReport is called, so an output that must not be overwritten ends in a
    // usage error before the report is begun.
    for (const std::string* output : {&options.html, &options.json}) {
        if (output->empty() || *output == "-") continue;
        const std::string refusal = report::outputRefusal(*output, {options.logs, options.limits});
        if (!refusal.empty())
            return command_line::refuseUsage(program, "will not write the report to %s: %s",
                                             report::displayName(*output).c_str(), refusal.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This comes before anything opens a file: a new file gets the lowest free descriptor, so with
    // standard output or error closed at the start, it could take that number and receive text
    // meant for the stream.
    if (!standard_streams::openClosedOnDevNull()) return 1;
    // Under a file size limit a write must fail (EFBIG) and be handled, not kill the report with
    // its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Decided on argv[1] before any option is read, so a command has to be the first argument; a
    // log that bears a command's name can be given as "./history" or after "--".
    if (report_commands::isHistoryCommand(argc, argv)) return report_commands::runHistoryCommand(argc, argv);
    // Here goOn, not 0, means that nothing was answered, unlike parseArguments below, where 0
    // means carry on.
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn)
        return status;
    try {
        Options options;
        if (const int status = parseArguments(argc, argv, options); status != 0) return status;
        return report::runReport(std::move(options), {stdout, stderr});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quelnix-report: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "quelnix-report: unexpected failure\n");
    }
    // Reached only from the two handlers, since the try block returns on every path that does not
    // throw.
    return report::exitBadInput;
}
