// quelnix-report: range changes in a 48-channel log, and the segments between them with figures
// of their own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "report/model.hpp"

namespace report {

// A step at which most steady channels changed level at once: a range key, most likely.
struct LevelChange {
    std::uint64_t scan = 0;  // the first scan after the change, from 0
    unsigned channels = 0;   // channels that changed level
};

struct Segment {
    std::uint64_t first = 0;  // scans first to end - 1, from 0
    std::uint64_t end = 0;
    std::uint64_t driftScans = 0;  // scans in each tenth of the segment, 0 when too few
    std::array<ChannelSummary, channelCount> channels{};
};

struct ScanAnalysis {
    std::vector<LevelChange> changes;  // in scan order
    std::vector<Segment> segments;     // empty without a change: the log's own figures hold
};
bool analyseScanLog(const ScanLog& log, ScanAnalysis& analysis, Problem& problem);

}  // namespace report
