// Whether a log line written while the syncing thread's fdatasync runs has to wait for it: rows of
// both logs written at a steady pace, each one timed and sorted by whether a sync was under way.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/console.hpp"
#include "console/headless.hpp"
#include "logs/log_stream.hpp"
#include "logs/logs.hpp"
#include "ports/bus.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double targetMicroseconds = 200.0;  // what a histogram row may hold up the monitor

std::atomic<int> syncsUnderWay{0};
std::atomic<unsigned long> syncsBegun{0};
std::thread::id benchThread;
std::vector<double> syncMilliseconds;  // the syncing thread's, read once it has ended

int timedSync(int descriptor) {
    if (std::this_thread::get_id() == benchThread) return ::fdatasync(descriptor);  // the last, at close
    ++syncsBegun;
    ++syncsUnderWay;
    const auto start = Clock::now();
    const int result = ::fdatasync(descriptor);
    const int error = errno;
    syncMilliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    --syncsUnderWay;
    errno = error;
    return result;
}

struct Timings {
    std::vector<double> duringSync, otherwise;  // microseconds
};

// Times one write and files it by whether a sync began, ran or ended while it lasted.
template <typename Write>
void timeWrite(Write write, Timings& timings) {
    const unsigned long begunBefore = syncsBegun;
    const bool underWayBefore = syncsUnderWay > 0;
    const auto start = Clock::now();
    write();
    const double spent = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const bool overlapped = underWayBefore || syncsUnderWay > 0 || syncsBegun != begunBefore;
    (overlapped ? timings.duringSync : timings.otherwise).push_back(spent);
}

double percentile(std::vector<double> values, int percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

void print(const char* what, const std::vector<double>& values) {
    if (values.empty()) {
        std::printf("%-34s      0 rows\n", what);
        return;
    }
    std::printf("%-34s %6zu rows: median %7.1f us  p99 %7.1f us  max %8.1f us\n", what, values.size(),
                percentile(values, 50), percentile(values, 99), *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double rowsPerSecond = argc > 2 ? std::atof(argv[2]) : 500.0;
    if (seconds <= 0 || rowsPerSecond <= 0) {
        std::fprintf(stderr, "usage: log_sync_bench [SECONDS [HISTOGRAM_ROWS_PER_SECOND]]\n");
        return 2;
    }
    // In the current directory, not in /tmp: on a tmpfs a sync costs nothing and shows nothing.
    char directory[] = "quelnix-sync-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        std::fprintf(stderr, "log_sync_bench: cannot make a directory in %s: %s\n",
                     std::filesystem::current_path().c_str(), std::strerror(errno));
        return 2;
    }
    const std::string where = std::filesystem::current_path().string();
    syncMilliseconds.reserve(static_cast<std::size_t>(seconds * 4) + 16);

    console::HeadlessFrontend frontend;
    ports::install(ports::simulatedCard);
    console::start(frontend);
    benchThread = std::this_thread::get_id();
    logs::stream::useSyncCalls({timedSync, ::fsync});
    char histFilename[logs::filenameSize];
    char ch48Filename[logs::filenameSize];
    logs::CreateUniqueFilename("HIST", histFilename);
    logs::CreateUniqueFilename("CH48", ch48Filename);
    logs::OpenLogs(histFilename, ch48Filename);

    // A histogram row and a scan row at every step: far more than the bench writes, so that each
    // sync has megabytes to take to the disk and many rows fall inside one.
    Timings histRows, scanRows;
    const std::uint16_t scan[card::channelCount] = {2048, 0, 291, 4095, 1234, 4000, 17, 999};
    const std::uint16_t passCounts[card::codeCount] = {};
    const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rowsPerSecond));
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::size_t rows = 0;
    for (auto next = start; next < end && logs::histLogOpen() && logs::ch48LogOpen(); next += step, ++rows) {
        std::this_thread::sleep_until(next);
        timeWrite([&] { logs::LogHistogramPass(passCounts); }, histRows);
        timeWrite([&] { logs::LogCh48Scan(scan); }, scanRows);
    }
    logs::CloseLogs();
    const bool logsWhole = logs::ReportLogProblems(stderr);
    const std::uintmax_t bytes = std::filesystem::file_size(histFilename) + std::filesystem::file_size(ch48Filename);
    console::finish();
    if (chdir("..") == 0) std::filesystem::remove_all(where);

    std::printf("%zu histogram rows and %zu scan rows in %.0f s (%.1f MB) to %s\n", rows, rows, seconds,
                static_cast<double>(bytes) / 1e6, where.c_str());
    const std::vector<double>& syncs = syncMilliseconds;
    std::printf("%zu syncs by the syncing thread: median %.1f ms  max %.1f ms\n", syncs.size(), percentile(syncs, 50),
                syncs.empty() ? 0.0 : *std::max_element(syncs.begin(), syncs.end()));
    print("histogram row during a sync", histRows.duringSync);
    print("histogram row otherwise", histRows.otherwise);
    print("scan row during a sync", scanRows.duringSync);
    print("scan row otherwise", scanRows.otherwise);

    if (histRows.duringSync.empty()) {
        std::printf("no row was written during a sync: nothing measured (raise the rate, or run on a disk)\n");
        return 1;
    }
    const bool withinTarget = percentile(histRows.duringSync, 50) <= targetMicroseconds &&
                              percentile(scanRows.duringSync, 50) <= targetMicroseconds;
    std::printf("target: a row written during a sync at most %.0f us (median): %s\n", targetMicroseconds,
                withinTarget ? "met" : "NOT MET");
    return logsWhole && withinTarget ? 0 : 1;
}
