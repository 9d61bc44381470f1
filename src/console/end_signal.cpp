// The end-signal flag: the first end signal noted, safe to set from a signal handler.
#include "console/end_signal.hpp"

#include <csignal>

namespace console {

namespace {

volatile std::sig_atomic_t pendingSignal = 0;

}  // namespace

void noteEndSignal(int signalNumber) {
    if (pendingSignal == 0) pendingSignal = signalNumber;
}

int endSignal() { return pendingSignal; }

namespace end_signal {

void restoreStartValuesForTests() { pendingSignal = 0; }

}  // namespace end_signal

}  // namespace console
