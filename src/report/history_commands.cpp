// quelnix-report history and compare: the same hand parser as the report's, the same refusals
// (command_line), and the records read through the store.
#include "history_commands.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyse/card_comparison.hpp"
#include "command_line/command_line.hpp"
#include "model/text.hpp"
#include "read/json_record.hpp"
#include "store/database_name.hpp"
#include "store/test_database.hpp"
#include "write/history_report.hpp"
#include "write/limits_writer.hpp"
#include "write/output_file.hpp"
#include "write/yield_report.hpp"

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

constexpr std::string_view yieldOptions[] = {"-o",      "--output",  "--json", "--since",
                                             "--until", "--station", "--plan", "--limits-hash"};

const command_line::Program yieldProgram = {
    "quelnix-report yield",
    "Usage: quelnix-report yield DB [--since DATE] [--until DATE] [--station TEXT]\n"
    "                            [--plan FILE|SHA256] [--limits-hash SHA256]\n"
    "                            [-o PAGE.html] [--json FILE]\n"
    "A batch of cards from the tests kept in DB (an SQLite file or a postgresql:// URI): the cards\n"
    "tested, the first-pass yield (cards whose first test passed) and the final yield (whose\n"
    "latest test passed), the retests, the tests not judged, the faults by check kind and by\n"
    "channel and range, most frequent first, and every limited figure's spread over the cards'\n"
    "latest tests with its capability (Cpu for an upper limit, Cpk for a limit either side) and\n"
    "its margin.\n"
    "\n"
    "      --since DATE    only tests from DATE on (RFC 3339: 2026-01-31 or 2026-01-31T08:00:00Z)\n"
    "      --until DATE    only tests up to DATE (a date alone: to its end, UTC)\n"
    "      --station TEXT  only tests of this station\n"
    "      --plan FILE|SHA256  only tests of this plan, by its file name or SHA-256\n"
    "      --limits-hash SHA256  only tests judged against this limits file\n"
    "  -o, --output FILE   write a self-contained HTML page instead of the text\n"
    "      --json FILE     write the same as JSON too\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Exit status: 0 shown, 1 no test in the batch or an output not written, 2 wrong usage, 5\n"
    "the database could not be read. See quelnix-report(1).\n",
    yieldOptions,
    true,
};

constexpr std::string_view limitsFromOptions[] = {"-o", "--output", "--card", "--since", "--until", "--sigmas"};

const command_line::Program limitsFromProgram = {
    "quelnix-report limits-from",
    "Usage: quelnix-report limits-from DB --card A --card B ... -o LIMITS.toml [--sigmas N]\n"
    "       quelnix-report limits-from DB [--since DATE] [--until DATE] -o LIMITS.toml [--sigmas N]\n"
    "Sets limits from a batch of good cards in DB: the cards named (each card's latest test,\n"
    "which must have passed), or the cards whose latest test in the span passed. Each figure's\n"
    "median over the batch and its robust standard deviation (1.4826 MAD) set limits N of those\n"
    "from the median, written as a limits file for quelnix-report --limits.\n"
    "\n"
    "      --card TEXT     a card of the batch (at least 5)\n"
    "      --since DATE, --until DATE  the span, as for yield\n"
    "      --sigmas N      the limits' distance in robust standard deviations (default 6)\n"
    "  -o, --output FILE   the limits file to write (- for standard output)\n"
    "  -h, --help          show this help and exit\n"
    "\n"
    "Exit status: 0 written, 1 too few cards or an output not written, 2 wrong usage, 5 the\n"
    "database could not be read. See quelnix-report(1).\n",
    limitsFromOptions,
    true,
};

