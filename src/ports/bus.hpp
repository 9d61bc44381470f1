// The one narrow way to the card's I/O ports: byte-wide reads and writes, in program order.
#pragma once

#include <cstdint>
#include <string>

namespace ports {

// One bus per file, each exporting a single table of its operations.
struct PortBus {
    std::uint8_t (*read)(std::uint16_t port);
    void (*write)(std::uint16_t port, std::uint8_t value);
    // Called once the base address is settled, before the first register access: a bus that
    // holds access rights keeps only base+0 to base+3. May be null.
    void (*settleBase)(std::uint16_t base);
    // After the run, once the screen is given back: the line that tells of a fault in the bus's own
    // rights during the run, or empty when there was none. May be null.
    std::string (*problemAfterRun)();
};

// There is no default bus: each program installs its own before the flow starts, and a register
// access before that throws std::logic_error instead of driving some bus the program did not choose.
void install(const PortBus& bus);
const PortBus& installed();

// No bus, as at program start; for tests only.
void restoreStartValuesForTests();

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);

extern const PortBus simulatedCard;
extern const PortBus recorder;
#if defined(__x86_64__) || defined(__i386__)
extern const PortBus hardware;
#endif

}  // namespace ports
