// What the console needs of a front-end: a clock, waits, keys and a place to show the screen.
#pragma once

#include <cstdint>
#include <string>

// What a front-end calls back: the key queue for the keys it reads, the end signal for the signals it takes.
#include "console/end_signal.hpp"
#include "console/key_queue.hpp"

namespace console {

// A front-end shows the emulated screen (console::screen()) and supplies keys and time.
// It knows nothing of the program that runs on top of the console.
class Frontend {
public:
    virtual ~Frontend() = default;

    // Takes over the terminal (or whatever stands for it). Throws std::runtime_error with one
    // clear line when it cannot.
    virtual void open() = 0;
    // Gives it back as it was found. Safe to call more than once.
    virtual void close() = 0;

    // Nanoseconds on this front-end's monotonic clock (real or virtual).
    virtual std::int64_t now() = 0;
    // Returns at the deadline, or earlier once an end signal is pending (console::endSignal()).
    // This is where a front-end draws: inside the wait, sleeping only for what is left of it.
    virtual void waitUntil(std::int64_t deadline) = 0;
    // Queues every key code available now (console::queueKeyCode), without waiting.
    virtual void collectKeys() = 0;
    // Waits until at least one key code is queued, or an end signal is pending.
    virtual void waitForKeys() = 0;

    // After an orderly end by an end signal: the logs closed, the front-end closed and the summary
    // written. A front-end that took the process's signals lets the signal end the process now, so
    // that its parent sees death by that signal, as the shell expects of a program that cleans up
    // after one. Returns when the process lives on; the run then ends with 128 + the signal's number.
    virtual void endProcessBySignal(int signalNumber) = 0;

    // One line about the run beside the emulated screen, never on it (a terminal's title), where
    // the front-end has such a place; nothing elsewhere. Bytes that are not printable ASCII are
    // shown as '?'.
    virtual void showStatus(const std::string&) {}
};

}  // namespace console
