// quelnix-report: a bench's run record, as a planned run left it beside its logs: what was tested,
// by whom and how, and which rows of which log each step of the plan wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct RunStep {
    unsigned number = 0;  // from 1, as the record counts them
    bool scan = false;
    int channel = -1;   // the monitor's steps only
    std::string range;  // the range text, UTF-8
    std::uint64_t planned = 0;
    std::uint64_t done = 0;
    std::string log;             // the name of the log it wrote
    std::uint64_t firstRow = 0;  // 1 is the row after the header; 0 and 0: none
    std::uint64_t lastRow = 0;
    bool skipped = false;  // never begun: the run ended before it (aborted, cut short, stopped at a fault)
};

struct RunLog {
    std::string kind;  // "histogram" or "48-channel"
    std::string name;  // empty: the run had no name for it
    std::uint64_t rows = 0;
    std::uint64_t size = 0;
    std::string sha256;
};

// The scans of the 48-channel log at one range, by the run's own account.
struct RunStretch {
    std::string range;  // the range text, UTF-8
    std::uint64_t firstRow = 0;
    std::uint64_t lastRow = 0;
};

// The monitor's sample period as the bench measured it over its completed passes: each pass's
// time from its first sample to its last over the intervals between them, in milliseconds.
struct SamplePeriod {
    double mean = 0, least = 0, most = 0;
    std::uint64_t passes = 0;
    // The span a pace measured on the bench may take: slower than the longest is no monitor of a
    // bench, faster than the shortest none either (the monitor waits 1 ms three times a sample).
    static constexpr double shortestMs = 1, longestMs = 100;
};

struct RunRecord {
    std::string file;  // the record's path, as given or found
    std::string program, version, cardAccess, cardPorts, base;
    std::string card, operatorName, station;
    std::string started, ended;
    std::string planFile, planSha256;
    std::vector<RunStep> steps;
    std::vector<RunLog> logs;
    std::vector<RunStretch> stretches;
    std::string scanLog;  // the name of its 48-channel log
    // "complete", "aborted", "failed log", "stopped at fault" (the plan's stop at its first fault),
    // or "running" in a record never finished
    std::string end;
    std::string abortedBy;                     // "Esc" or a signal's name, when aborted
    std::optional<SamplePeriod> samplePeriod;  // none in a record that measured no pass, or an older one
};

}  // namespace report
