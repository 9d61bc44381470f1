// The run record: one JSON file beside a planned run's two logs, saying what was tested, by whom,
// how, and which rows of which log each step wrote.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "plan/plan.hpp"
#include "run/run.hpp"

namespace record {

struct RunFacts {
    const char* program;
    bool simulatedCard;
    const plan::Plan* plan;
    std::uint16_t base;  // as settled
    timespec started;    // real time
    timespec ended;
    int endingSignal;             // 0 unless a signal ended the run
    const run::PlanRun* planRun;  // how the run went, step by step, and the monitor's measured pace
};

// Writes the provisional record of a run whose logs were just opened: the same document with
// "end": "running", every step's done 0 and no rows, under the record's name (never one that
// exists), whole and on stable storage before this returns, so that a run whose final record never
// comes (a full disk, a power cut, SIGKILL) cannot pass for a finished one. Returns the name; on
// failure "" with the reason in `problem`.
std::string writeProvisionalRunRecord(const RunFacts& facts, std::string& problem);

// Writes the record of the run as it stands after a step, over the provisional record
// `provisionalName`: still "running", with the steps done so far and their rows, and the logs'
// rows, sizes and digests as they are now (each row is in its file once it is written whole), so
// that the report judges the run so far. False, with the reason in `problem`, when it could not be
// written; the provisional record is then as it was.
bool writeRunRecordSoFar(const RunFacts& facts, const std::string& provisionalName, std::string& problem);

// Writes the record for the run that just ended, after the logs are closed: whole over the
// provisional record `provisionalName`, or, when there is none, under a name that ties it to the
// logs and is never one that exists. It comes whole or not at all (a failure leaves the provisional
// record as it was) and is on stable storage before this returns. Returns the name; on failure ""
// with the reason in `problem`.
std::string writeRunRecord(const RunFacts& facts, const std::string& provisionalName, std::string& problem);

// "RUN-HIST0003-CH480007", from the logs' names ("none" for a log that has no name).
std::string recordStem(const char* histName, const char* ch48Name);

// RFC 3339 with the local zone's offset, to the second: 2026-12-25T17:30:00+01:00.
std::string rfc3339(const timespec& at);

}  // namespace record
