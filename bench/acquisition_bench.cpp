// Runs the real program flow headless on the simulated card with the real clock (the monitor for
// a set time, then the scan) and measures its pace against the limit that the waits set.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/headless.hpp"
#include "messages/program_name.hpp"
#include "ports/bus.hpp"
#include "process/run_program.hpp"
#include "stats/stats.hpp"

#include "counting_bus.hpp"

namespace {

// Nanoseconds in a second: key times are given to the front-end in this unit, and the recorded
// read times are divided by 1e9 to get back to seconds.
constexpr std::int64_t second = 1'000'000'000;
constexpr double monitorLimit = 1000.0 / 3.0;  // samples per second: 3 ms of waits each
constexpr double passLimit = 3.003;            // seconds: 1001 samples
constexpr double scanLimit = 0.192;            // seconds: 48 channels of 4 ms of waits

// Holds nothing but doubles, because the child sends it to the parent through a pipe as raw bytes;
// a member that owns memory, such as a string or vector, would arrive as a dead pointer.
struct Figures {
    double monitorRate, passSeconds, passEndExtraMs, scanSeconds, cpuPerSecond, peakMiB;
};

// User plus system time of the whole process, all its threads included. The caller uses the
// difference of two readings.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Takes a copy, so the caller's order survives the sort. For an even count it gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Queues all the keys first, lets the program run to its end, then works every figure out from the
// read times that the counting bus noted. The bus counts in globals that nothing here resets, so
// this is good for one call per process.
Figures measureOneRun(double monitorSeconds, double scanSeconds) {
    console::HeadlessFrontend frontend(console::HeadlessFrontend::Clock::Real);
    frontend.typeAt(0, "\r");  // the prompt keeps the default base
    // With the defaults of 15 and 6 seconds, Enter is due at 15 s to leave the monitor and Escape
    // at 21 s to end the scan.
    const auto monitorEnd = static_cast<std::int64_t>(monitorSeconds * second);
    frontend.typeAt(monitorEnd, "\r");
    frontend.typeAt(monitorEnd + static_cast<std::int64_t>(scanSeconds * second), "\x1b");
    // Read directly around the run, so the sorting and arithmetic below are not charged to the
    // program.
    const double cpuBefore = cpuSeconds();
    process::runProgram(counting_bus::bus, frontend);
    const double cpuUsed = cpuSeconds() - cpuBefore;

    Figures figures{};
    // The number of reads before the first scan is also the index of the scan's first read in the
    // array of times.
    const auto monitorReads = static_cast<int>(counting_bus::monitorReads());
    const int firstScanRead = monitorReads;
    // The bus goes on counting after its array is full, so the count is cut to the 1048576 times
    // it can hold before it serves as an index.
    const int conversionReadCount =
        static_cast<int>(std::min<std::int64_t>(counting_bus::conversionReads, counting_bus::maxTimes));
    const std::int64_t* reads = counting_bus::conversionTimes;
    // Reads enclose one interval fewer than their number: 5001 reads spread over 15 s are 5000
    // cycles, or 333.3 a second.
    figures.monitorRate = (monitorReads - 1) * 1e9 / static_cast<double>(reads[monitorReads - 1] - reads[0]);
    std::vector<double> passes, cycles, passEndCycles;
    // A pass is timed from its first read to the first read of the next, so a pass that the key
    // cut short is left out. At 1001 samples a pass, 5000 reads give the starts 0, 1001, 2002 and
    // 3003.
    for (int start = 0; start + stats::HistNumSamples < monitorReads; start += stats::HistNumSamples) {
        passes.push_back(static_cast<double>(reads[start + stats::HistNumSamples] - reads[start]) / 1e9);
        // The cycle from the last read of a pass to the first of the next, which contains the work
        // done at the end of a pass.
        passEndCycles.push_back(
            static_cast<double>(reads[start + stats::HistNumSamples] - reads[start + stats::HistNumSamples - 1]));
    }
    for (int i = 1; i < monitorReads; ++i) cycles.push_back(static_cast<double>(reads[i] - reads[i - 1]));
    double passSum = 0;
    for (double pass : passes) passSum += pass;
    figures.passSeconds = passes.empty() ? 0 : passSum / static_cast<double>(passes.size());
    // Medians keep a single stalled cycle from setting the figure. The pass-ending cycles are in
    // both lists, but as one in 1001 they hardly move the median of all cycles.
    figures.passEndExtraMs = (median(passEndCycles) - median(cycles)) / 1e6;
    // Integer division drops the scan that was under way when the run ended.
    const int scans = (conversionReadCount - firstScanRead) / 48;
    // Timed from the start of the first scan to the start of the last whole one, hence one
    // interval fewer than scans: 31 scans give 30 intervals over 1440 reads. A single scan has no
    // interval and gives 0.
    figures.scanSeconds =
        scans < 2
            ? 0
            : static_cast<double>(reads[firstScanRead + (scans - 1) * 48] - reads[firstScanRead]) / 1e9 / (scans - 1);
    const double wallSeconds = static_cast<double>(reads[conversionReadCount - 1]) / 1e9;
    figures.cpuPerSecond = cpuUsed / wallSeconds;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    figures.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return figures;
}

// `pace` is the figure's pace against the limit's: rate / limit for a rate, limit / time for a time,
// so 1 is the limit and 0.98 the target for both.
enum class Pace { None, Rate, Time };

void printRow(const char* what, const std::vector<double>& values, Pace pace, double limit, const char* unit,
              int decimals) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Each `.*` takes its number of decimals from the argument in front of the value.
    std::printf("| %-34s | %10.*f | %10.*f | %10.*f | %-9s |", what, decimals, median(values), decimals, sorted.front(),
                decimals, sorted.back(), unit);
    if (pace == Pace::Rate) std::printf(" %6.4f |\n", median(values) / limit);
    if (pace == Pace::Time) std::printf(" %6.4f |\n", limit / median(values));
    if (pace == Pace::None) std::printf("        |\n");
}

}  // namespace

