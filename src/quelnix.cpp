// quelnix: the bench utility on the card itself, through the I/O ports, in the current terminal.
#include <cstdio>
#include <string>

#include "command_line/command_line.hpp"
#include "console/terminal.hpp"
#include "console/unattended.hpp"
#include "messages/program_name.hpp"
#include "plan/plan.hpp"
#include "ports/bus.hpp"
#include "ports/hardware_access.hpp"
#include "process/plan_verdict.hpp"
#include "process/run_program.hpp"
#include "standard_streams/standard_streams.hpp"

namespace {

// The four values fill the struct by position: name, usage text, options that take a value, and a
// flag. The same object goes to answerStandardArguments, readArguments and readPlan, so all three
// work from one text. The exit statuses listed here restate exitFault (3), exitNotJudged (4) and
// the 128 plus signal computed in runProgram, so a change to one of those has to be made here and
// in quelnix_sim.cpp too.
const command_line::Program program = {
    "quelnix",
    "Usage: quelnix [--plan FILE [--card TEXT] [--operator TEXT] [--station TEXT]\n"
    "               [--record DB]]\n"
    "       quelnix [--help | --version]\n"
    "Runs the bench utility of the 48-channel 12-bit ADC card on the card itself, through the\n"
    "I/O ports, in this terminal (80x50 or larger): the base address prompt, the single-channel\n"
    "monitor, then the scan of all 48 channels. Each run writes HISTnnnn.LOG and CH48nnnn.LOG\n"
    "into the current directory. Esc in the channel scan ends the run.\n"
    "It needs CAP_SYS_RAWIO for the ports 0x100-0x3F3 (root, or setcap cap_sys_rawio+ep) and\n"
    "gives up every privilege once the ports are granted.\n"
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
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 both logs written whole (with --plan: the verdict pass), 1 no access to the\n"
    "ports, or a log or the run record could not be written, 2 wrong usage or a plan refused,\n"
    "3 the verdict fault (also a plan stopped because the card does not answer), 4 the verdict\n"
    "not judged (also a plan aborted with Esc), 5 the test not kept in DB, 128 plus the signal\n"
    "number when a signal ended the run. See quelnix(1).\n",
    plan::optionsWithValue,
    true,
};

}  // namespace

int main(int argc, char** argv) {
    // Has to come before anything opens a file: the system hands out the lowest free descriptor,
    // so with standard error closed a log could become descriptor 2 and receive the error lines.
    if (!standard_streams::openClosedOnDevNull()) return 1;
    messages::setProgramName(program.name);
    // Any value but goOn is already the exit status. Answering here, ahead of the port request,
    // lets --help work for a user without CAP_SYS_RAWIO.
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn)
        return status;
    plan::Arguments arguments;
    // Wrong usage is refused while no port has been requested. The plan file itself waits for
    // readPlan, after the privilege is gone.
    if (const int status = plan::readArguments(argc, argv, program, plan::Card::Hardware, arguments);
        status != command_line::goOn)
        return status;
    // Before the terminal is touched: a refusal leaves the screen as it was, with one line on stderr.
    if (const int error = ports::hardware_access::requestPromptPorts(); error != 0) {
        std::fprintf(stderr, "%s\n", ports::hardware_access::describeRefusal(error).c_str());
        return 1;
    }
    // Still before the terminal, and before any input is read: nothing later needs the privilege.
    if (const std::string problem = ports::hardware_access::givePrivilegeUp(); !problem.empty()) {
        // An empty string means the privilege was given up; with any other the program ends rather
        // than open the plan file while still privileged.
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // The plan file is read with the rights of whoever runs the program, never with root's.
    plan::Plan plan;
    if (const int status = plan::readPlan(arguments, program, plan::Card::Hardware, plan); status != command_line::goOn)
        return status;
    // True only for a given plan with standard input or output off the terminal: "quelnix --plan
    // FILE > out.txt" runs unattended even when typed at a keyboard.
    if (process::runsUnattended(plan)) {
        console::UnattendedFrontend unattended;
        std::string record;
        const int status = process::runProgram(ports::hardware, unattended, plan, stderr, &record);
        // A status of 0 gives way to the report's, while an error such as 1 is kept.
        return process::verdictOfPlannedRun(plan, status, record);
    }
    console::TerminalFrontend terminal;
    std::string record;
    // No progress stream, because the screen belongs to the run; if the terminal cannot be
    // started, runProgram itself switches a planned run to standard error.
    const int status = process::runProgram(ports::hardware, terminal, plan, nullptr, &record);
    return process::verdictOfPlannedRun(plan, status, record);
}
