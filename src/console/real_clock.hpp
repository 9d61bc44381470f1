// The monotonic clock and precise absolute-deadline sleeps, shared by the front-ends.
#pragma once

#include <cstdint>

namespace console::real_clock {

// Lowers this thread's timer slack so that short sleeps end close to their deadline.
void lowerTimerSlack();
// Nanoseconds on CLOCK_MONOTONIC.
std::int64_t now();
// Sleeps until the absolute deadline. A signal that interrupts the sleep resumes it to the same
// deadline, unless an end signal is pending (then it returns at once) or `stopEarly` is set.
void sleepUntil(std::int64_t deadline, const volatile int* stopEarly = nullptr);

}  // namespace console::real_clock
