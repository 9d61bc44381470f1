// PLACEHOLDER: replaced by the simulated card work.
#include "ports/sim_card.hpp"
#include "ports/bus.hpp"
namespace ports {
namespace sim_card {
double inputVolts(int, std::int64_t) { return 0; }
std::uint16_t codeForVolts(double, int) { return 0; }
void restoreStartValuesForTests() {}
namespace {
std::uint8_t read(std::uint16_t) { return 0xFF; }
void write(std::uint16_t, std::uint8_t) {}
}  // namespace
}  // namespace sim_card
const PortBus simulatedCard{"simulated card", sim_card::read, sim_card::write, nullptr};
}  // namespace ports