// The arguments of a command: its operands, the cards (--card, given once or more) and the value
// of each other option of the program's optionsWithValue, given once (-o is --output).
struct Options {
    std::vector<std::string> operands;
    std::vector<std::string> cards;
    std::map<std::string, std::string> values;
    std::string value(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? "" : found->second;
    }
    std::string output() const { return value("--output"); }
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
        if (std::find(program.optionsWithValue.begin(), program.optionsWithValue.end(), name) ==
            program.optionsWithValue.end())
            return command_line::refuseUsage(program, "unknown option %s", argument.c_str());
        if (!joined) {
            if (i + 1 >= argc) return command_line::refuseUsage(program, "%s needs a value", argument.c_str());
            value = argv[++i];
        }
        if (value.empty()) return command_line::refuseUsage(program, "%s needs a value", name.c_str());
        if (name == "-o") name = "--output";
        if (name == "--card") {
            options.cards.push_back(value);
        } else if (!options.values.emplace(name, value).second) {
            return command_line::refuseUsage(program, "%s given twice: only one, please",
                                             name == "--output" ? "-o" : name.c_str());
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

std::unique_ptr<report::TestDatabase> openStore(const std::string& target) {
    std::string error;
    std::unique_ptr<report::TestDatabase> store = report::TestDatabase::open(target, error, false);
    if (!store)
        std::fprintf(stderr, "quelnix-report: cannot read the records in %s: %s\n",
                     report::shownDatabase(target).c_str(), error.c_str());
    return store;
}

// The card's tests, oldest first; false with its line written when there are none or the store fails.
bool cardTests(report::TestDatabase& store, const std::string& target, const std::string& card,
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
    const std::unique_ptr<report::TestDatabase> store = openStore(target);
    if (!store) return exitStoreFailed;
    std::vector<report::StoredTest> tests;
    int status = exitDone;
    if (!cardTests(*store, target, options.cards[0], tests, status)) return status;
    const std::string card = report::displayName(options.cards[0]);
    const std::vector<std::vector<std::string>> changes = report::changesBetween(tests);
    return writeResult(
        options.output(), options.operands,
        [&](std::FILE* out) { return report::writeHistoryText(out, card, tests, changes); },
        [&](std::FILE* out) { return report::writeHistoryPage(out, card, tests, changes); });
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
        const std::unique_ptr<report::TestDatabase> store = openStore(target);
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
    const report::CardComparison comparison = report::compareCards(a, b);
    return writeResult(
        options.output(), options.operands,
        [&](std::FILE* out) { return report::writeComparisonText(out, a, b, comparison); },
        [&](std::FILE* out) { return report::writeComparisonPage(out, a, b, comparison); });
}

// An RFC 3339 date or date and time, in seconds since 1970. A date alone is its first second, or
// with `endOfDay` its last, in UTC.
std::optional<std::int64_t> rfc3339Seconds(const std::string& text, bool endOfDay) {
    std::tm time{};
    int length = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &time.tm_year, &time.tm_mon, &time.tm_mday, &length) != 3 ||
        length != 10)
        return std::nullopt;
    long offset = 0;
    if (text.size() == 10) {
        time.tm_hour = endOfDay ? 23 : 0, time.tm_min = endOfDay ? 59 : 0, time.tm_sec = endOfDay ? 59 : 0;
    } else {
        int more = 0;
        if ((text[10] != 'T' && text[10] != 't') ||
            std::sscanf(text.c_str() + 11, "%2d:%2d:%2d%n", &time.tm_hour, &time.tm_min, &time.tm_sec, &more) != 3 ||
            more != 8)
            return std::nullopt;
        std::size_t at = 19;
        if (at < text.size() && text[at] == '.')
            for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));) ++at;
        int hours = 0, minutes = 0, zone = 0;
        const std::string rest = text.substr(std::min(at, text.size()));
        if (rest == "Z" || rest == "z") {
            offset = 0;
        } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') &&
                   std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &hours, &minutes, &zone) == 2 && zone == 5) {
            offset = (rest[0] == '-' ? -1 : 1) * (hours * 3600L + minutes * 60L);
        } else {
            return std::nullopt;
        }
    }
    if (time.tm_mon < 1 || time.tm_mon > 12 || time.tm_mday < 1 || time.tm_mday > 31 || time.tm_hour > 23 ||
        time.tm_min > 59 || time.tm_sec > 60)
        return std::nullopt;
    time.tm_year -= 1900, time.tm_mon -= 1;
    return static_cast<std::int64_t>(timegm(&time)) - offset;
}

