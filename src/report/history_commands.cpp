// quelnix-report history and compare: the same hand parser as the report's, the same refusals
// (command_line), and the records read through the store.
#include "history_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.hpp"
#include "model/text.hpp"
#include "store/database_name.hpp"
#include "store/record_store.hpp"
#include "write/history_report.hpp"
#include "write/output_file.hpp"

namespace report_commands {
namespace {

constexpr int exitDone = 0;
constexpr int exitNoRecord = 1;
constexpr int exitStoreFailed = 5;

constexpr std::string_view optionsWithValue[] = {"-o", "--output", "--card"};

const command_line::Program historyProgram = {
    "quelnix-report history",
    "Usage: quelnix-report history DB --card TEXT [-o PAGE.html]\n"
    "Lists the card's tests kept in DB (an SQLite file or a postgresql:// URI, as given to\n"
    "quelnix-report --record) in time order: each test's verdict and main figures (RMS noise per\n"
    "channel and range, the worst DNL and INL, drift, missing codes) and what changed since the\n"
    "test before it beyond both figures' uncertainty.\n"
    "\n"
    "  -o, --output FILE   write a self-contained HTML page with trend plots instead\n"
    "      --card TEXT     the card, as given to --card when it was recorded\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Exit status: 0 listed, 1 no test of the card or an output not written, 2 wrong usage,\n"
    "5 the database could not be read. See quelnix-report(1).\n",
    optionsWithValue,
    true,
};

const command_line::Program compareProgram = {
    "quelnix-report compare",
    "Usage: quelnix-report compare DB --card A --card B [-o PAGE.html]\n"
    "       quelnix-report compare A.json B.json [-o PAGE.html]\n"
    "Sets two cards' latest tests in DB (or two records of quelnix-report --json) side by side:\n"
    "every main figure and every check, with the differences beyond both figures' uncertainty\n"
    "and the checks whose outcome differs marked.\n"
    "\n"
    "  -o, --output FILE   write a self-contained HTML page instead\n"
    "      --card TEXT     a card, as given to --card when it was recorded (twice)\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Exit status: 0 compared, 1 no test of a card, a record not readable or an output not\n"
    "written, 2 wrong usage, 5 the database could not be read. See quelnix-report(1).\n",
    optionsWithValue,
    true,
};

struct Options {
    std::vector<std::string> operands;
    std::vector<std::string> cards;
    std::string output;
};

int parseArguments(const command_line::Program& program, int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || argument[0] != '-' || argument == "-") {
            options.operands.push_back(argument);
            continue;
        }
        std::string name = argument, value;
        const std::size_t equals = argument.find('=');
        const bool joined = argument.starts_with("--") && equals != std::string::npos;
        if (joined) name = argument.substr(0, equals), value = argument.substr(equals + 1);
        if (name != "-o" && name != "--output" && name != "--card")
            return command_line::refuseUsage(program, "unknown option %s", argument.c_str());
        if (!joined) {
            if (i + 1 >= argc) return command_line::refuseUsage(program, "%s needs a value", argument.c_str());
            value = argv[++i];
        }
        if (value.empty()) return command_line::refuseUsage(program, "%s needs a value", name.c_str());
        if (name == "--card") {
            options.cards.push_back(value);
        } else {
            if (!options.output.empty()) return command_line::refuseUsage(program, "-o given twice: only one, please");
            options.output = value;
        }
    }
    return 0;
}

int writeResult(const std::string& output, const std::vector<std::string>& inputs,
                const std::function<bool(std::FILE*)>& text, const std::function<bool(std::FILE*)>& page) {
    if (output.empty() || output == "-") {
        if ((output.empty() ? text : page)(stdout)) return exitDone;
        std::fprintf(stderr, "quelnix-report: cannot write to standard output: %s\n", std::strerror(errno));
        return exitNoRecord;
    }
    // The database, or the two records compared, are inputs like logs: never written over.
    const report::ReadFiles read{inputs, {}};
    const std::string refusal = report::outputRefusal(output, read);
    std::string error;
    if (refusal.empty() && report::writeOutput(output, read, page, error)) return exitDone;
    std::fprintf(stderr, "quelnix-report: %s\n",
                 refusal.empty() ? error.c_str()
                                 : ("will not write to " + report::displayName(output) + ": " + refusal).c_str());
    return exitNoRecord;
}

