// The hardware bus: the card's ports through the processor's own port instructions (x86 only).
#if defined(__x86_64__) || defined(__i386__)

#include <sys/io.h>

#include "ports/bus.hpp"
#include "ports/hardware_access.hpp"

namespace ports {

namespace {
// Without the rights that hardware_access obtains first, these instructions fault.
std::uint8_t read(std::uint16_t port) { return inb(port); }
void write(std::uint16_t port, std::uint8_t value) { outb(value, port); }
}  // namespace

const PortBus hardware{read, write, hardware_access::keepOnlyCardPorts, hardware_access::narrowingProblem};

}  // namespace ports

#endif
