// What the terminal front-end's files share: its terminal, the signals it takes and the flags they set.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>

#include "console/terminal.hpp"

namespace console {

inline constexpr int terminalFd = STDOUT_FILENO;  // curses sets the modes of the terminal it writes to

inline constexpr int eventSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
inline constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

template <typename Action>
void forEachEndingSignal(Action action) {
    for (int signalNumber : endingSignals) action(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) action(signalNumber);
}

// Set by the signal handlers (terminal_signals.cpp), read by the front-end at its next wait or key check.
extern volatile std::sig_atomic_t wakeUp;
extern volatile std::sig_atomic_t resizePending;

// What a crash needs to give the terminal back; open fills it in, close clears it.
extern termios termiosAtStart;
extern volatile std::sig_atomic_t terminalTaken;
inline constexpr std::size_t crashStackSize = 64 * 1024;
extern char crashStack[crashStackSize];
extern stack_t savedStack;

// The handlers that open installs, and the signal handling around them (terminal_signals.cpp).
void onEndSignal(int signalNumber);
void onEventSignal(int signalNumber);
void onCrash(int signalNumber);
void takeSignal(int signalNumber, void (*handler)(int), int flags);
void giveBackSignals();
void blockHandledSignals(sigset_t* previous);
void captureLeaveSequence();
// The process's end by the signal that ended the run, without a core file (Frontend::endProcessBySignal).
void endProcessBySignalNow(int signalNumber);

}  // namespace console
