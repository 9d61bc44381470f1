// quelnix-report: what a good card must reach on a given test jig.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace report {

// The limits of one input range, for its histogram passes: noise and span of the steady passes,
// DNL and INL of the code density of its moving ones.
struct RangeLimits {
    std::optional<double> maxNoiseCodes;  // RMS noise of a steady pass
    std::optional<double> maxSpanCodes;   // peak-to-peak span of a steady pass
    std::optional<double> maxDnlLsb;      // largest |DNL| of a tested code density
    std::optional<double> maxInlLsb;      // largest |INL| of a tested code density
};

// The level a jig feeds a channel, and how far a reading may stray from it.
struct Level {
    double level = 0;
    double tolerance = 0;
};

struct ChannelLimits {
    std::optional<Level> volts;                                         // the mean of a steady pass, any range
    std::array<std::optional<Level>, inputRanges.size()> voltsOnRange;  // the same on one range, first
    std::optional<Level> codes;                                         // the mean of the channel in a scan log
    // The same on the scans at one range, which only a bench run's record names (its scan stretches).
    std::array<std::optional<Level>, inputRanges.size()> codesOnRange;
    std::optional<double> scanMaxNoiseCodes;  // in place of [scan]'s, for this channel
    std::optional<double> scanMaxDriftCodes;
};

// What a test must have measured for a pass: passes of one channel on one range, and whether
// their code density must have been tested.
struct PassRequirement {
    unsigned channel = 0;
    int range = 0;
    std::uint64_t steadyPasses = 0;  // completed passes of a steady input, at least
    std::uint64_t movingPasses = 0;  // completed passes of a moving input, at least
    bool codeDensity = false;        // the moving passes' code-density test must have run
};

struct Requirements {
    std::uint64_t scans = 0;  // scans each stretch of each 48-channel log must hold; 0: no scan log required
    std::vector<PassRequirement> passes;
    bool any() const { return scans > 0 || !passes.empty(); }
};

// A step of the limits file's own [plan], as far as the verdict needs it: a jig's run takes these
// passes of one channel on one range, or these scans, so a pass needs them.
struct PlanStep {
    bool scan = false;
    unsigned channel = 0;  // a monitor step's
    int range = 0;         // index into inputRanges
    std::uint64_t count = 0;
};

struct Limits {
    std::string file;            // empty: no limits given
    Requirements required;       // [requirements]: with any, a pass needs each of them, not every limit
    std::vector<PlanStep> plan;  // [plan]: its steps are requirements too
    std::array<RangeLimits, inputRanges.size()> ranges{};
    std::optional<double> scanMaxNoiseCodes;  // RMS noise of each channel in a scan log, per segment
    std::optional<double> scanMaxDriftCodes;  // |drift| of each channel, per segment
    std::array<ChannelLimits, channelCount> channels{};
    // [generator]: the distortion of the jig's generator, its harmonics at most this far below the
    // fundamental (dBc, negative); without it the report takes defaultGeneratorHarmonicsDbc.
    static constexpr double defaultGeneratorHarmonicsDbc = -60;
    std::optional<double> generatorHarmonicsDbc;
    // [history]: against the card's previous test, when its record is kept.
    std::optional<double> historyMaxNoiseGrowth;  // the RMS noise's factor of growth, at most

    const std::optional<Level>& voltsLevel(unsigned channel, int range) const {
        const ChannelLimits& limits = channels[channel];
        const auto& onRange = limits.voltsOnRange[static_cast<std::size_t>(range)];
        return onRange ? onRange : limits.volts;
    }
    // The level in codes of a channel's scans at `range` (-1: a range nothing names): its level on
    // that range, which only a run record's stretches name, before its own.
    bool hasCodesOnRange(unsigned channel, int range) const {
        return range >= 0 && channels[channel].codesOnRange[static_cast<std::size_t>(range)].has_value();
    }
    const std::optional<Level>& codesLevel(unsigned channel, int range) const {
        return hasCodesOnRange(channel, range) ? channels[channel].codesOnRange[static_cast<std::size_t>(range)]
                                               : channels[channel].codes;
    }
    std::optional<double> scanNoise(unsigned channel) const {
        return channels[channel].scanMaxNoiseCodes ? channels[channel].scanMaxNoiseCodes : scanMaxNoiseCodes;
    }
    std::optional<double> scanDrift(unsigned channel) const {
        return channels[channel].scanMaxDriftCodes ? channels[channel].scanMaxDriftCodes : scanMaxDriftCodes;
    }
};

}  // namespace report
