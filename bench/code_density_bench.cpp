// The code-density test's rates over many seeded reports of the converter model: how often a good
// card's report says "fault" (with its 95% interval), and how often each bad card is found, passes
// or is not judged. Usage: code_density_bench [good-card reports (3000)] [seeds per bad card (100)]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "analyse/analysis.hpp"
#include "analyse/decision.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "support/converter_model.hpp"

namespace {

using namespace converter_model;

struct Feed {
    Converter converter;
    Input input;
    unsigned passes;
    Generator generator;
};

// The log of one channel's passes, on channel `channel`.
report::HistLog logOf(const Feed& feed, unsigned seed, unsigned channel) {
    report::HistLog log =
        generatePasses(feed.converter, feed.input, feed.passes, seed, amplitudeOf(feed.input), feed.generator);
    for (report::Pass& pass : log.passes) pass.channel = channel;
    return log;
}

// The verdict on the code densities alone: fault on any fault line of a density, not judged on any
// line of a density not judged, otherwise pass. (The report's own verdict weighs them with the rest.)
report::Outcome densityVerdict(const report::Verdict& verdict) {
    const auto ofDensity = [](report::CheckResult outcome) {
        return [outcome](const report::Check& line) {
            return line.place.kind == report::Place::Kind::density && line.outcome == outcome;
        };
    };
    const std::vector<report::Check>& checks = verdict.checks;
    if (std::any_of(checks.begin(), checks.end(), ofDensity(report::CheckResult::fault))) return report::Outcome::fault;
    if (std::any_of(checks.begin(), checks.end(), ofDensity(report::CheckResult::notJudged)))
        return report::Outcome::notJudged;
    return report::Outcome::pass;
}

// The 95% interval of a rate of `k` in `n` (Clopper and Pearson, by bisection on the binomial tails).
double binomialTail(unsigned k, unsigned n, double p, bool upper) {
    // P(X >= k) when upper, else P(X <= k).
    double total = 0, term = std::pow(1 - p, n);
    for (unsigned i = 0; i <= n; ++i) {
        if (upper ? i >= k : i <= k) total += term;
        term *= p / (1 - p) * static_cast<double>(n - i) / (i + 1);
    }
    return total;
}
std::pair<double, double> interval(unsigned k, unsigned n) {
    const auto solve = [&](bool upper) {
        double low = 0, high = 1;
        for (int i = 0; i < 60; ++i) {
            const double middle = (low + high) / 2;
            const double tail = binomialTail(k, n, middle, upper);
            // The lower limit: P(X >= k) = 2.5%; the upper: P(X <= k) = 2.5%.
            if (upper ? tail < 0.025 : tail > 0.025)
                low = middle;
            else
                high = middle;
        }
        return (low + high) / 2;
    };
    return {k == 0 ? 0 : solve(true), k == n ? 1 : solve(false)};
}

// Runs `job(i)` for i below `count` on every core.
void parallel(unsigned count, const std::function<void(unsigned)>& job) {
    std::atomic<unsigned> next{0};
    std::vector<std::thread> workers;
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (unsigned i = next++; i < count; i = next++) job(i);
        });
    for (std::thread& worker : workers) worker.join();
}

