// What a 48-channel log's codes say of the card itself. A bit that never toggled, or a channel that
// never changed, is the card's fault only where the inputs as read would have moved it: channels that
// all sit above mid-scale never toggle the top bit, and a quiet good converter reads one code.
#include "analyse/scan_findings.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/text.hpp"

namespace report {
namespace {

// A channel's readings cover codes in which `bit` is `level` when some whole run of such codes lies
// inside both its min to max and its mean +- 2 SD: the input then sat there often enough that a
// working bit would have shown that level in many scans, not in one outlier.
bool coversCodesWithBitAt(const ChannelSummary& channel, int bit, bool level) {
    const double low = std::max<double>(channel.min, channel.mean - 2 * channel.sd);
    const double high = std::min<double>(channel.max, channel.mean + 2 * channel.sd);
    const unsigned run = 1u << bit;
    // The runs in which the bit is `level` start at odd (level 1) or even (level 0) multiples of `run`.
    for (unsigned start = level ? run : 0; start < codeCount; start += 2 * run)
        if (start >= low && start + run - 1 <= high) return true;
    return false;
}

// The channels whose expected level has `bit` at the other level than `level` and that read, within
// their tolerance and a code for the mean's noise, that level with the bit forced to `level`; their
// list ("CH12 reads 1024.0 where 3072 is expected") or empty.
std::string levelsShowingBit(const ScanLog& log, const Limits& limits, int bit, bool level) {
    const unsigned mask = 1u << bit;
    std::string shown;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const std::optional<Level>& expected = limits.channels[channel].codes;
        if (!expected || expected->level < 0 || expected->level > highestCode) continue;
        const auto code = static_cast<unsigned>(std::lround(expected->level));
        if (((code & mask) != 0) == level) continue;
        const unsigned forced = level ? code | mask : code & ~mask;
        const double mean = log.channels[channel].mean;
        const double slack = expected->tolerance + 1;
        if (std::fabs(mean - forced) <= slack && std::fabs(mean - expected->level) > slack)
            shown += format("%sCH%02u reads %.1f where %g is expected", shown.empty() ? "" : ", ", channel, mean,
                            expected->level);
    }
    return shown;
}

Finding bitFinding(const ScanLog& log, int bit, bool level, const Limits* limits) {
    const unsigned mask = 1u << bit;
    const std::string shown = limits ? levelsShowingBit(log, *limits, bit, level) : std::string();
    if (!shown.empty())
        return {Finding::Kind::stuckBit,
                format("data bit %d (value %u) never toggles: it is %d in every code of every channel, and %s, "
                       "that level with bit %d at %d (stuck bit)",
                       bit, mask, level ? 1 : 0, shown.c_str(), bit, level ? 1 : 0)};
    const bool telling = std::any_of(log.channels.begin(), log.channels.end(), [&](const ChannelSummary& channel) {
        return coversCodesWithBitAt(channel, bit, !level);
    });
    if (telling)
        return {Finding::Kind::stuckBit, format("data bit %d (value %u) never toggles: it is %d in every code of "
                                                "every channel (stuck bit)",
                                                bit, mask, level ? 1 : 0)};
    return {Finding::Kind::bitNotJudged,
            format("data bit %d (value %u) is %d in every code of every channel, but no channel's readings reach "
                   "across codes where it is %d: the inputs could not have toggled it",
                   bit, mask, level ? 1 : 0, level ? 0 : 1)};
}

}  // namespace

std::vector<Finding> findings(const ScanLog& log, const Limits* limits) {
    std::vector<Finding> found;
    if (log.scans == 0) return found;
    constexpr unsigned allBits = codeCount - 1;
    if (log.bitsAlwaysSet == allBits) {
        // Every other flag would only restate this one.
        found.push_back({Finding::Kind::cardAbsent,
                         "every code on every channel is 4095: card absent or set to another base "
                         "address (the empty bus reads 0xFF)"});
        return found;
    }
    if (log.bitsEverSet == 0) {
        // The same end on every channel: inputs cannot all lie below every range by chance.
        found.push_back({Finding::Kind::cardAbsent,
                         "every code on every channel is 0: the card does not answer, or every input lies below "
                         "the range"});
        return found;
    }
    for (int bit = dataBits - 1; bit >= 0; --bit) {
        const unsigned mask = 1u << bit;
        if ((log.bitsEverSet & mask) == 0)
            found.push_back(bitFinding(log, bit, false, limits));
        else if ((log.bitsAlwaysSet & mask) != 0)
            found.push_back(bitFinding(log, bit, true, limits));
    }
    return found;
}

bool isOverRange(const ChannelSummary& summary) {
    return summary.min == summary.max && (summary.min == 0 || summary.min == highestCode);
}

OverRange overRangeChannels(const ScanLog& log) {
    OverRange over;
    if (log.scans == 0) return over;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        if (isOverRange(summary)) (summary.min == 0 ? over.atZero : over.atTop).push_back(channel);
    }
    return over;
}

std::optional<double> quietestOtherNoise(const ScanLog& log, unsigned except) {
    std::optional<double> quietest;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        if (channel == except || summary.min == summary.max || summary.min == 0 || summary.max == highestCode) continue;
        if (!quietest || summary.sd < *quietest) quietest = summary.sd;
    }
    return quietest;
}

double chanceOfOneCode(double noise, std::uint64_t scans) {
    if (noise <= 0) return 1;
    const double inside = std::erf(0.5 / (noise * std::numbers::sqrt2));
    return std::pow(inside, static_cast<double>(scans));
}

}  // namespace report
