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

Finding bitFinding(const ScanLog& log, int bit, bool level) {
    const unsigned mask = 1u << bit;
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

std::vector<Finding> findings(const ScanLog& log) {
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
            found.push_back(bitFinding(log, bit, false));
        else if ((log.bitsAlwaysSet & mask) != 0)
            found.push_back(bitFinding(log, bit, true));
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
