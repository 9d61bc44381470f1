// A day of scanning on the virtual clock: memory stays flat and every completed pass and scan
// adds exactly one row to its log.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/headless.hpp"
#include "messages/program_name.hpp"
#include "process/run_program.hpp"
#include "stats/stats.hpp"

#include "counting_bus.hpp"

namespace {

// Runs the whole program against a scripted headless console: Enter at once, Enter again when the
// monitor time is up, Escape when the scan time is up. A callback on the console's waits samples
// this process's resident memory as virtual time passes. Afterwards main turns the bus's read
// counts into finished passes and scans and compares them with the rows in the two logs. The exit
// status is 0 if both counts match, memory stayed flat and the program itself returned 0.
constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t hour = 3600 * second;

// Gives -1 if no VmRSS line is found; atol skips the padding after the label and stops at the
// unit.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Counts newline bytes, so a last line without one is not counted, and a file that cannot be
// opened gives -1.
std::int64_t rowsIn(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::int64_t lines = 0;
    char buffer[1 << 16];
    // A final short read sets the stream's fail state but still delivers bytes; gcount() lets that
    // last block be counted before the break.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) lines += buffer[i] == '\n';
        if (!file) break;
    }
    return lines - 1;  // the header line
}

}  // namespace

int main(int argc, char** argv) {
    messages::setProgramName("long_run_bench");
    const double scanHours = argc > 1 ? std::atof(argv[1]) : 24.0;
    const double monitorMinutes = argc > 2 ? std::atof(argv[2]) : 30.0;
    char directory[] = "/tmp/quelnix-long-run-XXXXXX";
    // mkdtemp fills in the X's in place, and the chdir makes the relative log names below resolve
    // inside the new directory.
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) {
        std::perror("long_run_bench: temporary directory");
        return 1;
    }

    counting_bus::recordTimes = false;
    console::HeadlessFrontend frontend;
    const auto monitorEnd = static_cast<std::int64_t>(monitorMinutes * 60 * second);
    // Both ends are absolute virtual times in nanoseconds: with the defaults, 30 min is 1.8e12 and
    // 24 h more gives 8.82e13.
    const auto runEnd = monitorEnd + static_cast<std::int64_t>(scanHours * static_cast<double>(hour));
    frontend.type("\r");
    frontend.typeAt(monitorEnd, "\r");
    frontend.typeAt(runEnd, "\x1b");

    // Resident memory at every virtual hour.
    std::vector<long> hourlyKiB;
    std::int64_t nextSample = 0;
    frontend.onWait = [&](std::int64_t now) {
        if (now < nextSample) return;
        hourlyKiB.push_back(residentKiB());
        // Steps from the previous due time rather than from now, so late waits do not make the
        // samples drift.
        nextSample += hour;
    };
    const int status = process::runProgram(counting_bus::bus, frontend);

    const std::int64_t passes = counting_bus::monitorReads() / stats::HistNumSamples;
    // Integer division drops a scan cut short by the Escape: 100 reads count as 2 scans.
    const std::int64_t scans = counting_bus::scanReads() / 48;
    const std::int64_t histogramRows = rowsIn("HIST0000.LOG");
    const std::int64_t scanRows = rowsIn("CH480000.LOG");
    const auto scanLogBytes = std::filesystem::file_size("CH480000.LOG");
    std::filesystem::remove_all(directory);

    long lowest = hourlyKiB.front(), highest = hourlyKiB.front();
    for (long kib : hourlyKiB) {
        lowest = std::min(lowest, kib);
        highest = std::max(highest, kib);
    }
    std::printf("virtual time: monitor %.0f min, then scan %.1f h; exit status %d\n", monitorMinutes, scanHours,
                status);
    std::printf("passes completed %lld, histogram rows %lld\n", static_cast<long long>(passes),
                static_cast<long long>(histogramRows));
    std::printf("scans completed  %lld, scan rows      %lld (%ju bytes)\n", static_cast<long long>(scans),
                static_cast<long long>(scanRows), static_cast<std::uintmax_t>(scanLogBytes));
    std::printf(
        "resident memory at %zu virtual hours: start %ld KiB, hour 1 %ld KiB, last %ld KiB, lowest %ld KiB, "
        "highest %ld KiB\n",
        hourlyKiB.size(), hourlyKiB.front(), hourlyKiB.size() > 1 ? hourlyKiB[1] : hourlyKiB.front(), hourlyKiB.back(),
        lowest, highest);
    const bool rowsMatch = passes == histogramRows && scans == scanRows;
    // Flat: from the first hour on (when every buffer is in use) it grows by no more than 64 KiB.
    const bool flat = hourlyKiB.size() < 2 || hourlyKiB.back() - hourlyKiB[1] <= 64;
    std::printf("%s\n", rowsMatch && flat && status == 0 ? "PASS: one row per pass and scan, memory flat"
                                                         : "FAIL: rows or memory are off");
    return rowsMatch && flat && status == 0 ? 0 : 1;
}
