// The process around one run: the bus and the front-end in, an orderly end, the exit status.
#pragma once

#include "console/frontend.hpp"
#include "ports/bus.hpp"

namespace process {

// Installs the bus, opens the front-end, runs the flow (run::main) and ends in order on a signal or
// at the end. Every line it writes begins with the program's name (messages::setProgramName).
// Returns the process exit status; after an end signal the front-end may end the process by that
// signal instead, once the orderly end is done (Frontend::endProcessBySignal).
int runProgram(const ports::PortBus& bus, console::Frontend& frontend);

}  // namespace process
