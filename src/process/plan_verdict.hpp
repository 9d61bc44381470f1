// The verdict of a planned run: the report's rules on the run's own logs, against the plan's own
// file, so that a jig runs one command and acts on its exit status.
#pragma once

#include <cstdio>
#include <string>

#include "plan/plan.hpp"

namespace process {

// The program `name` in this program's folder when it is there (the build's folder, or /usr/bin of
// the package); otherwise `name` alone, to be found on PATH.
std::string besideThisProgram(const char* name);

// After a planned run that left its record `runRecord` (empty: none was written), runs
// quelnix-report (beside this program, or on PATH) on that record alone with the plan file as its
// limits, and with the plan's database when one was given; prints the report's verdict block on
// `out` and returns the report's status: 0 pass, 3 fault, 4 not judged, 1 a log or the
// record rejected, 5 the record not kept. A run that ended otherwise (`runStatus` an error or an
// ending signal) keeps its own status; one aborted with Esc, or stopped because no card answers,
// is judged like any other: its steps cut short leave it not judged, an absent card at fault.
int verdictOfPlannedRun(const plan::Plan& plan, int runStatus, const std::string& runRecord, std::FILE* out = stdout,
                        const std::string& reportProgram = besideThisProgram("quelnix-report"));

// The report's status on the run so far, from its record `runRecord` written after a step: 0
// pass, 3 fault, 4 not judged; otherwise an error, with why in `problem`. It prints nothing, not
// even on standard error (the terminal may be the run's screen), and keeps nothing in the plan's
// database. It is judged at a false-fault rate of 0.0001 / (steps - 1), so that all the judgements
// along the way together stop a good card with a chance of at most 0.0001; the verdict at the end
// (verdictOfPlannedRun) keeps the report's default rate.
int statusOfRunSoFar(const plan::Plan& plan, const std::string& runRecord, std::string& problem,
                     const std::string& reportProgram = besideThisProgram("quelnix-report"));

}  // namespace process