// --since and --until into `span`; the status of a refusal, 0 when they are good.
int readSpan(const command_line::Program& program, const Options& options, report::BatchFilter& span) {
    for (const char* name : {"--since", "--until"}) {
        const std::string text = options.value(name);
        if (text.empty()) continue;
        const std::optional<std::int64_t> seconds = rfc3339Seconds(text, name == std::string("--until"));
        if (!seconds)
            return command_line::refuseUsage(program,
                                             "%s %s: not an RFC 3339 date (2026-01-31 or 2026-01-31T08:00:00Z)", name,
                                             report::displayName(text).c_str());
        (name == std::string("--since") ? span.since : span.until) = seconds;
    }
    return 0;
}

int yield(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(yieldProgram, argc, argv, options); status) return status;
    if (options.operands.size() != 1) return command_line::refuseUsage(yieldProgram, "give one database");
    report::BatchFilter filter;
    if (const int status = readSpan(yieldProgram, options, filter); status) return status;
    filter.station = report::displayName(options.value("--station"));
    filter.plan = report::displayName(options.value("--plan"));
    filter.limitsSha256 = options.value("--limits-hash");
    const std::string& target = options.operands[0];
    const std::unique_ptr<report::TestDatabase> store = openStore(target);
    if (!store) return exitStoreFailed;
    report::BatchYield batch;
    std::string error;
    if (!store->batchYield(filter, batch, error)) {
        std::fprintf(stderr, "quelnix-report: cannot read the records in %s: %s\n",
                     report::shownDatabase(target).c_str(), error.c_str());
        return exitStoreFailed;
    }
    if (batch.tests == 0) {
        std::fprintf(stderr, "quelnix-report: no test in %s is of the batch asked for\n",
                     report::shownDatabase(target).c_str());
        return exitNoRecord;
    }
    std::string heading = report::shownDatabase(target);
    for (const char* name : {"--since", "--until", "--station", "--plan", "--limits-hash"})
        if (!options.value(name).empty())
            heading += std::string(" ") + name + " " + report::displayName(options.value(name));
    const std::string json = options.value("--json");
    if (!json.empty() && json == options.output())
        return command_line::refuseUsage(yieldProgram, "-o and --json name the same file");
    int status = writeResult(
        options.output(), options.operands, [&](std::FILE* out) { return report::writeYieldText(out, heading, batch); },
        [&](std::FILE* out) { return report::writeYieldPage(out, heading, batch); });
    const auto writeJson = [&](std::FILE* out) { return report::writeYieldJson(out, heading, batch); };
    if (!json.empty() && writeResult(json == "-" ? "-" : json, options.operands, writeJson, writeJson) != exitDone)
        status = exitNoRecord;
    return status;
}

// The batch's tests for limits-from, one a card, with a line written where it cannot be had.
bool batchTests(report::TestDatabase& store, const std::string& target, const Options& options,
                const report::BatchFilter& span, std::vector<report::StoredTest>& batch, int& status) {
    std::vector<std::string> cards = options.cards;
    std::string error;
    if (cards.empty() && !store.passedCards(span, cards, error)) {
        std::fprintf(stderr, "quelnix-report: cannot read the records in %s: %s\n",
                     report::shownDatabase(target).c_str(), error.c_str());
        status = exitStoreFailed;
        return false;
    }
    for (const std::string& card : cards) {
        std::vector<report::StoredTest> tests;
        if (!cardTests(store, target, card, tests, status)) return false;
        // The card's latest test in the span: its tests are oldest first.
        auto latest = tests.rend();
        for (auto test = tests.rbegin(); test != tests.rend() && latest == tests.rend(); ++test)
            if ((!span.since || test->testedUnix >= *span.since) && (!span.until || test->testedUnix <= *span.until))
                latest = test;
        if (latest == tests.rend() || (!options.cards.empty() && latest->verdict != "pass")) {
            std::fprintf(stderr, "quelnix-report: card %s's latest test is %s: limits are set from good cards only\n",
                         report::displayName(card).c_str(),
                         latest == tests.rend() ? "outside the span" : latest->verdict.c_str());
            status = exitNoRecord;
            return false;
        }
        batch.push_back(*latest);
    }
    return true;
}

