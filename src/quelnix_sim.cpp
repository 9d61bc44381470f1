// quelnix-sim: the bench utility against the simulated card, in the current terminal, or a jig's
// plan without one.
#include <cstdio>

#include "command_line/command_line.hpp"
#include "console/terminal.hpp"
#include "console/unattended.hpp"
#include "messages/program_name.hpp"
#include "plan/plan.hpp"
#include "ports/bus.hpp"
#include "process/plan_verdict.hpp"
#include "process/run_program.hpp"
#include "standard_streams/standard_streams.hpp"

namespace {

// Filled by position like the table in quelnix.cpp, whose plan options and statuses it repeats;
// the two texts differ in --fault and in the port access, which a simulated card does not need.
// Keep the shared parts in step when either changes.
const command_line::Program program = {
    "quelnix-sim",
    "Usage: quelnix-sim [--plan FILE [--card TEXT] [--operator TEXT] [--station TEXT]\n"
    "                   [--record DB]] [--fault FAULT]...\n"
    "       quelnix-sim [--help | --version]\n"
    "Runs the bench utility of the 48-channel 12-bit ADC card against a simulated card, in this\n"
    "terminal (80x50 or larger): the base address prompt, the single-channel monitor, then the\n"
    "scan of all 48 channels. Each run writes HISTnnnn.LOG and CH48nnnn.LOG into the current\n"
    "directory. Esc in the channel scan ends the run.\n"
    "\n"
    "      --plan FILE      run a jig's test plan (the [plan] table of a TOML file) in place of\n"
    "                       the keys, and write a run record RUN-HISTnnnn-CH48nnnn.json beside\n"
    "                       the logs; without a terminal it runs unattended, with progress on\n"
    "                       standard error; Esc or Ctrl+C aborts it; at its end the run's\n"
    "                       logs are judged against FILE by quelnix-report, its verdict block\n"
    "                       printed and its status the exit status\n"
    "      --card TEXT      the card under test, for the run record (over the plan's card key)\n"
    "      --operator TEXT  who tests it, the same way\n"
    "      --station TEXT   the test station, the same way\n"
    "      --record DB      keep the plan's test in the card's history in DB (an SQLite file\n"
    "                       or a postgresql:// URI), as quelnix-report --record does\n"
    "      --fault FAULT    the simulated card plays a fault, such as stuck-bit:3=1,\n"
    "                       missing-code:2048@a, dead-channel:5=0 or absent-card (repeatable)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 both logs written whole (with --plan: the verdict pass), 1 a log or the run\n"
    "record could not be written, 2 wrong usage, a fault or a plan refused, 3 the verdict fault\n"
    "(also a plan stopped because the card does not answer), 4 the verdict not judged (also a\n"
    "plan aborted with Esc), 5 the test not kept in DB, 128 plus the signal number when a\n"
    "signal ended the run. See quelnix-sim(1).\n",
    plan::optionsWithValue,
    true,
};

}  // namespace

// The order is shorter than on the real card: with no ports to request and no privilege to drop,
// the plan is read straight after the arguments. Both happen before a front-end exists, so a
// refusal leaves the screen untouched.
int main(int argc, char** argv) {
    if (!standard_streams::openClosedOnDevNull()) return 1;
    messages::setProgramName(program.name);
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn)
        return status;
    plan::Arguments arguments;
    plan::Plan plan;
    // Card::Simulated is passed here and again to readPlan, and has to agree with the bus given to
    // runProgram below.
    if (const int status = plan::readArguments(argc, argv, program, plan::Card::Simulated, arguments);
        status != command_line::goOn)
        return status;
    if (const int status = plan::readPlan(arguments, program, plan::Card::Simulated, plan);
        status != command_line::goOn)
        return status;
    if (process::runsUnattended(plan)) {
        console::UnattendedFrontend unattended;
        std::string record;
        // Pass this very object, not a copy: the run record tells a simulated run by comparing the
        // bus's address with that of ports::simulatedCard. Progress goes to standard error, which
        // leaves standard output to the verdict block.
        const int status = process::runProgram(ports::simulatedCard, unattended, plan, stderr, &record);
        // With --fault absent-card, a plan stopped for the absent card comes back as 3
        // (exitCardAbsent) and is still judged, so the verdict block is printed for it as well.
        return process::verdictOfPlannedRun(plan, status, record);
    }
    console::TerminalFrontend terminal;
    std::string record;
    // The record's name comes back through the last argument and stays empty when none was
    // written, which verdictOfPlannedRun accepts.
    const int status = process::runProgram(ports::simulatedCard, terminal, plan, nullptr, &record);
    // By now runProgram has given the screen back, so the verdict block lands on the ordinary
    // terminal and not on the run's screen.
    return process::verdictOfPlannedRun(plan, status, record);
}
