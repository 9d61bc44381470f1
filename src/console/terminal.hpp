// The real terminal front-end (ncursesw): what operators run the program in.
#pragma once

#include <cstdint>

#include "console/frontend.hpp"

namespace console {

class TerminalFrontend final : public Frontend {
public:
    void open() override;
    void close() override;
    std::int64_t now() override;
    void waitUntil(std::int64_t deadline) override;
    void collectKeys() override;
    void waitForKeys() override;
};

}  // namespace console
