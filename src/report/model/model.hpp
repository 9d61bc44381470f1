// quelnix-report: what the two logs hold once read: the parsed model every analysis works on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ranges/input_ranges.hpp"

namespace report {

inline constexpr int codeCount = 4096;  // a 12-bit converter
inline constexpr unsigned highestCode = codeCount - 1;
inline constexpr int channelCount = 48;
inline constexpr int samplesPerPass = 1001;  // every complete pass counts this many samples
inline constexpr int dataBits = 12;

// The card's input ranges. The logs write the range text in code page 437 (0xF1 for the
// plus-minus sign); the report speaks UTF-8.
struct InputRange {
    const char* logText;
    const char* displayText;
    double fullScale;  // volts
    bool bipolar;      // -fullScale..+fullScale onto codes 0..4095, otherwise 0..fullScale
};

// The bench's range table (ranges/input_ranges.hpp) as the report uses it.
constexpr std::array<InputRange, input_ranges::rangeCount> reportRanges() {
    std::array<InputRange, input_ranges::rangeCount> table{};
    for (std::size_t code = 0; code < table.size(); ++code) {
        const input_ranges::InputRange& range = input_ranges::ranges[code];
        table[code] = {range.text, range.utf8Text, range.highVolts, range.lowVolts < 0};
    }
    return table;
}
inline constexpr std::array<InputRange, input_ranges::rangeCount> inputRanges = reportRanges();

// Volts per code step.
double lsbVolts(const InputRange& range);

// Why a file was rejected. Line 0 stands for the file as a whole (it cannot be opened or read);
// column 0 for the line as a whole.
struct Problem {
    std::string file;
    std::uint64_t line = 0;
    std::string reason;
    std::uint64_t column = 0;
};
// Fills in `problem` and returns false, for a reader's "return reject(...)".
bool reject(Problem& problem, const std::string& file, std::uint64_t line, std::string reason);

// One row of a histogram log: one completed pass of the single-channel monitor.
struct Pass {
    std::uint64_t line = 0;  // where the row stands in its file
    unsigned channel = 0;
    int range = 0;    // index into inputRanges
    double mean = 0;  // codes
    double sd = 0;    // codes, population standard deviation: the RMS noise
    unsigned minCode = 0;
    unsigned maxCode = 0;
    std::vector<std::uint16_t> counts;  // entry i is the count of code minCode + i

    unsigned span() const { return maxCode - minCode; }
    unsigned countOf(unsigned code) const { return code < minCode || code > maxCode ? 0 : counts[code - minCode]; }
};

// What a power cut took off the end of a log, in the words the report uses; empty for a whole log.
using CutTailNote = std::string;

struct HistLog {
    std::string file;
    CutTailNote cutTail;
    std::vector<Pass> passes;
};

struct ChannelSummary {
    double mean = 0;
    double sd = 0;  // population standard deviation over the scans
    unsigned min = 0;
    unsigned max = 0;
    // The means of the first and the last tenth of the scans; the drift is their difference.
    double firstTenthMean = 0;
    double lastTenthMean = 0;
    double drift() const { return lastTenthMean - firstTenthMean; }
};

// One point of a scan log's series as the plots draw it: the scans of one stretch on one channel.
// Eight bytes, since every log of a report keeps its series until the page is written: a float
// mean is finer than a tenth of a pixel of the plots.
struct SeriesPoint {
    std::uint16_t min;
    std::uint16_t max;
    float mean;
};

// Exact sums over a run of scans on one channel.
struct ScanSums {
    std::int64_t sum = 0;
    std::int64_t sumOfSquares = 0;
    std::uint16_t min = codeCount - 1;
    std::uint16_t max = 0;
};

// A step at which most steady channels changed level at once: a range key, most likely.
// A change of range in a 48-channel log: found where most steady channels changed level at once,
// or named by the bench's run record, which knows the ranges.
struct LevelChange {
    std::uint64_t scan = 0;  // the first scan after the change, from 0
    unsigned channels = 0;   // channels that changed level; 0 for a change the run record names
    std::string fromRange;   // the ranges the run record names (UTF-8); empty for a change found
    std::string toRange;
    bool recorded() const { return !toRange.empty(); }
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

// A 48-channel log as the later sections need it, found while it was read: its figures, its
// range changes and segments, and its series for the plots. Its sums over the scans and its
// steps from scan to scan are gone once these were found, so that a log keeps the same few
// kilobytes (the series at most some hundred) whatever its length.
struct ScanLog {
    std::string file;
    CutTailNote cutTail;
    std::uint64_t scans = 0;
    std::uint64_t driftScans = 0;  // scans in each tenth; 0 when there are too few scans for a drift
    std::array<ChannelSummary, channelCount> channels{};
    unsigned bitsEverSet = 0;    // OR of every code
    unsigned bitsAlwaysSet = 0;  // AND of every code
    ScanAnalysis analysis;
    // Every step at which several channels moved, and how many of them the search for range changes
    // kept: more than it keeps, and a range change may be among the steps left out.
    std::uint64_t severalChannelSteps = 0;
    std::uint64_t largeStepsKept = 0;
    bool largeStepsFull() const { return severalChannelSteps > largeStepsKept; }
    // The small plots are about 300 pixels wide: more points than maxSeriesPoints would only weigh
    // down the page. Empty when the log was read without it.
    static constexpr std::size_t maxSeriesPoints = 150;
    // A page of many logs keeps every log's series until it is written: past pageSeriesPoints
    // points in all, each log gets fewer, down to minSeriesPoints, so that the page's memory does
    // not grow with the number of logs (200 logs of 150 points would hold 11 MB).
    static constexpr std::size_t pageSeriesPoints = 8 * maxSeriesPoints;
    static constexpr std::size_t minSeriesPoints = 30;
    static std::size_t seriesPointsFor(std::size_t logs) {
        return std::clamp(pageSeriesPoints / std::max<std::size_t>(logs, 1), minSeriesPoints, maxSeriesPoints);
    }
    std::uint64_t scansPerPoint = 1;  // the last point may cover fewer
    std::vector<std::array<SeriesPoint, channelCount>> series;
};

using Log = std::variant<HistLog, ScanLog>;

inline void addSums(ScanSums& total, const ScanSums& part) {
    total.sum += part.sum;
    total.sumOfSquares += part.sumOfSquares;
    total.min = std::min(total.min, part.min);
    total.max = std::max(total.max, part.max);
}
inline void addCode(ScanSums& sums, std::uint16_t code) {
    sums.sum += code;
    sums.sumOfSquares += std::int64_t{code} * code;
    sums.min = std::min(sums.min, code);
    sums.max = std::max(sums.max, code);
}
// Mean, RMS noise, min and max of `scans` scans of one channel; no drift.
ChannelSummary summarise(const ScanSums& sums, std::uint64_t scans);

// Noise-free bits of a peak-to-peak span: log2(4096 / span), 12 for a single code.
double noiseFreeBits(unsigned span);

}  // namespace report
