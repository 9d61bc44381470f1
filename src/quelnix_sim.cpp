// quelnix-sim: the bench utility against the simulated card, in the current terminal.
#include "command_line/command_line.hpp"
#include "console/terminal.hpp"
#include "messages/program_name.hpp"
#include "ports/bus.hpp"
#include "process/run_program.hpp"

namespace {

const command_line::Program program = {
    "quelnix-sim",
    "Usage: quelnix-sim [--help | --version]\n"
    "Runs the bench utility of the 48-channel 12-bit ADC card against a simulated card, in this\n"
    "terminal (80x50 or larger): the base address prompt, the single-channel monitor, then the\n"
    "scan of all 48 channels. Each run writes HISTnnnn.LOG and CH48nnnn.LOG into the current\n"
    "directory. Esc in the channel scan ends the run.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 both logs written whole, 1 a log could not be, 2 wrong usage,\n"
    "128 plus the signal number when a signal ended the run. See quelnix-sim(1).\n",
    {},
    false,
};

}  // namespace

int main(int argc, char** argv) {
    messages::setProgramName(program.name);
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn) return status;
    console::TerminalFrontend terminal;
    return process::runProgram(ports::simulatedCard, terminal);
}
