// quelnix-report: the number and code texts that both writers share.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "report/code_density.hpp"

namespace report {

std::string formatVolts(double volts, bool withSign);
std::string formatCodeRanges(const std::vector<std::pair<unsigned, unsigned>>& ranges, std::size_t limit);
std::string formatCodes(const std::vector<unsigned>& codes, std::size_t limit);  // ascending codes
std::string densityName(const CodeDensity& density);                             // "CH05 " and the range text
// Why the code-density test did not run on these passes: one sentence, without a full stop.
std::string densityNotTestedText(const CodeDensity& density);
// What a full table of large steps means for a 48-channel log's figures: one sentence without a
// full stop, empty when the table held every step at which several channels moved.
std::string largeStepsFullText(const ScanLog& log);
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);

}  // namespace report
