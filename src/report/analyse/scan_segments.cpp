// Range changes in a 48-channel log: a scan row does not record its range, so a range key shows
// only as a step in the level of most channels at once. The log is split there into segments,
// and each segment gets its own figures, its drift within it.
#include <algorithm>
#include <cmath>

#include "analyse/scan_segments.hpp"

#include "read/scan_sums.hpp"

namespace report {
namespace {

// A channel whose median step from one scan to the next is larger than this is a moving input
// (or floating): its level has no step to find.
constexpr std::size_t steadyMedianStep = 8;
// A step counts as a change of level at this many times the channel's own step noise: the
// median step size times 1.4826 estimates the SD of a step, robust against the few real steps.
constexpr double noiseFactor = 6 * 1.4826;

// The change of level beyond which a channel counts as moved at a step, from its step sizes; 0
// for a channel that is no steady input.
unsigned levelChangeThreshold(const ScanSteps& stepsOfLog, std::size_t channel) {
    const auto& sizes = stepsOfLog.sizes[channel];
    std::uint64_t steps = 0;
    for (std::uint64_t count : sizes) steps += count;
    if (steps == 0) return 0;
    std::uint64_t seen = 0;
    std::size_t median = 0;
    while (2 * (seen + sizes[median]) < steps) seen += sizes[median++];
    if (median > steadyMedianStep) return 0;
    return std::max(smallestJump, static_cast<unsigned>(std::ceil(noiseFactor * static_cast<double>(median))));
}

// The steps at which most steady channels changed level at once.
void findLevelChanges(const ScanSteps& steps, ScanAnalysis& analysis) {
    std::array<unsigned, channelCount> thresholds{};
    unsigned steadyChannels = 0;
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        thresholds[channel] = levelChangeThreshold(steps, channel);
        steadyChannels += thresholds[channel] > 0;
    }
    for (const ScanStep& step : steps.large) {
        unsigned moved = 0;
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            moved += thresholds[channel] > 0 &&
                     static_cast<unsigned>(std::abs(int{step.change[channel]})) >= thresholds[channel];
        // Most of the steady channels, and never a single one: one channel alone is its own input.
        if (moved >= 2 && 2 * moved > steadyChannels) analysis.changes.push_back({step.scan, moved, {}, {}});
    }
}

// The figures of the segments between the changes, from the buckets.
bool sumSegments(const ScanLog& log, const ScanBuckets& buckets, ScanAnalysis& analysis, Problem& problem) {
    std::vector<std::uint64_t> starts{0};
    for (const LevelChange& change : analysis.changes) starts.push_back(change.scan);
    starts.push_back(log.scans);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        Segment& segment = analysis.segments.emplace_back();
        segment.first = starts[i];
        segment.end = starts[i + 1];
        const std::uint64_t scans = segment.end - segment.first;
        std::array<ScanSums, channelCount> sums;
        if (!sumScans(log.file, buckets, segment.first, segment.end, sums, problem)) return false;
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            segment.channels[channel] = summarise(sums[channel], scans);
        if (!tenthMeans(log.file, buckets, segment.first, segment.end, segment.driftScans, segment.channels, problem))
            return false;
    }
    return true;
}

}  // namespace

bool analyseScanLog(const ScanLog& log, const ScanBuckets& buckets, const ScanSteps& steps, ScanAnalysis& analysis,
                    Problem& problem, const std::vector<LevelChange>* recorded) {
    static_assert(ScanSteps::sizeCount > steadyMedianStep + 1, "the step sizes must tell a steady input");
    analysis = {};
    if (recorded) {
        for (const LevelChange& change : *recorded)
            if (change.scan > 0 && change.scan < log.scans) analysis.changes.push_back(change);
    } else {
        findLevelChanges(steps, analysis);
    }
    if (analysis.changes.empty()) return true;
    std::sort(analysis.changes.begin(), analysis.changes.end(),
              [](const LevelChange& a, const LevelChange& b) { return a.scan < b.scan; });
    return sumSegments(log, buckets, analysis, problem);
}

}  // namespace report
