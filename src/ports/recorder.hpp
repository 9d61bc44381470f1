// The recording bus, for tests: every access in order with its time, reads answered from a script.
#pragma once

#include <cstdint>
#include <vector>

namespace ports::recording {

struct Access {
    enum Direction : std::uint8_t { Read, Write };
    Direction direction;
    std::uint16_t port;
    std::uint8_t value;
    std::int64_t at;  // nanoseconds on the console clock
};

// Everything recorded since the last clear.
const std::vector<Access>& accesses();
void clear();
// Values that later reads return, in order; once they run out a read returns 0xFF (an empty bus).
void scriptReads(std::vector<std::uint8_t> values);

}  // namespace ports::recording