int main(int argc, char** argv) {
    messages::setProgramName("acquisition_bench");
    const double monitorSeconds = argc > 1 ? std::atof(argv[1]) : 15.0;
    const double scanSeconds = argc > 2 ? std::atof(argv[2]) : 6.0;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    std::vector<Figures> results;
    for (int run = 0; run < runs; ++run) {
        // Each run in a child of its own: fresh module state, and its own peak memory.
        int channel[2];
        if (pipe(channel) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            // A writable array, since mkdtemp replaces the X's in place. Only the child changes
            // directory, so the parent stays where it was for the next run.
            char directory[] = "/tmp/quelnix-acquisition-bench-XXXXXX";
            if (mkdtemp(directory) == nullptr || chdir(directory) != 0) _exit(1);
            const Figures figures = measureOneRun(monitorSeconds, scanSeconds);
            std::filesystem::remove_all(directory);
            // _exit leaves out the exit handlers and stdio buffers inherited from the parent.
            // Status 0 means that the whole struct went into the pipe.
            _exit(write(channel[1], &figures, sizeof figures) == sizeof figures ? 0 : 1);
        }
        // The parent must drop its own write end: otherwise a child that died without writing
        // would leave the read below waiting for ever instead of meeting end of file.
        close(channel[1]);
        Figures figures{};
        const bool received = read(channel[0], &figures, sizeof figures) == sizeof figures;
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // One failed run ends the benchmark without a table, so the medians cover either all the
        // runs asked for or nothing.
        if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "acquisition_bench: run %d failed\n", run + 1);
            return 1;
        }
        results.push_back(figures);
    }

    // Collects one member across all runs, chosen by a pointer to member, so that printRow can
    // sort each figure by itself.
    auto column = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& figures : results) values.push_back(figures.*field);
        return values;
    };
    std::printf("headless, simulated card, real clock: monitor %.0f s then scan %.0f s, %d runs\n\n", monitorSeconds,
                scanSeconds, runs);
    std::printf("| %-34s | %10s | %10s | %10s | %-9s | %6s |\n", "figure", "median", "min", "max", "unit", "pace");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str(), std::string(11, '-').c_str(),
                std::string(8, '-').c_str());
    printRow("monitor samples per second", column(&Figures::monitorRate), Pace::Rate, monitorLimit, "1/s", 1);
    printRow("mean time of a pass", column(&Figures::passSeconds), Pace::Time, passLimit, "s", 4);
    printRow("extra time of a pass-ending cycle", column(&Figures::passEndExtraMs), Pace::None, 0, "ms", 3);
    printRow("mean time of a scan", column(&Figures::scanSeconds), Pace::Time, scanLimit, "s", 4);
    printRow("CPU seconds per second of run", column(&Figures::cpuPerSecond), Pace::None, 0, "s/s", 4);
    printRow("peak resident memory", column(&Figures::peakMiB), Pace::None, 0, "MiB", 2);
    std::printf(
        "\npace: the figure against the limit that the waits set (333.3 samples/s, 3.003 s a pass,\n"
        "0.192 s a scan); 1 is the limit itself, the target is at least 0.98\n");
    return 0;
}
