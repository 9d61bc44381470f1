// The program's flow: start-up, the single-channel monitor, the phase change, the scan, shut-down.
#pragma once

#include "console/frontend.hpp"
#include "ports/bus.hpp"

namespace run {

// The whole run as the operator sees it.
void main();

// The single-channel monitor.
void getdata();
void putuptext();
void OnUserChangeSettings();

// Installs the bus, opens the front-end, runs `main` and ends in order on a signal or at the end.
// Returns the process exit status; after an end signal the front-end may end the process by that
// signal instead, once the orderly end is done (Frontend::endProcessBySignal).
int runProgram(const ports::PortBus& bus, console::Frontend& frontend);

}  // namespace run
