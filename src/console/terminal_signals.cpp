// The terminal front-end's signals: their handlers, the crash handler that gives the terminal back,
// the stop and resume of job control, and the process's end by the signal that ended the run.
#include <curses.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "console/real_clock.hpp"
#include "console/terminal.hpp"
#include "console/terminal_private.hpp"

namespace console {

// Set by the signal handlers, read by the front-end at its next wait or key check.
volatile std::sig_atomic_t wakeUp = 0;  // any event below, or an end signal: a sleep ends early
volatile std::sig_atomic_t resizePending = 0;

// What a crash needs to give the terminal back with async-signal-safe calls only.
termios termiosAtStart{};
volatile std::sig_atomic_t terminalTaken = 0;
alignas(16) char crashStack[crashStackSize];  // a stack overflow must still be able to restore the terminal
stack_t savedStack{};

namespace {

constexpr int handledSignalCount = NSIG;  // at most every signal once

volatile std::sig_atomic_t suspendPending = 0;
volatile std::sig_atomic_t continuedPending = 0;

char leaveSequence[512];  // attributes off, cursor on, keypad off, alternate screen off
std::size_t leaveSequenceLength = 0;

struct SavedAction {
    int signalNumber;
    struct sigaction action;
};
SavedAction savedActions[handledSignalCount];
int savedActionCount = 0;

// Appends a terminfo string without its padding ("$<5>"), which only curses' own output honours.
void appendCapability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (leaveSequenceLength < sizeof leaveSequence) leaveSequence[leaveSequenceLength++] = *p;
    }
}

}  // namespace

void onEndSignal(int signalNumber) {
    noteEndSignal(signalNumber);
    wakeUp = 1;
}

void onEventSignal(int signalNumber) {
    if (signalNumber == SIGWINCH) resizePending = 1;
    if (signalNumber == SIGTSTP) suspendPending = 1;
    if (signalNumber == SIGCONT) continuedPending = 1;
    wakeUp = 1;
}

void onCrash(int signalNumber) {
    if (terminalTaken != 0) {
        tcsetattr(terminalFd, TCSANOW, &termiosAtStart);
        const ssize_t written = write(terminalFd, leaveSequence, leaveSequenceLength);
        static_cast<void>(written);  // nothing more can be done about a failed write while dying
    }
    // SA_RESETHAND put the default action back and SA_NODEFER lets it act at once.
    raise(signalNumber);
}

// Installs the handler on the signal, keeping what was there for close. A signal that the
// program was started with ignored (nohup, a background job) stays ignored.
void takeSignal(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    savedActions[savedActionCount++] = SavedAction{signalNumber, previous};
}

void giveBackSignals() {
    while (savedActionCount > 0) {
        const SavedAction& saved = savedActions[--savedActionCount];
        sigaction(saved.signalNumber, &saved.action, nullptr);
    }
}

void blockHandledSignals(sigset_t* previous) {
    sigset_t handled;
    sigemptyset(&handled);
    forEachEndingSignal([&handled](int signalNumber) { sigaddset(&handled, signalNumber); });
    for (int signalNumber : eventSignals) sigaddset(&handled, signalNumber);
    pthread_sigmask(SIG_BLOCK, &handled, previous);
}

void captureLeaveSequence() {
    leaveSequenceLength = 0;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) appendCapability(name);
}

void TerminalFrontend::endProcessBySignal(int signalNumber) { endProcessBySignalNow(signalNumber); }

void endProcessBySignalNow(int signalNumber) {
    // The end was orderly: a core file, which SIGQUIT, SIGTRAP, SIGXCPU and SIGSYS would leave, would
    // hold nothing to look into. The limit does not bind a core_pattern that pipes to a program; a
    // process that is not dumpable leaves no core anywhere.
    rlimit coreLimit{};
    getrlimit(RLIMIT_CORE, &coreLimit);
    coreLimit.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &coreLimit);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::fflush(nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    raise(signalNumber);
}

// What the signal handlers asked for; costs one load when nothing happened.
void TerminalFrontend::handlePendingEvents() {
    if (wakeUp == 0) return;
    wakeUp = 0;
    if (suspendPending != 0) {
        suspendPending = 0;
        suspendUntilContinued();
    }
    if (continuedPending != 0) {
        continuedPending = 0;
        reset_prog_mode();  // whoever had the terminal meanwhile may have changed its modes
        resizePending = 1;  // and its size
    }
    if (resizePending != 0) {
        resizePending = 0;
        adoptTerminalSize();
    }
}

void TerminalFrontend::suspendUntilContinued() {
    endwin();  // the terminal is given back while the program is stopped
    terminalTaken = 0;
    struct sigaction ours {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // stops here until continued
    sigaction(SIGTSTP, &ours, nullptr);
    terminalTaken = 1;
    continuedPending = 0;  // the SIGCONT that woke us is answered here, by one full redraw
    adoptTerminalSize();
    drawFrame(real_clock::now());  // takes the terminal back at once, with the whole screen
}

}  // namespace console
