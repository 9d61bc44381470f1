// The name the process was started as: the first word of every line it writes about itself.
#pragma once

namespace messages {

// Set once by the entry point, before anything can fail ("quelnix", "quelnix-sim"). The text must
// outlive the process's messages; a string literal does.
void setProgramName(const char* name);

// The name that was set. A process that never set one has a fault in its entry point, and this
// says so with std::logic_error rather than print a name that may be another program's.
const char* programName();

}  // namespace messages
