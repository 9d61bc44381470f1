// The run record: one JSON file beside a planned run's two logs, saying what was tested, by whom,
// how, and which rows of which log each step wrote.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "plan/plan.hpp"

namespace record {

struct RunFacts {
    const char* program;
    bool simulatedCard;
    const plan::Plan* plan;
    std::uint16_t base;  // as settled
    timespec started;    // real time
    timespec ended;
    int endingSignal;  // 0 unless a signal ended the run
};

// Writes the record for the run that just ended, after the logs are closed. Its name ties it to
// the logs and is never one that exists; the file comes whole under it or not at all, and is on
// stable storage before this returns. Returns the name; on failure "" with the reason in `problem`.
std::string writeRunRecord(const RunFacts& facts, std::string& problem);

// "RUN-HIST0003-CH480007", from the logs' names ("none" for a log that has no name).
std::string recordStem(const char* histName, const char* ch48Name);

// RFC 3339 with the local zone's offset, to the second: 2026-12-25T17:30:00+01:00.
std::string rfc3339(const timespec& at);

}  // namespace record
