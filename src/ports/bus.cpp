// The installed port bus: every register access of the program passes through here.
#include "ports/bus.hpp"

namespace ports {

namespace {
const PortBus* current = &simulatedCard;
}

void install(const PortBus& bus) { current = &bus; }
const PortBus& installed() { return *current; }

std::uint8_t inportb(std::uint16_t port) { return current->read(port); }
void outportb(std::uint16_t port, std::uint8_t value) { current->write(port, value); }

}  // namespace ports
