// Fuzzes the fault descriptions that --fault and a plan's faults take: parsed or refused with a
// reason, and a parsed fault always one the simulated card can play as its kind says.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "plan/plan.hpp"

namespace {

using ports::sim_card::Fault;
using ports::sim_card::FaultKind;

// Whether the fault's place and value are within what its kind acts on.
bool playable(const Fault& fault) {
    if (!std::isfinite(fault.value)) return false;
    if (fault.rangeCode != ports::sim_card::allRanges && (fault.rangeCode < 0 || fault.rangeCode > 8)) return false;
    switch (fault.kind) {
        case FaultKind::StuckBit:
            return fault.target >= 0 && fault.target <= 11 && (fault.value == 0 || fault.value == 1);
        case FaultKind::MissingCode:
        case FaultKind::WideCode: return fault.target >= 0 && fault.target <= 4095;
        case FaultKind::DeadChannel:
            return fault.target >= 0 && fault.target <= 47 && fault.value >= 0 && fault.value <= 4095;
        case FaultKind::NoisyChannel: return fault.target >= 0 && fault.target <= 47 && fault.value > 0;
        case FaultKind::Gain: return fault.value > -100;
        case FaultKind::Offset:
        case FaultKind::AbsentCard: return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fault fault{};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string problem = plan::parseFault(text, fault);
    if (problem.empty() && !playable(fault)) std::abort();
    return 0;
}
