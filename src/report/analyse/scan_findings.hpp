// quelnix-report: what a 48-channel log's codes say of the card itself, apart from how it was fed:
// an absent card, a stuck data bit, channels at an end of the scale, a channel that never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/limits.hpp"
#include "model/model.hpp"

namespace report {

struct Finding {
    // stuckBit: a bit that never toggled where the codes read show that a working bit would have;
    // bitNotJudged: a bit that never toggled where the inputs could not have toggled it.
    enum class Kind { cardAbsent, stuckBit, bitNotJudged };
    Kind kind;
    std::string text;
};
// A card that does not answer, every code 4095 (an empty bus) or every code 0 (then nothing else),
// or each data bit that never toggles. With `limits`, a bit that never toggled is also a stuck bit
// where a channel's expected level in codes has that bit at the other level and the channel reads
// that level with the bit forced (the top bit included, which no input that stays in one half of
// the scale can toggle: a channel expected at 3072 that reads 1024 shows it).
std::vector<Finding> findings(const ScanLog& log, const Limits* limits = nullptr);

// The channels that read code 0 in every scan, and those that read 4095 in every scan: inputs
// beyond the range, or channels stuck at an end; nothing of the converter can be read from them.
struct OverRange {
    std::vector<unsigned> atZero, atTop;
};
OverRange overRangeChannels(const ScanLog& log);
bool isOverRange(const ChannelSummary& summary);  // one end code in every scan

// The RMS noise in codes of the quietest channel other than `except` that changed and is not at an
// end of the scale: how little noise a channel of this card and jig may have. None without one.
std::optional<double> quietestOtherNoise(const ScanLog& log, unsigned except);

// The chance that an input with `noise` codes rms, sitting in the middle of a code (where that is
// likeliest), reads that one code in each of `scans` independent scans.
double chanceOfOneCode(double noise, std::uint64_t scans);

}  // namespace report
