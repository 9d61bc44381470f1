// Absolute deadlines on CLOCK_MONOTONIC: a sleep never drifts, and an interrupted one resumes.
#include "console/real_clock.hpp"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "console/frontend.hpp"

namespace console::real_clock {

void lowerTimerSlack() {
    // The default slack of 50 us would add to every 1 ms wait; 1 ns lets the timer fire on time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::int64_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void sleepUntil(std::int64_t deadline, const volatile int* stopEarly) {
    const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (endSignal() != 0) return;
        if (stopEarly != nullptr && *stopEarly != 0) return;
    }
}

}  // namespace console::real_clock
