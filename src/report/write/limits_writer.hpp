// quelnix-report limits-from: derived limits as a limits file the report reads, with the batch,
// the rule and the date in its comments.
#pragma once

#include <string>
#include <vector>

#include "analyse/robust_limits.hpp"

namespace report {

// `batch`: what the batch was, one line ("cards A, B, C" or "the cards that passed ...").
std::string derivedLimitsFile(const std::vector<DerivedLimit>& limits, const std::string& batch, std::size_t cards,
                              double sigmas, std::int64_t madeAt);

}  // namespace report
