// Times the histogram pass: a plain sample, and the pass-end work (extremes, gathering, the screen
// lines and the log row) as the monitor runs it, on a headless console with a real histogram log.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <vector>

#include "card/card.hpp"
#include "console/console.hpp"
#include "console/headless.hpp"
#include "logs/logs.hpp"
#include "stats/stats.hpp"

namespace {

// Feeds random codes to stats::histogram one pass at a time and times the last call of each pass
// apart from the calls before it. The console and both logs are opened before the loop, since the
// last call also draws and logs. Each pass adds one figure to each of two lists, which are
// summarised once the logs and console are closed. The clock is monotonic, so a change of the
// system time cannot distort an interval.
double secondsNow() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Takes its own copy to sort and needs at least one value. For an even count the median is the
// upper of the two middle values: index 1000 of 2000.
void printFigures(const char* what, std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    std::printf("%-36s median %8.3f us   min %8.3f us   max %8.3f us   (%zu runs)\n", what,
                microseconds[microseconds.size() / 2], microseconds.front(), microseconds.back(), microseconds.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 2000;
    char directory[] = "/tmp/quelnix-stats-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        std::perror("stats_bench: temporary directory");
        return 1;
    }

    console::HeadlessFrontend frontend;
    console::start(frontend);
    console::textmode(64);
    console::window(1, 1, 79, 50);
    card::SetGain(0);
    char histName[logs::filenameSize], ch48Name[logs::filenameSize];
    logs::CreateUniqueFilename("HIST", histName);
    logs::CreateUniqueFilename("CH48", ch48Name);
    logs::OpenLogs(histName, ch48Name);

    // A noisy channel: about 60 distinct codes per pass, so the code list is full.
    std::mt19937 generator(12345);
    std::normal_distribution<double> noise(2048.0, 12.0);
    std::vector<std::uint16_t> codes(stats::HistNumSamples);
    std::vector<double> passEnd, plainSample;
    for (int pass = 0; pass < passes; ++pass) {
        // Codes are drawn before the clock starts, so the generator's cost stays out of the
        // figures; the clamp keeps them in the 12-bit range before the cast drops the fraction.
        for (auto& code : codes) code = static_cast<std::uint16_t>(std::clamp(noise(generator), 0.0, 4095.0));
        const double start = secondsNow();
        // Stops one sample short, leaving the call that completes the pass to be timed alone.
        for (std::size_t i = 0; i + 1 < stats::HistNumSamples; ++i) stats::histogram(codes[i], 50, 5);
        const double middle = secondsNow();
        stats::histogram(codes.back(), 50, 5);
        const double end = secondsNow();
        // This is the mean over a pass, so the printed min and max are those of pass averages, not
        // of single calls.
        plainSample.push_back((middle - start) * 1e6 / (stats::HistNumSamples - 1));
        passEnd.push_back((end - middle) * 1e6);
    }
    logs::CloseLogs();
    console::finish();
    std::printf("histogram pass, %d passes of %u samples\n", passes, stats::HistNumSamples);
    printFigures("plain histogram() call", plainSample);
    printFigures("pass-end call (screen + log row)", passEnd);
    std::error_code sizeError;
    // The error_code overload does not throw on a missing log, so the directory is still removed
    // before the failure is reported.
    const auto logSize = std::filesystem::file_size(std::filesystem::path(directory) / histName, sizeError);
    std::filesystem::remove_all(directory);
    if (sizeError) {
        std::fprintf(stderr, "stats_bench: no histogram log was written: %s\n", sizeError.message().c_str());
        return 1;
    }
    std::printf("histogram log: %ju bytes\n", static_cast<std::uintmax_t>(logSize));
    return 0;
}
