// Headless front-end: the clock is virtual unless asked otherwise, so whole runs take no real time.
#include "console/headless.hpp"

#include <algorithm>
#include <string>

#include "console/real_clock.hpp"
#include "console/screen.hpp"

namespace console {

namespace {
std::string formatMilliseconds(std::int64_t nanoseconds) { return std::to_string(nanoseconds / 1'000'000) + " ms"; }
}  // namespace

HeadlessFrontend::HeadlessFrontend(Clock chosenClock) : clock(chosenClock) {}

void HeadlessFrontend::typeAt(std::int64_t at, std::string_view codes) {
    // Keep the script in time order; keys of the same time stay in the order typed.
    auto position = std::upper_bound(script.begin(), script.end(), at,
                                     [](std::int64_t time, const ScriptedKey& key) { return time < key.at; });
    for (char code : codes)
        position = std::next(script.insert(position, ScriptedKey{at, static_cast<std::uint8_t>(code)}));
}

void HeadlessFrontend::open() {
    if (clock == Clock::Real) {
        real_clock::lowerTimerSlack();
        realOrigin = real_clock::now();
    }
}

void HeadlessFrontend::close() {}

std::int64_t HeadlessFrontend::now() { return clock == Clock::Virtual ? virtualNow : real_clock::now() - realOrigin; }

void HeadlessFrontend::waitUntil(std::int64_t deadline) {
    if (onWait) onWait(now());
    if (deadline > timeLimit)
        throw HeadlessStall("headless run went past its time limit of " + formatMilliseconds(timeLimit) + " with " +
                            std::to_string(script.size()) + " scripted key codes left");
    if (clock == Clock::Virtual)
        virtualNow = std::max(virtualNow, deadline + overrun);
    else
        real_clock::sleepUntil(deadline + realOrigin);
}

void HeadlessFrontend::collectKeys() {
    const std::int64_t current = now();
    while (!script.empty() && script.front().at <= current) {
        queueKeyCode(script.front().code);
        script.pop_front();
    }
}

void HeadlessFrontend::waitForKeys() {
    if (script.empty())
        throw HeadlessStall("headless run waits for a key at " + formatMilliseconds(now()) +
                            ", and its script has no key left");
    const std::int64_t next = script.front().at;
    if (next > now()) waitUntil(next);
    collectKeys();
}

std::string rowText(int row) { return rowText(row, 1, screenColumns); }

std::string rowText(int row, int fromColumn, int toColumn) {
    std::string text;
    if (row < 1 || row > screen().rows) return text;
    for (int column = std::max(fromColumn, 1); column <= std::min(toColumn, screenColumns); ++column)
        text += static_cast<char>(screen().cells[row - 1][column - 1].character);
    return text;
}

std::uint8_t attributeAt(int column, int row) { return screen().cells[row - 1][column - 1].attribute; }

}  // namespace console
