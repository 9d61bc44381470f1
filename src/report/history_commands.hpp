// quelnix-report's history and compare commands: their command lines (the report's own is in main.cpp).
#pragma once

namespace report_commands {

// Whether argv[1] names one of these commands.
bool isHistoryCommand(int argc, char** argv);

// Runs `quelnix-report history ...` or `quelnix-report compare ...`; returns the exit status.
int runHistoryCommand(int argc, char** argv);

}  // namespace report_commands
