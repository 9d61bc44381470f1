// quelnix-report: the faults of the card that show in the bits of a 48-channel log's codes.
#pragma once

#include <string>
#include <vector>

#include "model/model.hpp"

namespace report {

struct Finding {
    enum class Kind { cardAbsent, stuckBit };
    Kind kind;
    std::string text;
};
// An absent card (then nothing else), or each data bit that never toggles.
std::vector<Finding> findings(const ScanLog& log);

}  // namespace report
