// The end-signal flag: the first signal that asked the run to end, for the next console call to act on.
#pragma once

namespace console {

// Set from a signal handler (only a flag is stored); the next console call ends the run.
void noteEndSignal(int signalNumber);
int endSignal();

namespace end_signal {
void restoreStartValuesForTests();
}  // namespace end_signal

}  // namespace console
