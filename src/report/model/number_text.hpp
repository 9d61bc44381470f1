// quelnix-report: the number, code and time texts that the report shows; nothing of the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace report {

// Volts in three significant digits, in V, mV or µV as the rounded figure needs (1.00 V, never 1000 mV).
std::string formatVolts(double volts, bool withSign);
std::string formatCodeRanges(const std::vector<std::pair<unsigned, unsigned>>& ranges, std::size_t limit);
std::string formatCodes(const std::vector<unsigned>& codes, std::size_t limit);  // ascending codes
// A figure or a bound of a limits table in its unit: a whole number as one, volts to 10 µV,
// everything else to two decimals.
std::string formatLimitFigure(double value, const std::string& unit);
// A modification time as the operator's clock shows it, with its offset: "2026-12-23 16:45:12 +0000".
std::string formatTime(std::int64_t seconds);

}  // namespace report
