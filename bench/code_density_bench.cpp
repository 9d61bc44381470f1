// The code-density test's rates over many seeded reports of the converter model: how often a good
// card's report says "fault" (with its 95% interval), on the mixed inputs an operator feeds and on
// the cases that once made good cards fault, and how often each bad card is found, passes or is not
// judged; and the same for the inputs the report's remedies recommend, followed at the bench's
// measured pace, and for steady passes twice as noisy as a good card's against a noise limit. Every
// input comes from a generator as a real bench's does (support/converter_model.hpp).
// Usage: code_density_bench [good-card reports (3000)] [seeds per case (100)] [threads (4)] [remedies]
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
#include "analyse/code_density.hpp"
#include "analyse/decision.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "support/converter_model.hpp"
#include "support/converter_verdicts.hpp"

namespace {

using namespace converter_model;

// The bench's generator: its 2nd and 3rd harmonics each at -60 to -70 dBc, at random phases, and
// its frequency up to 100 ppm off its dial. No bench has a purer one.
const Generator benchGenerator{60};

struct Feed {
    Converter converter;
    Input input;
    unsigned passes;
};

// The log of one channel's passes, on channel `channel`.
report::HistLog logOf(const Feed& feed, unsigned seed, unsigned channel) {
    report::HistLog log =
        generatePasses(feed.converter, feed.input, feed.passes, seed, amplitudeOf(feed.input), benchGenerator);
    for (report::Pass& pass : log.passes) pass.channel = channel;
    return log;
}

// The 95% interval of a rate of `k` in `n` (Clopper and Pearson, by bisection on the binomial tails).
double binomialTail(unsigned k, unsigned n, double p, bool upper) {
    // P(X >= k) when upper, else P(X <= k); each term in logarithms, since (1 - p)^n underflows
    // for thousands of reports.
    double total = 0;
    for (unsigned i = upper ? k : 0; i <= (upper ? n : k); ++i)
        total += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) + i * std::log(p) +
                          (n - i) * std::log1p(-p));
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

unsigned threadCount = 4;

// Runs `job(i)` for i below `count` on threadCount threads.
void parallel(unsigned count, const std::function<void(unsigned)>& job) {
    std::atomic<unsigned> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threadCount; ++t)
        workers.emplace_back([&] {
            for (unsigned i = next++; i < count; i = next++) job(i);
        });
    for (std::thread& worker : workers) worker.join();
}

std::string feedText(const Feed& feed) {
    return feed.converter.name + ", " + nameOf(feed.input) + ", " + std::to_string(feed.passes) + " passes";
}

// A good card's report of mixed kinds, from its seed: one to three channels, each a good converter
// (ideal, or widths spread 0.1 LSB rms), an input an operator feeds, and 30 to 2000 passes in all.
std::vector<report::Log> goodCardReport(unsigned seed, std::string& feeds) {
    static const Input inputs[] = {Input::slowSine,       Input::fastSine,    Input::ramp,
                                   Input::overdrivenRamp, Input::clippedSine, Input::freeSine,
                                   Input::sawtooth,       Input::shortSine,   Input::carryTriangle};
    constexpr unsigned inputCount = sizeof inputs / sizeof inputs[0];
    static const unsigned passCounts[] = {30, 100, 300, 1000, 2000};
    std::mt19937 random(seed);
    const auto choose = [&] { return static_cast<unsigned>(random()); };
    const unsigned channels = 1 + choose() % 3;
    const unsigned passes = passCounts[choose() % 5];
    report::HistLog all;
    all.file = "model";
    for (unsigned c = 0; c < channels; ++c) {
        Feed feed{choose() % 2 ? ideal() : spread(0.1), inputs[choose() % inputCount],
                  std::max(20u, passes / channels)};
        const report::HistLog log = logOf(feed, seed * 3 + c, c);
        feeds += "CH0" + std::to_string(c) + " " + feedText(feed) + "; ";
        all.passes.insert(all.passes.end(), log.passes.begin(), log.passes.end());
    }
    return {all};
}

// A rate with its 95% interval.
std::string rateText(unsigned k, unsigned n) {
    const auto [low, high] = interval(k, n);
    char text[96];
    std::snprintf(text, sizeof text, "%u of %u (%.2g, 95%% %.2g to %.2g)", k, n, static_cast<double>(k) / n, low, high);
    return text;
}