// A good card's report of mixed kinds, from its seed: one to three channels, each a good converter
// (ideal, or widths spread 0.1 LSB rms), an input an operator feeds, a generator at -70 dB or pure,
// and 20 to 2000 passes in all.
std::vector<report::Log> goodCardReport(unsigned seed, std::string& feeds) {
    static const Input inputs[] = {Input::slowSine,    Input::fastSine, Input::ramp,    Input::overdrivenRamp,
                                   Input::clippedSine, Input::freeSine, Input::sawtooth};
    static const unsigned passCounts[] = {30, 100, 300, 1000, 2000};
    std::mt19937 random(seed);
    const auto choose = [&] { return static_cast<unsigned>(random()); };
    const unsigned channels = 1 + choose() % 3;
    const unsigned passes = passCounts[choose() % 5];
    report::HistLog all;
    all.file = "model";
    for (unsigned c = 0; c < channels; ++c) {
        Feed feed{choose() % 2 ? ideal() : spread(0.1), inputs[choose() % 7], std::max(20u, passes / channels),
                  Generator{choose() % 2 ? 70.0 : 0.0}};
        if (feed.input == Input::clippedSine || feed.input == Input::overdrivenRamp) feed.generator = {};
        const report::HistLog log = logOf(feed, seed * 3 + c, c);
        feeds += "CH0" + std::to_string(c) + " " + feed.converter.name + ", " + nameOf(feed.input) + ", " +
                 std::to_string(feed.passes) + " passes" + (feed.generator.secondHarmonicDb ? " at -70 dB; " : "; ");
        all.passes.insert(all.passes.end(), log.passes.begin(), log.passes.end());
    }
    return {all};
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned goodReports = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3000;
    const unsigned badSeeds = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 100;

    std::atomic<unsigned> faults{0}, passes{0};
    parallel(goodReports, [&](unsigned i) {
        std::string feeds;
        const std::vector<report::Log> logs = goodCardReport(i + 1, feeds);
        report::Analysis analysis;
        report::analyse(logs, analysis);
        const report::Verdict verdict = report::judge(logs, analysis, report::Limits{});
        if (verdict.outcome == report::Outcome::fault) {
            ++faults;
            for (const report::Check& line : verdict.faults())
                std::printf("  good card %u (%s): %s\n", i + 1, feeds.c_str(), line.text().c_str());
        }
        if (verdict.outcome == report::Outcome::pass) ++passes;
    });
    const auto [low, high] = interval(faults, goodReports);
    std::printf(
        "good cards: %u reports, %u fault (rate %.2g, 95%% interval %.2g to %.2g), %u pass; design %.0e "
        "for the code-density tests\n",
        goodReports, faults.load(), static_cast<double>(faults) / goodReports, low, high, passes.load(),
        report::reportFalseFaultRate / 2);

    std::vector<Feed> bad;
    for (const Input input : {Input::slowSine, Input::freeSine, Input::sawtooth}) {
        for (const unsigned count : {100u, 1000u}) {
            for (const Converter& converter :
                 {stuck(0, 0), stuck(0, 1), stuck(5, 1), stuck(5, 0), stuck(11, 1), stuck(11, 0), bowed(3), faulty()})
                bad.push_back({converter, input, count, {}});
            bad.push_back({ideal(), input, count, Generator{60}});
        }
    }
    for (const unsigned count : {30u, 50u, 70u, 100u, 130u, 200u, 1000u, 2000u})
        bad.push_back({faulty(), Input::slowSine, count, {}});
    for (const Input input : {Input::lockedSine, Input::lockedSawtooth, Input::rampAndSine})
        for (const unsigned count : {100u, 500u}) {
            bad.push_back({ideal(), input, count, {}});
            bad.push_back({stuck(0, 0), input, count, {}});
        }
    for (const Feed& feed : bad) {
        std::atomic<unsigned> said[3] = {0, 0, 0};
        std::atomic<unsigned> missingFound{0}, doubleFound{0};
        parallel(badSeeds, [&](unsigned seed) {
            const std::vector<report::Log> logs{logOf(feed, seed + 1, 5)};
            report::Analysis analysis;
            report::analyse(logs, analysis);
            ++said[static_cast<int>(densityVerdict(report::judge(logs, analysis, report::Limits{})))];
            if (!analysis.passes.densities.empty() && feed.converter.faultyWidths) {
                const report::CodeDensity& density = analysis.passes.densities.front();
                if (std::binary_search(density.missing.begin(), density.missing.end(), missingCode)) ++missingFound;
                if (density.tested && doubleCode >= density.firstCode && doubleCode <= density.lastCode() &&
                    report::judgeUpperLimit(density.dnl[doubleCode - density.firstCode], density.dnlBound,
                                            report::defaultDnlTolerance) == report::Conformity::beyond)
                    ++doubleFound;
            }
        });
        std::printf("%-20s %-22s %-12s %5u passes: fault %3u, pass %3u, not judged %3u of %u",
                    feed.converter.name.c_str(), nameOf(feed.input), feed.generator.secondHarmonicDb ? "-60 dB H2" : "",
                    feed.passes, said[1].load(), said[0].load(), said[2].load(), badSeeds);
        if (feed.converter.faultyWidths)
            std::printf("; code 1500 missing found %u, code 1800 (DNL +1) found %u", missingFound.load(),
                        doubleFound.load());
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
