// The program's flow: start-up, the single-channel monitor, the phase change, the scan, shut-down.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "card/card.hpp"

namespace run {

// The whole run as the operator sees it; a planned run (mainFollowing) with the plan in place of the keys.
void main();

// A step of a jig's test plan: on the monitor, `count` completed passes of one channel at one
// range; on the scan, `count` completed scans at one range. The monitor's steps come first.
struct PlannedStep {
    bool scan = false;
    std::uint16_t channel = 0;    // the monitor's steps only
    std::uint16_t rangeCode = 0;  // 0 to 8, range key a to i
    std::uint32_t count = 0;
};
inline constexpr int maxPlannedSteps = 256;

// What a step did: its completed passes or scans, and the rows of its log they are (1 is the row
// after the header line; 0 and 0 when it wrote none).
struct StepOutcome {
    std::uint32_t done = 0;
    unsigned long firstRow = 0;
    unsigned long lastRow = 0;
};

enum class PlanEnd {
    Running,         // still running, or ended by a signal
    Complete,        // every step done
    Aborted,         // Esc
    FailedLog,       // a log the plan writes was not created or stopped
    CardAbsent,      // every channel read one end code: no card answers at the base
    StoppedAtFault,  // the run so far judged at fault after a step, and the plan asked to stop there
};

// How a planned run went, as its run record tells it.
struct PlanOutcome {
    PlanEnd end = PlanEnd::Running;
    int current = -1;                // the step under way or the last one begun; -1 before the first
    std::uint16_t absentCode = 0;    // with PlanEnd::CardAbsent, the code every channel read: 4095 or 0
    std::vector<StepOutcome> steps;  // one for each planned step
};

// A planned run's own measures as it goes, each from the run's start (mainFollowing starts them
// afresh): the pace of its passes and scans, when it last told its progress, and the monitor's
// sample period.
struct PlanPace {
    // The time the completed passes (0) and scans (1) took, each from the one before it or from
    // the start of its step.
    std::int64_t lastUnitAt = 0;  // when the step began or its last pass or scan was completed
    std::int64_t lastProgressAt = 0;
    std::int64_t lastStatusAt = 0;  // when the terminal's title was last shown
    std::int64_t timeTaken[2] = {};
    std::uint64_t unitsTaken[2] = {};
    // The monitor's sample period, measured: each completed pass's time from its first sample to
    // its last over the 1000 intervals between them (the display and the log row after a pass lie
    // outside it), in nanoseconds, with the shortest and the longest over the passes.
    std::int64_t passBeganAt = 0;  // when the pass under way took its first sample
    double passPeriod = 0;         // of the pass just sampled whole, until its row is in the log
    std::uint64_t pacedPasses = 0;
    double samplePeriodSum = 0, samplePeriodLeast = 0, samplePeriodMost = 0;
};

// A planned run: what it follows, how it went, and its own pace and progress as it goes. The
// process owns it; the run follows it within mainFollowing only.
struct PlanRun {
    const PlannedStep* steps = nullptr;
    int stepCount = 0;
    std::uint16_t base = 0x200;      // what the prompt is answered with
    std::FILE* progress = nullptr;   // a line at the start of every step and about every ten seconds; may be null
    void (*logsOpened)() = nullptr;  // once the logs are opened (or failed to), before the first step; may be null
    // After each step but the plan's last, with its index: true ends the plan there
    // (PlanEnd::StoppedAtFault). May be null.
    bool (*stepEnded)(int step) = nullptr;
    std::string unitShown;  // after the progress beside the screen: ", card SN-7", printable
    PlanOutcome outcome;
    // The run's own: the prompt's answer, and the pace.
    char baseText[5] = "";
    PlanPace pace;
};

// Runs main(): with `planRun`, the run answers the base address prompt with its base, and the
// steps select the channels and ranges as the keys would; only Esc is taken from the keyboard. Its
// outcome is reset and filled as the run goes; the run holds on to it until main() returns or
// throws. Null: the operator at the keys.
void mainFollowing(PlanRun* planRun);

void restoreStartValuesForTests();

// The single-channel monitor.
void getdata();
void putuptext();
void OnUserChangeSettings();
// The monitor's screen after a key: its text again, and a conversion started for the card.
void redrawMonitor();
// One sample of the monitor, the same under the keys and under a plan: a conversion of the card's
// channel on its range, into the histogram pass and the span sets, then the monitor's 1 ms pace.
// Returns the code.
std::uint16_t monitorSample();

// The planned run's side of the two phases (plan_run.cpp).
bool planned();
// The base address as the plan types it into the prompt.
const char* plannedBaseText();
void followMonitorSteps();
// The key the scan acts on in a planned run, for the key the operator `typed` (0 for none): a range
// key at the start of each scan step, Esc at the end of the plan or when the operator typed Esc.
std::uint8_t plannedScanKey(std::uint8_t typed);
// After each scan written to the log, with its codes: a scan with every channel at one end code
// stops the plan (PlanEnd::CardAbsent), as the report judges such a scan "card absent".
void noteScan(const std::uint16_t (&codes)[card::channelCount]);

}  // namespace run
