// The unattended front-end: the real clock and the ending signals, no terminal and no keys.
#include "console/unattended.hpp"

#include <stdexcept>

#include "console/real_clock.hpp"
#include "console/terminal_private.hpp"

namespace console {

UnattendedFrontend::~UnattendedFrontend() { close(); }

void UnattendedFrontend::open() {
    if (isOpen) return;
    // SIGINT from the shell, SIGTERM from a service manager, SIGHUP from a closed session: each
    // ends the run in order, with the logs whole and the run record written.
    forEachEndingSignal([](int signalNumber) { takeSignal(signalNumber, onEndSignal, SA_RESTART); });
    real_clock::lowerTimerSlack();
    origin = real_clock::now();
    isOpen = true;
}

void UnattendedFrontend::close() {
    if (!isOpen) return;
    giveBackSignals();
    isOpen = false;
}

std::int64_t UnattendedFrontend::now() { return real_clock::now() - origin; }

void UnattendedFrontend::waitUntil(std::int64_t deadline) {
    if (endSignal() != 0) return;
    real_clock::sleepUntil(deadline + origin);
}

void UnattendedFrontend::waitForKeys() { throw std::logic_error("an unattended run waited for a key"); }

void UnattendedFrontend::endProcessBySignal(int signalNumber) { endProcessBySignalNow(signalNumber); }

}  // namespace console
