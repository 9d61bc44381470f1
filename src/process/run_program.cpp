// The process's life around the flow: what the programs share once they have chosen their bus and
// front-end, the orderly end on a signal, and the lines and status that tell how the run went.
#include "process/run_program.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

#include "card/card.hpp"
#include "console/console.hpp"
#include "console/unattended.hpp"
#include "logs/logs.hpp"
#include "messages/format.hpp"
#include "messages/program_name.hpp"
#include "process/progress_stream.hpp"
#include "record/run_record.hpp"
#include "run/run.hpp"

namespace process {

namespace {

timespec realTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// "plan stopped at its first fault, in step 3: steps 4 to 9 skipped".
std::string stoppedText(const run::PlanOutcome& outcome) {
    const int step = outcome.current + 1;
    const int steps = static_cast<int>(outcome.steps.size());
    const std::string skipped = step + 1 == steps ? messages::format("step %d skipped", steps)
                                                  : messages::format("steps %d to %d skipped", step + 1, steps);
    return messages::format("plan stopped at its first fault, in step %d: %s", step, skipped.c_str());
}

std::string endText(const run::PlanOutcome& outcome, int endingSignal) {
    if (endingSignal != 0) return "plan aborted by a signal";
    switch (outcome.end) {
        case run::PlanEnd::Complete: return "plan complete";
        case run::PlanEnd::Aborted: return "plan aborted with Esc";
        case run::PlanEnd::FailedLog: return "plan stopped: a log could not be written";
        case run::PlanEnd::StoppedAtFault: return stoppedText(outcome);
        case run::PlanEnd::CardAbsent:
            // In the words the report judges the logs with, so that the line and the verdict agree.
            return outcome.absentCode == 0
                       ? messages::format(
                             "plan stopped in step %d: card absent: every channel reads 0 (the card "
                             "does not answer)",
                             outcome.current + 1)
                       : messages::format(
                             "plan stopped in step %d: card absent: every channel reads 4095 (no card "
                             "at base address %X: the empty bus reads 0xFF)",
                             outcome.current + 1, card::base);
        default: return "plan ended early";
    }
}

// The planned run's record as the run goes: what the provisional record needs when the logs are
// opened (a plain function the run calls back, hence here), its name, or why it was not written.
struct RecordState {
    const ports::PortBus* bus = nullptr;
    const plan::Plan* plan = nullptr;
    const run::PlanRun* planRun = nullptr;
    timespec started{};
    std::string provisionalName;
    std::string provisionalProblem;
    std::string reportProgram;  // that judges the run so far, for a plan that stops at its first fault
    std::string soFarProblem;   // why the run so far could not be judged after a step, the first time
};

RecordState recordState;

record::RunFacts runFacts(int endingSignal) {
    return record::RunFacts{messages::programName(),
                            recordState.bus == &ports::simulatedCard,
                            recordState.plan,
                            card::base,
                            recordState.started,
                            realTimeNow(),
                            endingSignal,
                            recordState.planRun};
}

void writeProvisionalRecord() {
    recordState.provisionalName = record::writeProvisionalRunRecord(runFacts(0), recordState.provisionalProblem);
}

// After a step of a plan that stops at its first fault: the record of the run so far over the
// provisional one, and the report's status on it. Only a fault stops the plan: a step not judged
// yet (a figure that the later steps' data decide) goes on, and so does a run that cannot be judged
// now, to be judged at its end (why it could not be is told after the run, off the screen).
bool stepAtFault(int step) {
    if (recordState.provisionalName.empty()) return false;
    std::string problem;
    int status = -1;  // none: the record so far was not written
    if (record::writeRunRecordSoFar(runFacts(0), recordState.provisionalName, problem))
        status = process::statusOfRunSoFar(*recordState.plan, recordState.provisionalName, problem,
                                           recordState.reportProgram);
    if (!problem.empty() && recordState.soFarProblem.empty())
        recordState.soFarProblem = messages::format("step %d: %s", step + 1, problem.c_str());
    if (status != exitFault) return false;
    if (std::FILE* progress = recordState.planRun->progress; progress != nullptr) {
        std::fprintf(progress, "%s: step %d at fault: %s\n", messages::programName(), step + 1,
                     stoppedText(recordState.planRun->outcome).c_str());
        std::fflush(progress);
    }
    return true;
}

// The record of a planned run, once the logs are closed and the screen given back: its name, or
// empty when it could not be written (the line on standard error says why, and whether the
// provisional record, which says the run never finished, stays in its place).
std::string recordPlannedRun(int endingSignal) {
    std::string problem;
    if (!recordState.soFarProblem.empty())
        std::fprintf(stderr, "%s: the run so far could not be judged after %s; the plan went on\n",
                     messages::programName(), recordState.soFarProblem.c_str());
    if (recordState.provisionalName.empty() && !recordState.provisionalProblem.empty())
        std::fprintf(stderr, "%s: the provisional run record was not written: %s\n", messages::programName(),
                     recordState.provisionalProblem.c_str());
    const std::string name = record::writeRunRecord(runFacts(endingSignal), recordState.provisionalName, problem);
    if (name.empty() && !recordState.provisionalName.empty()) {
        std::fprintf(stderr, "%s: the run record %s was not finished: %s; it still says the run is running\n",
                     messages::programName(), recordState.provisionalName.c_str(), problem.c_str());
        return "";
    }
    if (name.empty()) {
        std::fprintf(stderr, "%s: the run record %s.json was not written: %s\n", messages::programName(),
                     record::recordStem(logs::histLogName(), logs::ch48LogName()).c_str(), problem.c_str());
        return "";
    }
    std::fprintf(stderr, "%s: %s, recorded in %s\n", messages::programName(),
                 endText(recordState.planRun->outcome, endingSignal).c_str(), name.c_str());
    return name;
}

// What the run follows of a plan that was given, and the record's part in it.
run::PlanRun planRunOf(const plan::Plan& plan, std::FILE* progress) {
    run::PlanRun planRun;
    planRun.steps = plan.steps.data();
    planRun.stepCount = static_cast<int>(plan.steps.size());
    planRun.base = plan.base;
    planRun.progress = progress;
    planRun.logsOpened = writeProvisionalRecord;
    if (plan.stopAtFirstFault) planRun.stepEnded = stepAtFault;
    if (!plan.unit.card.empty()) planRun.unitShown = ", card " + plan::printable(plan.unit.card);
    return planRun;
}

}  // namespace

bool runsUnattended(const plan::Plan& plan) {
    return plan.given && (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0);
}

int runProgram(const ports::PortBus& bus, console::Frontend& frontend, const plan::Plan& plan, std::FILE* progress,
               std::string* recordName, const std::string& reportProgram) {
    // A file size limit is a failed write like a full disk: the write fails with EFBIG and the log is
    // cut back to its last whole line, instead of the signal ending the process in mid-row with the
    // terminal still taken.
    std::signal(SIGXFSZ, SIG_IGN);
    ports::install(bus);
    const timespec started = realTimeNow();
    // A planned run needs nobody at the terminal: when the terminal cannot be used, it goes on without.
    console::UnattendedFrontend unattended;
    console::Frontend* active = &frontend;
    try {
        console::start(frontend);
    } catch (const std::runtime_error& failure) {
        std::fprintf(stderr, "%s: %s\n", messages::programName(), failure.what());
        if (!plan.given) return 1;
        std::fprintf(stderr, "%s: the plan runs on without the terminal\n", messages::programName());
        active = &unattended;
        progress = stderr;
        console::start(unattended);
    }
    if (plan.given && progress != nullptr) {
        makeNonBlocking(fileno(progress));
        const auto named = [](const char* what, const std::string& text) {
            return text.empty() ? std::string() : std::string(", ") + what + " " + plan::printable(text);
        };
        std::fprintf(progress, "%s: plan %s, %zu steps%s%s%s\n", messages::programName(),
                     plan::printable(plan.file).c_str(), plan.steps.size(), named("card", plan.unit.card).c_str(),
                     named("operator", plan.unit.operatorName).c_str(), named("station", plan.unit.station).c_str());
    }
    run::PlanRun planRun = planRunOf(plan, progress);
    recordState = RecordState{&bus, &plan, &planRun, started, "", "", reportProgram, ""};

    int status = 0;
    int endingSignal = 0;
    try {
        run::mainFollowing(plan.given ? &planRun : nullptr);
    } catch (const console::OrderlyEnd& end) {
        logs::CloseLogs();  // every row written so far is kept, ending with a complete line
        endingSignal = end.signalNumber;
        status = 128 + endingSignal;
    } catch (...) {
        logs::CloseLogs();
        console::finish();
        throw;
    }
    console::finish();
    if (!logs::ReportLogProblems(stderr) && status == 0) status = 1;
    if (plan.given) {
        const std::string name = recordPlannedRun(endingSignal);
        if (recordName != nullptr) *recordName = name;
        if (name.empty() && status == 0) status = 1;
        const run::PlanEnd end = planRun.outcome.end;
        if (end == run::PlanEnd::Aborted && status == 0) status = exitPlanAborted;
        if (end == run::PlanEnd::CardAbsent && status == 0) status = exitCardAbsent;
    }
    if (bus.problemAfterRun != nullptr) {
        if (const std::string problem = bus.problemAfterRun(); !problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            if (status == 0) status = 1;
        }
    }
    restoreBlocking();
    recordState = RecordState{};  // it points at this call's plan run
    if (endingSignal != 0) active->endProcessBySignal(endingSignal);
    return status;
}

}  // namespace process