std::unique_ptr<report::RecordStore> openStore(const std::string& target) {
    std::string error;
    std::unique_ptr<report::RecordStore> store = report::RecordStore::open(target, error, false);
    if (!store)
        std::fprintf(stderr, "quelnix-report: cannot read the records in %s: %s\n",
                     report::shownDatabase(target).c_str(), error.c_str());
    return store;
}

// The card's tests, oldest first; false with its line written when there are none or the store fails.
bool cardTests(report::RecordStore& store, const std::string& target, const std::string& card,
               std::vector<report::StoredTest>& tests, int& status) {
    std::string error;
    if (!store.cardTests(report::displayName(card), tests, error)) {
        std::fprintf(stderr, "quelnix-report: cannot read the records in %s: %s\n",
                     report::shownDatabase(target).c_str(), error.c_str());
        status = exitStoreFailed;
        return false;
    }
    if (tests.empty()) {
        std::fprintf(stderr, "quelnix-report: no test of card %s in %s\n", report::displayName(card).c_str(),
                     report::shownDatabase(target).c_str());
        status = exitNoRecord;
        return false;
    }
    return true;
}

int history(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(historyProgram, argc, argv, options); status) return status;
    if (options.operands.size() != 1) return command_line::refuseUsage(historyProgram, "give one database");
    if (options.cards.size() != 1) return command_line::refuseUsage(historyProgram, "give one --card");
    const std::string& target = options.operands[0];
    const std::unique_ptr<report::RecordStore> store = openStore(target);
    if (!store) return exitStoreFailed;
    std::vector<report::StoredTest> tests;
    int status = exitDone;
    if (!cardTests(*store, target, options.cards[0], tests, status)) return status;
    const std::string card = report::displayName(options.cards[0]);
    return writeResult(
        options.output, options.operands, [&](std::FILE* out) { return report::writeHistoryText(out, card, tests); },
        [&](std::FILE* out) { return report::writeHistoryPage(out, card, tests); });
}

int compare(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(compareProgram, argc, argv, options); status) return status;
    report::StoredTest a, b;
    if (options.operands.size() == 2 && options.cards.empty()) {
        for (std::size_t i = 0; i < 2; ++i) {
            std::string error;
            if (!report::readJsonRecord(options.operands[i], i == 0 ? a : b, error)) {
                std::fprintf(stderr, "quelnix-report: %s: %s\n", report::displayName(options.operands[i]).c_str(),
                             error.c_str());
                return exitNoRecord;
            }
        }
    } else if (options.operands.size() == 1 && options.cards.size() == 2) {
        const std::string& target = options.operands[0];
        const std::unique_ptr<report::RecordStore> store = openStore(target);
        if (!store) return exitStoreFailed;
        for (std::size_t i = 0; i < 2; ++i) {
            std::vector<report::StoredTest> tests;
            int status = exitDone;
            if (!cardTests(*store, target, options.cards[i], tests, status)) return status;
            (i == 0 ? a : b) = tests.back();
        }
    } else {
        return command_line::refuseUsage(compareProgram, "give a database and two --card, or two JSON records");
    }
    return writeResult(
        options.output, options.operands, [&](std::FILE* out) { return report::writeComparisonText(out, a, b); },
        [&](std::FILE* out) { return report::writeComparisonPage(out, a, b); });
}

}  // namespace

bool isHistoryCommand(int argc, char** argv) {
    return argc >= 2 && (std::strcmp(argv[1], "history") == 0 || std::strcmp(argv[1], "compare") == 0);
}

int runHistoryCommand(int argc, char** argv) {
    const bool isHistory = std::strcmp(argv[1], "history") == 0;
    const command_line::Program& program = isHistory ? historyProgram : compareProgram;
    if (const int status = command_line::answerStandardArguments(argc - 1, argv + 1, program);
        status != command_line::goOn)
        return status;
    return isHistory ? history(argc - 1, argv + 1) : compare(argc - 1, argv + 1);
}

}  // namespace report_commands
