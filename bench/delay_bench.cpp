// How long delay(1) really waits and what it costs in CPU, on each path the program can take:
// the bare sleep, the headless real clock and the terminal front-end (quiet, and drawing).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "console/console.hpp"
#include "console/headless.hpp"
#include "console/real_clock.hpp"
#include "console/terminal.hpp"

namespace {

constexpr int calls = 1000;
constexpr std::int64_t oneMillisecond = 1'000'000;
constexpr double medianTarget = 1.01;       // ms
// A tenth of the 1 ms that each call waits.
constexpr double cpuPerCallTarget = 100.0;  // us: more would be busy-waiting

struct Result {
    const char* path;
    bool measured = false;
    double median = 0, p99 = 0, max = 0;  // ms
    double cpuPerCall = 0;                // us
};

// In nanoseconds, for the whole process, so the work of any thread a front-end runs is counted as
// well.
std::int64_t cpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto nanoseconds = [](const timeval& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(time.tv_usec) * 1000;
    };
    return nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
}

// Times `calls` runs of the wait, each from just before it to just after it.
Result measure(const char* path, const std::function<void(int call)>& wait) {
    // Sized before the first CPU reading, so the loop allocates nothing for its results.
    std::vector<std::int64_t> waits(calls);
    const std::int64_t cpuBefore = cpuTime();
    for (int call = 0; call < calls; ++call) {
        const std::int64_t before = console::real_clock::now();
        wait(call);
        waits[static_cast<std::size_t>(call)] = console::real_clock::now() - before;
    }
    // CPU time is taken once over the whole loop and averaged: 20 ms for 1000 calls is 20 us each.
    // It includes the clock readings and whatever the callback draws.
    const std::int64_t cpu = cpuTime() - cpuBefore;
    std::sort(waits.begin(), waits.end());
    Result result{path, true};
    result.median = static_cast<double>(waits[calls / 2]) / 1e6;
    // Index 990 of the 1000 sorted waits, so nine longer ones lie above it.
    result.p99 = static_cast<double>(waits[calls * 99 / 100]) / 1e6;
    result.max = static_cast<double>(waits.back()) / 1e6;
    result.cpuPerCall = static_cast<double>(cpu) / calls / 1e3;
    return result;
}

Result measureDelayThrough(const char* path, console::Frontend& frontend, bool changeScreen) {
    console::start(frontend);
    if (changeScreen) console::textmode(64);
    // Like the monitor's raw bytes: a few cells change before every wait, so frames are due all along.
    const Result result = measure(path, [changeScreen](int call) {
        // Drawn inside the timed call, so its cost counts towards the wait. The low byte differs
        // from one call to the next, which keeps the text changing: call 300 prints +0=2C, +1=01.
        if (changeScreen) {
            console::gotoxy(30, 40);
            console::cprintf("+0=%02X, +1=%02X  ", call & 0xFF, (call >> 8) & 0xFF);
        }
        console::delay(1);
    });
    // Closes this path before the next one starts; the same terminal front-end is started twice in
    // a row.
    console::finish();
    return result;
}

}  // namespace

int main() {
    // Must precede all measurements: Linux may wake a sleeper late by the thread's timer slack,
    // normally 50 us, which is large against a target only 10 us above the millisecond.
    console::real_clock::lowerTimerSlack();
    std::vector<Result> results;
    // The baseline: what the other paths take beyond this is the cost of the console and its
    // front-end.
    results.push_back(measure("sleepUntil(now + 1 ms)", [](int) {
        console::real_clock::sleepUntil(console::real_clock::now() + oneMillisecond);
    }));
    console::HeadlessFrontend headless(console::HeadlessFrontend::Clock::Real);
    results.push_back(measureDelayThrough("delay(1), headless real clock", headless, false));

    // Both ends must be a terminal, as the front-end reads keys from one and draws on the other.
    const bool inTerminal = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
    if (inTerminal) {
        console::TerminalFrontend terminal;
        results.push_back(measureDelayThrough("delay(1), terminal, quiet screen", terminal, false));
        results.push_back(measureDelayThrough("delay(1), terminal, screen changing", terminal, true));
    }

    std::printf("%d calls each; wait from before the call to after it\n", calls);
    std::printf("%-36s %9s %9s %9s %10s\n", "path", "median", "p99", "max", "CPU/call");
    bool withinTargets = true;
    for (const Result& result : results) {
        std::printf("%-36s %6.3f ms %6.3f ms %6.3f ms %7.1f us\n", result.path, result.median, result.p99, result.max,
                    result.cpuPerCall);
        // One path over either target fails the whole run. The p99 and the maximum are only shown,
        // and terminal paths that were not measured do not count against it.
        withinTargets = withinTargets && result.median <= medianTarget && result.cpuPerCall <= cpuPerCallTarget;
    }
    if (!inTerminal) std::printf("terminal paths not measured: run this in a terminal (standard input and output)\n");
    std::printf("targets: median <= %.2f ms, CPU <= %.0f us per call: %s\n", medianTarget, cpuPerCallTarget,
                withinTargets ? "met" : "MISSED");
    return withinTargets ? 0 : 1;
}
