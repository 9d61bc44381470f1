// The process around one run: the bus and the front-end in, an orderly end, the exit status.
#pragma once

#include <cstdio>
#include <string>

#include "console/frontend.hpp"
#include "plan/plan.hpp"
#include "ports/bus.hpp"
#include "process/plan_verdict.hpp"

namespace process {

// The report's status for a verdict of not judged; a planned run that the operator aborted with
// Esc has it too.
inline constexpr int exitNotJudged = 4;
inline constexpr int exitPlanAborted = exitNotJudged;
// The report's status for a verdict of fault.
inline constexpr int exitFault = 3;
// The exit status of a planned run that stopped because no card answers (every channel at one end
// code): the verdict's fault.
inline constexpr int exitCardAbsent = exitFault;

// Installs the bus, opens the front-end, runs the flow (run::main) and ends in order on a signal or
// at the end. Every line it writes begins with the program's name (messages::setProgramName).
// Returns the process exit status; after an end signal the front-end may end the process by that
// signal instead, once the orderly end is done (Frontend::endProcessBySignal).
// With a plan that was given, the run follows it, writes progress lines on `progress` (may be
// null) and leaves a run record beside its logs, whose name goes to `recordName` (may be null;
// empty when none was written). A plan that stops at its first fault has `reportProgram` judge the
// run so far after each step.
int runProgram(const ports::PortBus& bus, console::Frontend& frontend, const plan::Plan& plan = {},
               std::FILE* progress = nullptr, std::string* recordName = nullptr,
               const std::string& reportProgram = besideThisProgram("quelnix-report"));

// The front-end a planned run needs: without a terminal on both standard input and output it runs
// unattended, on the real clock, without curses.
bool runsUnattended(const plan::Plan& plan);

}  // namespace process
