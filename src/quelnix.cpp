// quelnix: the bench utility on the card itself, through the I/O ports, in the current terminal.
#include <cstdio>
#include <string>

#include "command_line/command_line.hpp"
#include "console/terminal.hpp"
#include "messages/program_name.hpp"
#include "ports/bus.hpp"
#include "ports/hardware_access.hpp"
#include "process/run_program.hpp"

namespace {

const command_line::Program program = {
    "quelnix",
    "Usage: quelnix [--help | --version]\n"
    "Runs the bench utility of the 48-channel 12-bit ADC card on the card itself, through the\n"
    "I/O ports, in this terminal (80x50 or larger): the base address prompt, the single-channel\n"
    "monitor, then the scan of all 48 channels. Each run writes HISTnnnn.LOG and CH48nnnn.LOG\n"
    "into the current directory. Esc in the channel scan ends the run.\n"
    "It needs CAP_SYS_RAWIO for the ports 0x100-0x3F3 (root, or setcap cap_sys_rawio+ep) and\n"
    "gives up every privilege once the ports are granted.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 both logs written whole, 1 no access to the ports or a log could not be\n"
    "written, 2 wrong usage, 128 plus the signal number when a signal ended the run.\n"
    "See quelnix(1).\n",
    {},
    false,
};

}  // namespace

int main(int argc, char** argv) {
    messages::setProgramName(program.name);
    if (const int status = command_line::answerStandardArguments(argc, argv, program); status != command_line::goOn) return status;
    // Before the terminal is touched: a refusal leaves the screen as it was, with one line on stderr.
    if (const int error = ports::hardware_access::requestPromptPorts(); error != 0) {
        std::fprintf(stderr, "%s\n", ports::hardware_access::describeRefusal(error).c_str());
        return 1;
    }
    // Still before the terminal, and before any input is read: nothing later needs the privilege.
    if (const std::string problem = ports::hardware_access::givePrivilegeUp(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    console::TerminalFrontend terminal;
    return process::runProgram(ports::hardware, terminal);
}