// The cases where a good card was found to fault: each as many reports as the bad cards' seeds.
void goodCases(unsigned seeds) {
    const std::vector<Feed> cases{
        {ideal(), Input::slowSine, 100},          {ideal(), Input::slowSine, 500},  {ideal(), Input::clippedSine, 500},
        {ideal(), Input::freeSine, 500},          {ideal(), Input::freeSine, 2000}, {ideal(), Input::shortSine, 500},
        {spread(0.1), Input::carryTriangle, 100}, {ideal(), Input::ramp, 300},      {ideal(), Input::fillingSine, 1000},
    };
    for (const Feed& feed : cases) {
        std::atomic<unsigned> said[3] = {0, 0, 0};
        parallel(seeds, [&](unsigned seed) {
            const std::vector<report::Log> logs{logOf(feed, seed + 1, 5)};
            report::Analysis analysis;
            report::analyse(logs, analysis);
            ++said[static_cast<int>(converter_verdicts::verdictOf(logs, analysis))];
        });
        std::printf("good %-58s fault %s, pass %u, not judged %u\n", feedText(feed).c_str(),
                    rateText(said[1], seeds).c_str(), said[0].load(), said[2].load());
        std::fflush(stdout);
    }
}

// The bad cards: how often each is found, with its interval, passes or is not judged.
void badCards(unsigned seeds) {
    std::vector<Feed> bad;
    for (const Input input : {Input::slowSine, Input::freeSine, Input::sawtooth, Input::ramp})
        for (const unsigned count : {100u, 1000u}) {
            for (const Converter& converter : {stuck(0, 0), stuck(0, 1), stuck(5, 1), stuck(5, 0), stuck(11, 1),
                                               stuck(11, 0), folded(), bowed(3), faulty()})
                bad.push_back({converter, input, count});
        }
    for (const unsigned count : {30u, 100u, 200u, 1000u, 2000u}) bad.push_back({faulty(), Input::slowSine, count});
    for (const unsigned count : {5u, 10u}) bad.push_back({doubleAtCarry(2048), Input::carryTriangle, count});
    for (const Input input : {Input::lockedSine, Input::lockedSawtooth, Input::rampAndSine})
        for (const unsigned count : {100u, 500u}) bad.push_back({stuck(0, 0), input, count});
    for (const Feed& feed : bad) {
        std::atomic<unsigned> said[3] = {0, 0, 0};
        std::atomic<unsigned> missingFound{0}, doubleFound{0};
        parallel(seeds, [&](unsigned seed) {
            const std::vector<report::Log> logs{logOf(feed, seed + 1, 5)};
            report::Analysis analysis;
            report::analyse(logs, analysis);
            ++said[static_cast<int>(converter_verdicts::verdictOf(logs, analysis))];
            if (!analysis.passes.densities.empty() && feed.converter.faultyWidths) {
                const report::CodeDensity& density = analysis.passes.densities.front();
                if (std::binary_search(density.missing.begin(), density.missing.end(), missingCode)) ++missingFound;
                if (density.tested && doubleCode >= density.firstCode && doubleCode <= density.lastCode() &&
                    report::judgeUpperLimit(density.dnl[doubleCode - density.firstCode], density.dnlBound,
                                            report::defaultDnlTolerance) == report::Conformity::beyond)
                    ++doubleFound;
            }
        });
        std::printf("bad  %-58s fault %s, pass %u, not judged %u", feedText(feed).c_str(),
                    rateText(said[1], seeds).c_str(), said[0].load(), said[2].load());
        if (feed.converter.faultyWidths)
            std::printf("; code 1500 missing found %u, code 1800 (DNL +1) found %u", missingFound.load(),
                        doubleFound.load());
        std::printf("\n");
        std::fflush(stdout);
    }
}

// The recommended inputs: each report a bench's first feed that the report cannot decide (0.75
// of a 4 s sine's period a pass, a 1 s sine its generator bends, passes locked to the samples),
// then the remedy its line names, followed on the same bench at the pace a run record measures
// (a sine of the period and amplitude named, for the passes named): how often a good card's
// report then says fault, and how often it is decided.
const Input firstFeeds[] = {Input::slowSine, Input::freeSine, Input::lockedSine};
const unsigned firstPasses[] = {200, 300, 100};

struct Followed {
    report::Outcome said = report::Outcome::notJudged;
    bool remedied = false;  // the first feed left a remedy to follow
};
Followed followRemedy(const Converter& converter, unsigned seed) {
    std::mt19937_64 random(seed * 977 + 13);
    const BenchClock bench = realClock(random);
    const report::SamplePace pace{bench.samplePeriod * 1e3 - 2e-4, bench.samplePeriod * 1e3 + 2e-4, true};
    const auto verdictOf = [&](const report::HistLog& log, report::CodeDensity* density) {
        const std::vector<report::Log> logs{log};
        report::Analysis analysis;
        analysis.passes =
            report::analysePasses(logs, report::rateOfEach(report::reportFalseFaultRate, 2), report::Limits{}, pace);
        if (density && !analysis.passes.densities.empty()) *density = analysis.passes.densities.front();
        return report::judge(logs, analysis, report::Limits{}).outcome;
    };
    const unsigned feed = seed % 3;
    report::CodeDensity first;
    verdictOf(generatePasses(converter, firstFeeds[feed], firstPasses[feed], seed, amplitudeOf(firstFeeds[feed]),
                             benchGenerator, 0, &bench),
              &first);
    Followed followed;
    if (!first.remedy.needed || !first.remedy.possible || !first.remedy.newInput) return followed;
    followed.remedied = true;
    followed.said =
        verdictOf(generatePasses(converter, Input::chosenSine, first.remedy.passes, seed + 1000, first.remedy.amplitude,
                                 benchGenerator, first.remedy.periodMs * 1e-3, &bench, first.remedy.centre),
                  nullptr);
    return followed;
}

