// A planned run: the plan answers the prompt and selects channels and ranges as the keys would,
// step by step, with exact counts; Esc aborts it. Progress goes to a stream when there is no screen.
#include <cstdio>
#include <string>

#include "card/card.hpp"
#include "console/console.hpp"
#include "logs/logs.hpp"
#include "messages/format.hpp"
#include "messages/program_name.hpp"
#include "run/run.hpp"
#include "stats/stats.hpp"

namespace run {

namespace {
constexpr std::uint8_t escapeKey = 27;
constexpr std::int64_t progressInterval = 10'000'000'000;  // nanoseconds between progress lines
// Between updates of the terminal's title: often enough to watch, seldom enough that a scan row
// does not build and write a title each time.
constexpr std::int64_t statusInterval = 1'000'000'000;
// What a pass and a scan take by the waits alone (three 1 ms waits a sample, four a channel): the
// measure of the work in a plan, which the pace measured so far turns into time.
constexpr std::int64_t nominalPass = 3'003'000'000;
constexpr std::int64_t nominalScan = 192'000'000;

// The process's plan that the run follows, within mainFollowing.
PlanRun* active = nullptr;

const PlannedStep& step() { return active->steps[active->outcome.current]; }
StepOutcome& outcome() { return active->outcome.steps[static_cast<std::size_t>(active->outcome.current)]; }

std::int64_t nominal(bool scan) { return scan ? nominalScan : nominalPass; }

// The time left of the whole remaining plan at the pace measured so far, in nanoseconds; -1
// before any pass or scan has been timed. Each kind goes at its own measured pace; a kind not yet
// timed goes at its nominal time scaled as the other kind's measured time is to its own. The pace
// is measured pass by pass and scan by scan, not step by step, so the estimate follows the run
// smoothly and does not leap when a step ends.
std::int64_t timeLeft() {
    const std::uint64_t unitsDone = active->pace.unitsTaken[0] + active->pace.unitsTaken[1];
    if (unitsDone == 0) return -1;
    const double nominalDone = static_cast<double>(active->pace.unitsTaken[0]) * nominalPass +
                               static_cast<double>(active->pace.unitsTaken[1]) * nominalScan;
    const double slowdown = static_cast<double>(active->pace.timeTaken[0] + active->pace.timeTaken[1]) / nominalDone;
    double left = 0;
    for (int i = active->outcome.current < 0 ? 0 : active->outcome.current; i < active->stepCount; ++i) {
        const bool scan = active->steps[i].scan;
        const int kind = scan ? 1 : 0;
        const std::uint32_t done =
            i == active->outcome.current ? active->outcome.steps[static_cast<std::size_t>(i)].done : 0;
        const double perUnit =
            active->pace.unitsTaken[kind] != 0
                ? static_cast<double>(active->pace.timeTaken[kind]) / static_cast<double>(active->pace.unitsTaken[kind])
                : static_cast<double>(nominal(scan)) * slowdown;
        left += static_cast<double>(active->steps[i].count - done) * perUnit;
    }
    return static_cast<std::int64_t>(left);
}

// The range text with its plus-minus spelt +-: the stream is no code page 437 screen.
std::string asciiRangeText(std::uint16_t rangeCode) {
    std::string text = card::rangeTexts[rangeCode];
    if (!text.empty() && text[0] == '\xF1') text.replace(0, 1, "+-");
    return text;
}

// Where the plan is: "step 3 of 5, scan at +-5V: 40 of 100 scans, about 0:12 left".
std::string progressText() {
    const PlannedStep& planned = step();
    const std::int64_t left = timeLeft();
    const long long seconds = (left + 999'999'999) / 1'000'000'000;
    const std::string where = planned.scan ? "scan at " + asciiRangeText(planned.rangeCode)
                                           : messages::format("monitor channel %hu at %s", planned.channel,
                                                              asciiRangeText(planned.rangeCode).c_str());
    const std::string timeText = left < 0 ? std::string("time left to be measured")
                                          : messages::format("about %lld:%02lld left", seconds / 60, seconds % 60);
    return messages::format("step %d of %d, %s: %lu of %lu %s, %s", active->outcome.current + 1, active->stepCount,
                            where.c_str(), static_cast<unsigned long>(outcome().done),
                            static_cast<unsigned long>(planned.count), planned.scan ? "scans" : "passes",
                            timeText.c_str());
}

// The progress line on the stream, when there is one.
void writeProgress() {
    if (active->progress == nullptr || active->outcome.current < 0) return;
    std::fprintf(active->progress, "%s: %s\n", messages::programName(), progressText().c_str());
    std::fflush(active->progress);
    active->pace.lastProgressAt = console::now();
}

// The same beside the screen (a terminal's title), with the unit, at every step and every second:
// the operator sees the plan go without a byte of the 80x50 screens changed.
void showProgress() {
    console::showStatus(
        messages::format("%s: %s%s", messages::programName(), progressText().c_str(), active->unitShown.c_str()));
    active->pace.lastStatusAt = console::now();
}

// After a step whose passes or scans are all done, before the next: whether the process stops the
// plan there.
void endStep(int index) {
    if (active->stepEnded == nullptr || index + 1 >= active->stepCount || active->outcome.end != PlanEnd::Running)
        return;
    if (active->stepEnded(index)) active->outcome.end = PlanEnd::StoppedAtFault;
}

void beginStep(int index) {
    active->outcome.current = index;
    active->pace.lastUnitAt = console::now();
    writeProgress();
    showProgress();
}

// One more pass or scan in the log: the step's rows, the pace, and a progress line when one is due.
void noteRow(unsigned long rows) {
    StepOutcome& done = outcome();
    ++done.done;
    const int kind = step().scan ? 1 : 0;
    const std::int64_t now = console::now();
    active->pace.timeTaken[kind] += now - active->pace.lastUnitAt;
    ++active->pace.unitsTaken[kind];
    active->pace.lastUnitAt = now;
    if (done.firstRow == 0) done.firstRow = rows;
    done.lastRow = rows;
    if (now - active->pace.lastProgressAt >= progressInterval) writeProgress();
    if (now - active->pace.lastStatusAt >= statusInterval) showProgress();
}

// The pace of the monitor's samples, before each sample is taken: the pass's first sample starts
// its time, its last ends it, and the clock is read at those two alone. A pass that the step's
// start cut short began again at its sample 0.
void timeSample() {
    if (stats::sample_count == 0)
        active->pace.passBeganAt = console::now();
    else if (stats::sample_count == stats::HistNumSamples - 1)
        active->pace.passPeriod =
            static_cast<double>(console::now() - active->pace.passBeganAt) / (stats::HistNumSamples - 1);
}

// A completed pass, its row in the log: its sample period counts toward the run's pace.
void notePace() {
    const double period = active->pace.passPeriod;
    if (active->pace.pacedPasses == 0 || period < active->pace.samplePeriodLeast)
        active->pace.samplePeriodLeast = period;
    if (active->pace.pacedPasses == 0 || period > active->pace.samplePeriodMost) active->pace.samplePeriodMost = period;
    active->pace.samplePeriodSum += period;
    ++active->pace.pacedPasses;
}

// A key from the operator: one code, a two-code key taken whole. Only Esc means something.
bool escapeTyped() {
    if (!console::kbhit()) return false;
    const int code = console::getch();
    if (code == 0 && console::kbhit()) console::getch();
    return code == escapeKey;
}

bool logsOpen() { return logs::histLogOpen() && logs::ch48LogOpen(); }

// The rule the report judges a scan by: every channel at one end code (all 4095, or all 0) is no
// card answering, since inputs cannot all lie past one end of every range by chance.
bool everyChannelAtOneEnd(const std::uint16_t (&codes)[card::channelCount]) {
    const std::uint16_t first = codes[0];
    if (first != 0 && first != card::codeCount - 1) return false;
    for (const std::uint16_t code : codes)
        if (code != first) return false;
    return true;
}

void stopIfCardAbsent(const std::uint16_t (&codes)[card::channelCount]) {
    if (!everyChannelAtOneEnd(codes) || active->outcome.end != PlanEnd::Running) return;
    active->outcome.end = PlanEnd::CardAbsent;
    active->outcome.absentCode = codes[0];
}

// After a monitor pass whose every sample read one end code: one channel may well sit there (an
// input past its range), so all 48 are read once, as a scan reads them but into no log, and the
// monitor's channel is selected again for the next pass. A plan on a missing card so stops after
// its first pass, not hours of passes later.
void probeEveryChannel() {
    std::uint16_t codes[card::channelCount] = {};
    for (std::uint16_t channel = 0; channel < card::channelCount; ++channel) {
        card::SetChannel(channel);
        card::StartConv();
        console::delay(1);
        codes[channel] = card::GetConv();
    }
    card::SetChannel(step().channel);
    stopIfCardAbsent(codes);
}

// Whether every sample of the pass under way read one end code, sample by sample.
struct PassEnds {
    bool allLowest = true;
    bool allHighest = true;
    void note(std::uint16_t code) {
        allLowest = allLowest && code == 0;
        allHighest = allHighest && code == card::codeCount - 1;
    }
};
}  // namespace

void mainFollowing(PlanRun* planRun) {
    if (planRun != nullptr) {
        planRun->outcome = PlanOutcome{};
        planRun->outcome.steps.assign(static_cast<std::size_t>(planRun->stepCount), StepOutcome{});
        std::snprintf(planRun->baseText, sizeof planRun->baseText, "%X", planRun->base);
        planRun->pace = PlanPace{};
    }
    // The run lets go of the process's object however main() ends: an orderly end is an exception.
    struct LetGo {
        ~LetGo() { active = nullptr; }
    } letGo;
    active = planRun;
    main();
}

bool planned() { return active != nullptr; }
const char* plannedBaseText() { return active->baseText; }

void followMonitorSteps() {
    // Both logs are the plan's record: a run that cannot write one of them stops before its first step.
    if (!logsOpen()) active->outcome.end = PlanEnd::FailedLog;
    if (active->logsOpened != nullptr) active->logsOpened();
    stats::ResetHistogramPass();
    for (int index = 0;
         index < active->stepCount && active->outcome.end == PlanEnd::Running && !active->steps[index].scan; ++index) {
        beginStep(index);
        // What the keys would do: the channel and the range through the card's own operations, a
        // fresh pass, and the screen again.
        card::SetChannel(step().channel);
        card::SetGain(step().rangeCode);
        OnUserChangeSettings();
        redrawMonitor();
        PassEnds ends;
        while (outcome().done < step().count && active->outcome.end == PlanEnd::Running) {
            if (escapeTyped()) {
                active->outcome.end = PlanEnd::Aborted;
                break;
            }
            timeSample();
            ends.note(monitorSample());
            if (stats::sample_count != 0) continue;  // the pass goes on
            if (!logs::histLogOpen()) {
                active->outcome.end = PlanEnd::FailedLog;
                break;
            }
            noteRow(logs::histRowCount());
            notePace();
            if (ends.allLowest || ends.allHighest) probeEveryChannel();
            ends = PassEnds{};
        }
        if (outcome().done == step().count) endStep(index);
    }
    if (active->outcome.end == PlanEnd::Running) redrawMonitor();  // as Enter does, at the end of the phase
}

std::uint8_t plannedScanKey(std::uint8_t typed) {
    if (typed == escapeKey && active->outcome.end == PlanEnd::Running) active->outcome.end = PlanEnd::Aborted;
    if (active->outcome.end != PlanEnd::Running) return escapeKey;
    if (active->outcome.current >= 0 && active->steps[active->outcome.current].scan) {
        if (outcome().done < step().count) return 0;
        endStep(active->outcome.current);
        if (active->outcome.end != PlanEnd::Running) return escapeKey;
    }
    const int next = active->outcome.current + 1;
    if (next >= active->stepCount) {
        active->outcome.end = PlanEnd::Complete;
        return escapeKey;
    }
    beginStep(next);
    return static_cast<std::uint8_t>('A' + step().rangeCode);
}

void noteScan(const std::uint16_t (&codes)[card::channelCount]) {
    if (!logs::ch48LogOpen()) {
        active->outcome.end = PlanEnd::FailedLog;
        return;
    }
    noteRow(logs::ch48RowCount());
    stopIfCardAbsent(codes);
}

void restoreStartValuesForTests() { active = nullptr; }

}  // namespace run
