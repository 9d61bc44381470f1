// The unattended front-end: a planned run without a terminal, on the real clock, with no screen
// shown and no keys; the signals that end a run end it in order.
#pragma once

#include <cstdint>

#include "console/frontend.hpp"

namespace console {

class UnattendedFrontend final : public Frontend {
public:
    UnattendedFrontend() = default;
    UnattendedFrontend(const UnattendedFrontend&) = delete;
    UnattendedFrontend& operator=(const UnattendedFrontend&) = delete;
    ~UnattendedFrontend() override;

    void open() override;
    void close() override;
    std::int64_t now() override;
    void waitUntil(std::int64_t deadline) override;
    void collectKeys() override {}  // nobody at the keys: standard input is left alone
    // Nothing will ever type: a wait for a key is the program's fault, not the operator's.
    void waitForKeys() override;
    void endProcessBySignal(int signalNumber) override;

private:
    bool isOpen = false;
    std::int64_t origin = 0;
};

}  // namespace console
