// quelnix-report's way from its options to its outputs: the limits, the logs and their run
// records read, the unit named, the verdict judged, the text, page and JSON written and the test
// kept. The program parses its arguments into ReportOptions and calls runReport; a test calls it
// the same way, in memory, with streams of its own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analyse/decision.hpp"

namespace report {

inline constexpr int exitPass = 0;
inline constexpr int exitBadInput = 1;
inline constexpr int exitFault = 3;
inline constexpr int exitNotJudged = 4;
inline constexpr int exitNotRecorded = 5;

// The command line's options once parsed; an empty text is an option not given.
struct ReportOptions {
    std::vector<std::string> logs;
    std::string html;  // -o
    std::string json;
    std::string limits;
    std::string card;
    std::string operatorName;  // --operator
    std::string database;      // --record: the database
    std::string runRecord;     // the bench's run record of the logs
    // --false-fault-rate: what the tests are sized for, in (0, reportFalseFaultRate].
    double falseFaultRate = reportFalseFaultRate;
};

// Where "-" writes (the text report, or the page or JSON asked for on standard output), and where
// every problem's line goes.
struct ReportStreams {
    std::FILE* out;
    std::FILE* err;
};

// Runs the report on options that the program's parser accepted (at least one log or a run record,
// outputs that are none of the inputs); the exit status of quelnix-report(1).
int runReport(ReportOptions options, const ReportStreams& streams);

}  // namespace report
