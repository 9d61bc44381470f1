// quelnix-report's records at a lab's scale: a database of 10,000 tests (1,000 cards, ten tests
// each, every test with 96 figures and 100 checks, one in ten of them at fault), kept through the
// store as --record keeps a test, one transaction each; then `quelnix-report yield` over all of
// it and `quelnix-report history` of one card, each run a child process, with the median wall
// time and the child's peak RSS. A yield over the same cards tested once each shows whether its
// memory grows with the number of tests. The databases are kept and reused when they hold the
// tests already; on a server, the second database (its name with "_once") must exist.
//
//   records_bench [--tests N] [--runs N] FILE.sqlite|postgresql://...
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/text.hpp"
#include "store/test_database.hpp"

namespace {

const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "records_bench: %s\n", what.c_str());
    std::exit(1);
}

// One made-up test of card `card`: noise and levels on 48 channels, 100 checks of a noise and a
// drift limit with their figures, every tenth test's first check at fault.
report::TestToStore madeUpTest(std::size_t card, std::size_t nth, std::mt19937& random) {
    std::normal_distribution<double> noise(1.0, 0.1), drift(0.0, 0.5);
    report::TestToStore rows;
    report::StoredTest& test = rows.test;
    test.card = report::format("C%04zu", card);
    test.key = report::format("%064zu", card * 100 + nth);
    test.testedUnix = 1767225600 + static_cast<std::int64_t>(nth * 86400 + card * 60);
    test.testedAt = std::to_string(test.testedUnix);
    const bool faulty = (card + nth) % 10 == 0;
    test.verdict = faulty ? "fault" : "pass";
    test.checksJudged = 100;
    rows.reportedAt = test.testedAt, rows.programVersion = "bench", rows.recordJson = "{}";
    rows.limitsSha256 = std::string(64, 'a'), rows.station = "jig " + std::to_string(card % 4);
    for (int channel = 0; channel < 48; ++channel) {
        test.figures.push_back({report::FigureName::noise, channel,
                                "\xC2\xB1"
                                "5V",
                                noise(random), 0.03, "codes"});
        test.figures.push_back({report::FigureName::level, channel,
                                "\xC2\xB1"
                                "5V",
                                2000 + drift(random), 0.03, "codes"});
    }
    rows.logRows.push_back({"HIST0000.LOG", "histogram", test.testedAt, std::string(64, 'b'), 1000});
    for (int check = 0; check < 100; ++check) {
        const bool isNoise = check < 50;
        const double figure = isNoise ? noise(random) : drift(random);
        rows.checks.push_back({report::format("check%d", check), isNoise ? "noise limit" : "drift limit",
                               faulty && check == 0 ? "fault" : "within", std::nullopt, std::to_string(check % 48),
                               "\xC2\xB1"
                               "5V",
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, report::format("%.17g", figure),
                               isNoise ? "1.5" : "2", "codes", "where", "what"});
    }
    return rows;
}

// `cards` cards with `tests` tests among them, one test of each card before any card's second.
void fillDatabase(const std::string& target, std::size_t cards, std::size_t tests) {
    std::string error;
    const auto store = report::TestDatabase::open(target, error);
    if (!store) fail(target + ": " + error);
    std::vector<report::StoredTest> last;
    if (!store->cardTests(report::format("C%04zu", cards - 1), last, error)) fail(target + ": " + error);
    if (last.size() == tests / cards) return;  // made before
    std::mt19937 random(7);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t nth = 0; nth < tests / cards; ++nth)
        for (std::size_t card = 0; card < cards; ++card) {
            bool sameLogs = false;
            if (!store->store(madeUpTest(card, nth, random), sameLogs, error)) fail(target + ": " + error);
        }
    std::printf("%s: %zu tests kept in %.1f s\n", target.c_str(), tests,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

struct Run {
    double seconds;
    long peakKib;
};

Run runReport(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(reportProgram.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("quelnix-report " + arguments[0] + " failed");
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

void measure(const char* name, const std::vector<std::string>& arguments, int runs) {
    std::vector<double> seconds;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        const Run each = runReport(arguments);
        seconds.push_back(each.seconds);
        peak = std::max(peak, each.peakKib);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("  %-28s median %7.3f s  peak RSS %6.1f MiB\n", name, seconds[seconds.size() / 2],
                static_cast<double>(peak) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t tests = 10000;
    int runs = 5;
    std::string target;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--tests" && i + 1 < argc)
            tests = std::strtoul(argv[++i], nullptr, 10);
        else if (argument == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            target = argument;
    }
    if (target.empty() || tests < 100 || runs < 1) fail("usage: records_bench [--tests N] [--runs N] DB");
    const bool server = target.starts_with("postgresql://") || target.starts_with("postgres://");
    // The same cards tested once each, in a second database beside it: the yield's memory against
    // the number of tests, the cards the same.
    const std::size_t cards = tests / 10;
    const std::string small = server
                                  ? target.substr(0, target.find('?')) + "_once" +
                                        (target.find('?') == std::string::npos ? "" : target.substr(target.find('?')))
                                  : target + ".once";
    fillDatabase(target, cards, tests);
    fillDatabase(small, cards, cards);
    std::printf("%s, %zu tests, %d runs:\n", target.c_str(), tests, runs);
    measure("yield, all tests", {"yield", target}, runs);
    measure("yield, each card once", {"yield", small}, runs);
    measure("yield of one station", {"yield", target, "--station", "jig 1"}, runs);
    measure("history of one card", {"history", target, "--card", "C0001"}, runs);
    return 0;
}
