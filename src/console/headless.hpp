// The headless front-end: no terminal, keys from a script, a virtual or real clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/frontend.hpp"

namespace console {

// A headless run that can never go on: it waits for a key the script will not send, or runs past
// its time limit.
struct HeadlessStall : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HeadlessFrontend final : public Frontend {
public:
    enum class Clock { Virtual, Real };

    explicit HeadlessFrontend(Clock clock = Clock::Virtual);

    // Key codes that become available once the clock reaches `at` (nanoseconds since open).
    // Bytes are key codes: a two-code key is "\0" followed by its scan code.
    void typeAt(std::int64_t at, std::string_view codes);
    // Key codes available from now on: typed ahead.
    void type(std::string_view codes) { typeAt(now(), codes); }
    // Ends the run with HeadlessStall once a wait would pass this time (nanoseconds since open).
    void setTimeLimit(std::int64_t limit) { timeLimit = limit; }
    std::size_t scriptedKeysLeft() const { return script.size(); }
    // On the virtual clock, every wait ends this many nanoseconds past its deadline, as a loaded
    // machine's sleeps overrun: the run's pace slower than its waits alone.
    void setOverrun(std::int64_t nanoseconds) { overrun = nanoseconds; }

    // Called at every wait with the clock, before the wait: lets a test act in mid-run.
    std::function<void(std::int64_t now)> onWait;

    void open() override;
    void close() override;
    std::int64_t now() override;
    void waitUntil(std::int64_t deadline) override;
    void collectKeys() override;
    void waitForKeys() override;
    // A test notes its end signals (console::noteEndSignal) without sending them: nothing to raise.
    void endProcessBySignal(int) override {}

private:
    struct ScriptedKey {
        std::int64_t at;
        std::uint8_t code;
    };
    Clock clock;
    std::int64_t virtualNow = 0;
    std::int64_t realOrigin = 0;
    std::int64_t timeLimit = INT64_MAX;
    std::int64_t overrun = 0;
    std::deque<ScriptedKey> script;
};

// Reading the emulated screen, 1-based screen coordinates as the program uses them.
std::string rowText(int row);  // all 80 cells of the row as bytes
std::string rowText(int row, int fromColumn, int toColumn);
std::uint8_t attributeAt(int column, int row);

}  // namespace console
