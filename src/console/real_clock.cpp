// Absolute deadlines on CLOCK_MONOTONIC: a sleep never drifts, and an interrupted one resumes.
#include "console/real_clock.hpp"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "console/frontend.hpp"

namespace console::real_clock {

namespace {
// The timer wakes a sleeper some tens of microseconds late (more on virtual machines), which over
// the three 1 ms waits of every sample would cost the acquisition several percent of its pace.
// So a sleep ends that much early, by the latency learned from the sleeps so far, and the last
// microseconds pass in a short spin on the clock, never longer than the cap.
constexpr std::int64_t maximumSpin = 80'000;
constexpr std::int64_t spinReserve = 4'000;
std::int64_t expectedLatency = 30'000;

bool stopRequested(const volatile int* stopEarly) {
    return endSignal() != 0 || (stopEarly != nullptr && *stopEarly != 0);
}
}  // namespace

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
    const std::int64_t wakeAt = deadline - std::min(expectedLatency + spinReserve, maximumSpin);
    if (now() < wakeAt) {
        const timespec until{static_cast<time_t>(wakeAt / 1'000'000'000), static_cast<long>(wakeAt % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
            if (stopRequested(stopEarly)) return;
        const std::int64_t latency = now() - wakeAt;
        expectedLatency += (std::clamp<std::int64_t>(latency, 0, maximumSpin) - expectedLatency) / 8;
    }
    while (now() < deadline)
        if (stopRequested(stopEarly)) return;
}

}  // namespace console::real_clock
