// How long one histogram row takes to format and write, the work the monitor waits for after a pass.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "card/card.hpp"
#include "console/console.hpp"
#include "console/headless.hpp"
#include "logs/logs.hpp"
#include "ports/bus.hpp"
#include "stats/stats.hpp"

namespace {

constexpr int timedRows = 5000;
// Untimed calls that let caches, and the file being written, settle first.
constexpr int warmUpRows = 200;
constexpr double targetMicroseconds = 200.0;

struct Figures {
    double median, p99, min, max;
};

// Runs the work 5200 times and keeps the last 5000 durations, so every call also adds its line to
// the log. After sorting, the median is entry 2500 and the p99 entry 4950.
template <typename Work>
Figures timeEach(Work work) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < warmUpRows; ++i) work();
    std::vector<double> microseconds(timedRows);
    for (double& spent : microseconds) {
        const auto start = Clock::now();
        work();
        spent = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    std::sort(microseconds.begin(), microseconds.end());
    return {microseconds[timedRows / 2], microseconds[timedRows * 99 / 100], microseconds.front(), microseconds.back()};
}

void print(const char* what, std::uintmax_t lineBytes, const Figures& figures) {
    std::printf("%-24s %6ju bytes: median %6.1f us  p99 %6.1f us  min %6.1f us  max %7.1f us\n", what, lineBytes,
                figures.median, figures.p99, figures.min, figures.max);
}

// What one call adds to the file.
template <typename Work>
std::uintmax_t lineBytes(const char* filename, Work work) {
    // Compares the file's size on disk before and after, so it relies on the work having handed
    // its bytes to the system when it returns; a line still held in a buffer would count as 0.
    const std::uintmax_t before = std::filesystem::file_size(filename);
    work();
    return std::filesystem::file_size(filename) - before;
}

// A pass as a quiet input gives it: the 1000 samples of a pass (less the one that would end it)
// spread over a few dozen codes around mid-scale, every count a few digits long.
void fillPassCounts() {
    // A fixed seed gives the same counts, and so the same row length, on every run, which keeps
    // timings comparable. The unsigned arithmetic wraps around by design.
    std::uint32_t noise = 12345;
    for (int i = 0; i < stats::HistNumSamples - 1; ++i) {
        noise = noise * 1103515245u + 12345u;
        // The sum of two values from 0 to 16, less 16, lies between -16 and 16 and falls most
        // often near 0. The codes therefore run from 2032 to 2064: draws of 8 and 8 give 2048,
        // draws of 16 and 16 give 2064.
        const int offset = static_cast<int>((noise >> 16) % 17) + static_cast<int>((noise >> 8) % 17) - 16;
        stats::histogram(static_cast<std::uint16_t>(2048 + offset), 50, 5);
    }
}

}  // namespace

int main() {
    // A string rather than a literal, because mkdtemp writes the final name into its buffer; the
    // same string later serves to remove the directory.
    std::string directory = (std::filesystem::temp_directory_path() / "quelnix-bench-XXXXXX").string();
    if (mkdtemp(directory.data()) == nullptr || chdir(directory.c_str()) != 0) {
        std::fprintf(stderr, "log_row_bench: cannot make a directory under %s: %s\n",
                     std::filesystem::temp_directory_path().c_str(), std::strerror(errno));
        return 2;
    }

    console::HeadlessFrontend frontend;
    ports::install(ports::simulatedCard);
    console::start(frontend);
    card::SetChannel(5);
    card::SetGain(0);
    fillPassCounts();

    char histFilename[logs::filenameSize];
    char ch48Filename[logs::filenameSize];
    // The names are relative, so the logs land in the temporary directory entered above.
    logs::CreateUniqueFilename("HIST", histFilename);
    logs::CreateUniqueFilename("CH48", ch48Filename);
    logs::OpenLogs(histFilename, ch48Filename);
    if (!logs::histLogOpen()) {
        std::fprintf(stderr, "log_row_bench: %s in %s could not be created\n", histFilename, directory.c_str());
        return 2;
    }

    std::printf("%d rows each, after %d to warm up, written to %s\n", timedRows, warmUpRows, directory.c_str());
    // Logs the same counts each time, so the spread in the timings comes from the writing and not
    // from the data.
    const auto logPass = [] { logs::LogHistogramPass(stats::fullCounts); };
    const std::uintmax_t passRowBytes = lineBytes(histFilename, logPass);
    const Figures passRow = timeEach(logPass);
    print("histogram pass row", passRowBytes, passRow);
    // The header is the longest line the writers make: a bound for any pass row.
    const std::uintmax_t headerBytes = lineBytes(histFilename, logs::WriteHistogramHeader);
    const Figures headerLine = timeEach(logs::WriteHistogramHeader);
    print("histogram header line", headerBytes, headerLine);
    // The 40 channels not listed are zero; the listed values have one to four digits.
    const std::uint16_t scan[48] = {2048, 0, 291, 4095, 1234, 4000, 17, 999};
    const auto logScan = [&] { logs::LogCh48Scan(scan); };
    const std::uintmax_t scanRowBytes = lineBytes(ch48Filename, logScan);
    // Shown for comparison only: the scan row takes no part in the target below.
    print("48-channel scan row", scanRowBytes, timeEach(logScan));

    logs::CloseLogs();
    // Asked after closing, so that a problem met while closing is reported too, and before the
    // directory with the logs is removed.
    const bool logsWhole = logs::ReportLogProblems(stderr);
    console::finish();
    // With an error code the removal does not throw, so leftover files cannot cost the result.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);

    const bool withinTarget = passRow.median <= targetMicroseconds && headerLine.median <= targetMicroseconds;
    std::printf("target: at most %.0f us per row: %s\n", targetMicroseconds, withinTarget ? "met" : "NOT MET");
    // Fast rows alone are not enough: a log with problems fails the run, since a write that did
    // not succeed may well be quick.
    return logsWhole && withinTarget ? 0 : 1;
}
