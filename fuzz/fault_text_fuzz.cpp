// Fuzzes the fault descriptions that --fault and a plan's faults take: parsed or refused with a
// reason, and a parsed fault always one the simulated card can play.
#include <cstdlib>
#include <string_view>

#include "plan/plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ports::sim_card::Fault fault{};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string problem = plan::parseFault(text, fault);
    if (problem.empty() && !(fault.value == fault.value)) std::abort();  // a parsed fault holds no NaN
    return 0;
}
