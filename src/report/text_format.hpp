// quelnix-report: the number and code texts that both writers share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/code_density.hpp"

namespace report {

// Volts in three significant digits, in V, mV or ÂµV as the rounded figure needs (1.00 V, never 1000 mV).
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

// Bytes as they may be shown: a control byte (C0, DEL, or a C1 control in UTF-8) and every byte
// that is not part of valid UTF-8 become "\\xNN"; with `asciiOnly`, every byte outside printable
// ASCII does, and tab, CR, quote and backslash are escaped with a backslash too.
std::string escapeBytes(std::string_view bytes, bool asciiOnly);
// A file name, card name or other text from outside, safe for a terminal and valid UTF-8: it can
// neither move the cursor nor make an XML page or a JSON document ill-formed.
inline std::string displayName(std::string_view name) { return escapeBytes(name, false); }

}  // namespace report