void recommendedInputs(unsigned goodReports, unsigned seeds) {
    std::atomic<unsigned> said[3] = {0, 0, 0}, remedied{0};
    parallel(goodReports, [&](unsigned i) {
        const Followed followed = followRemedy(i % 2 ? ideal() : spread(0.1), i + 1);
        if (!followed.remedied) return;
        ++remedied;
        ++said[static_cast<int>(followed.said)];
    });
    std::printf("good cards, recommended inputs (%u of %u reports left a remedy): fault %s, pass %s, not judged %u\n",
                remedied.load(), goodReports, rateText(said[1], remedied).c_str(), rateText(said[0], remedied).c_str(),
                said[2].load());
    std::fflush(stdout);
    for (const Converter& converter :
         {stuck(11, 0), stuck(11, 1), stuck(0, 0), missingAt(2040), doubleAtCarry(2030), folded()}) {
        std::atomic<unsigned> bad[3] = {0, 0, 0}, followedCount{0};
        parallel(seeds, [&](unsigned seed) {
            const Followed followed = followRemedy(converter, seed + 1);
            if (!followed.remedied) return;
            ++followedCount;
            ++bad[static_cast<int>(followed.said)];
        });
        std::printf("bad  %-58s fault %s, pass %u, not judged %u\n", (converter.name + ", the remedy followed").c_str(),
                    rateText(bad[1], followedCount).c_str(), bad[0].load(), bad[2].load());
        std::fflush(stdout);
    }
}

// Steady passes of one channel at levels from 1000 to 3000 with Gaussian noise, against a noise
// limit of 0.9 codes: a good card of 0.6 codes rms and one twice as noisy.
void doubledNoise(unsigned seeds) {
    report::Limits limits;
    limits.file = "noise.toml";
    limits.ranges[0].maxNoiseCodes = 0.9;
    for (const double noise : {0.6, 1.2}) {
        std::atomic<unsigned> said[3] = {0, 0, 0};
        parallel(seeds, [&](unsigned seed) {
            std::mt19937_64 random(seed + 5);
            std::uniform_real_distribution<double> level(1000, 3000);
            std::normal_distribution<double> noiseOf(0, noise);
            const std::vector<double> levels = transitionLevels(ideal());
            report::HistLog log;
            std::vector<unsigned> counts(codeCount);
            for (unsigned p = 0; p < 5; ++p) {
                std::fill(counts.begin(), counts.end(), 0);
                const double at = level(random);
                for (unsigned s = 0; s < samplesPerPass; ++s) ++counts[quantise(levels, ideal(), at + noiseOf(random))];
                log.passes.push_back(passOf(counts, p + 2));
            }
            const std::vector<report::Log> logs{log};
            report::Analysis analysis;
            report::analyse(logs, analysis, limits);
            ++said[static_cast<int>(report::judge(logs, analysis, limits).outcome)];
        });
        std::printf("%s 5 steady passes of %.1f codes rms, noise limit 0.9 codes%*s fault %s, pass %u, not judged %u\n",
                    noise < 1 ? "good" : "bad ", noise, 19, "", rateText(said[1], seeds).c_str(), said[0].load(),
                    said[2].load());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned goodReports = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3000;
    const unsigned badSeeds = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 100;
    if (argc > 3) threadCount = static_cast<unsigned>(std::max(1, std::atoi(argv[3])));
    // "remedies": the recommended inputs alone, a few minutes instead of the whole run's quarter hour.
    if (argc > 4 && std::string(argv[4]) == "remedies") {
        recommendedInputs(goodReports, badSeeds);
        return 0;
    }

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
    std::printf("good cards, mixed: fault %s, pass %u; design %.0e for the code-density tests\n",
                rateText(faults, goodReports).c_str(), passes.load(), report::reportFalseFaultRate / 2);
    recommendedInputs(goodReports, badSeeds);
    doubledNoise(badSeeds);
    goodCases(badSeeds);
    badCards(badSeeds);
    return 0;
}
