// quelnix: the bench utility on the card itself, through the I/O ports, in the current terminal.
#include <cstdio>
#include <string>

#include "console/terminal.hpp"
#include "ports/bus.hpp"
#include "ports/hardware_access.hpp"
#include "run/run.hpp"

int main() {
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
    int status = run::runProgram(ports::hardware, terminal);
    if (const std::string problem = ports::hardware_access::narrowingProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        if (status == 0) status = 1;
    }
    return status;
}