int limitsFrom(int argc, char** argv) {
    Options options;
    if (const int status = parseArguments(limitsFromProgram, argc, argv, options); status) return status;
    if (options.operands.size() != 1) return command_line::refuseUsage(limitsFromProgram, "give one database");
    if (options.output().empty()) return command_line::refuseUsage(limitsFromProgram, "give the limits file: -o FILE");
    report::BatchFilter span;
    if (const int status = readSpan(limitsFromProgram, options, span); status) return status;
    if (!options.cards.empty() && (span.since || span.until))
        return command_line::refuseUsage(limitsFromProgram, "give cards or a span, not both");
    double sigmas = 6;
    if (!options.value("--sigmas").empty()) {
        char* end = nullptr;
        sigmas = std::strtod(options.value("--sigmas").c_str(), &end);
        if (*end != '\0' || !(sigmas > 0 && sigmas <= 100))
            return command_line::refuseUsage(limitsFromProgram, "--sigmas %s: not a number above 0 and up to 100",
                                             report::displayName(options.value("--sigmas")).c_str());
    }
    const std::string& target = options.operands[0];
    const std::unique_ptr<report::TestDatabase> store = openStore(target);
    if (!store) return exitStoreFailed;
    std::vector<report::StoredTest> batch;
    int status = exitDone;
    if (!batchTests(*store, target, options, span, batch, status)) return status;
    if (batch.size() < report::fewestCardsForLimits) {
        std::fprintf(stderr,
                     "quelnix-report: a batch of %zu card%s is too small to set a limit: it needs at least %zu good "
                     "cards\n",
                     batch.size(), batch.size() == 1 ? "" : "s", report::fewestCardsForLimits);
        return exitNoRecord;
    }
    std::string names;
    for (const report::StoredTest& test : batch) names += (names.empty() ? "" : ", ") + test.card;
    const std::string description = "the tests in " + report::shownDatabase(target) + " of cards " + names +
                                    (options.cards.empty() ? " (each one's latest test in the span passed)" : "");
    const std::string text = report::derivedLimitsFile(report::deriveLimits(batch, sigmas), description, batch.size(),
                                                       sigmas, static_cast<std::int64_t>(std::time(nullptr)));
    const auto write = [&](std::FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    };
    return writeResult(options.output() == "-" ? "" : options.output(), options.operands, write, write);
}

}  // namespace

bool isHistoryCommand(int argc, char** argv) {
    return argc >= 2 && (std::strcmp(argv[1], "history") == 0 || std::strcmp(argv[1], "compare") == 0 ||
                         std::strcmp(argv[1], "yield") == 0 || std::strcmp(argv[1], "limits-from") == 0);
}

int runHistoryCommand(int argc, char** argv) {
    struct Command {
        const char* name;
        const command_line::Program& program;
        int (*run)(int, char**);
    };
    static const Command commands[] = {{"history", historyProgram, history},
                                       {"compare", compareProgram, compare},
                                       {"yield", yieldProgram, yield},
                                       {"limits-from", limitsFromProgram, limitsFrom}};
    for (const Command& command : commands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        if (const int status = command_line::answerStandardArguments(argc - 1, argv + 1, command.program);
            status != command_line::goOn)
            return status;
        return command.run(argc - 1, argv + 1);
    }
    return command_line::refuseUsage(historyProgram, "unknown command %s", argv[1]);
}

}  // namespace report_commands
