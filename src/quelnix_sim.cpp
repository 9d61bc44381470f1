// quelnix-sim: the bench utility against the simulated card, in the current terminal.
#include "console/terminal.hpp"
#include "ports/bus.hpp"
#include "run/run.hpp"

int main() {
    console::TerminalFrontend terminal;
    return run::runProgram(ports::simulatedCard, terminal);
}
