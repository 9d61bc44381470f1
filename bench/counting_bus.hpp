// A port bus for the benchmarks: passes everything to the simulated card and notes when
// conversions are read and where the scan begins; fixed storage, so it adds no allocation.
#pragma once

#include <cstdint>

#include "console/console.hpp"
#include "ports/bus.hpp"

namespace counting_bus {

inline constexpr int maxTimes = 1 << 20;
inline std::int64_t conversionTimes[maxTimes];  // the first maxTimes conversion reads
inline bool recordTimes = true;                 // off for runs whose memory is measured: the times fill pages
inline std::int64_t conversionReads = 0;
inline std::int64_t channelSelections = 0;
inline std::int64_t firstScanRead = -1;  // conversion reads before the first scan's

inline std::uint8_t read(std::uint16_t port) {
    if ((port & 3) == 0) {
        if (recordTimes && conversionReads < maxTimes) conversionTimes[conversionReads] = console::now();
        ++conversionReads;
    }
    return ports::simulatedCard.read(port);
}

inline void write(std::uint16_t port, std::uint8_t value) {
    // The start-up selects channel 0 once and the monitor (without keys) never: the second channel
    // selection is the first scan's.
    if ((port & 3) == 2 && ++channelSelections == 2) firstScanRead = conversionReads;
    ports::simulatedCard.write(port, value);
}

inline void settleBase(std::uint16_t base) {
    if (ports::simulatedCard.settleBase != nullptr) ports::simulatedCard.settleBase(base);
}

inline const ports::PortBus bus{read, write, settleBase, nullptr};

inline std::int64_t monitorReads() { return firstScanRead < 0 ? conversionReads : firstScanRead; }
inline std::int64_t scanReads() { return firstScanRead < 0 ? 0 : conversionReads - firstScanRead; }

}  // namespace counting_bus
