// The installed port bus: every register access of the program passes through here.
#include "ports/bus.hpp"

#include <stdexcept>

namespace ports {

namespace {
const PortBus* current = nullptr;
}  // namespace

void install(const PortBus& bus) { current = &bus; }

const PortBus& installed() {
    if (current == nullptr)
        throw std::logic_error("ports: no port bus is installed (the entry point installs one before the flow starts)");
    return *current;
}

void restoreStartValuesForTests() { current = nullptr; }

std::uint8_t inportb(std::uint16_t port) { return installed().read(port); }
void outportb(std::uint16_t port, std::uint8_t value) { installed().write(port, value); }

}  // namespace ports
