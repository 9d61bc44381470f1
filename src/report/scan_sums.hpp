// quelnix-report: the sums of a 48-channel log as it is read, in memory that does not grow with
// its scans, and exact sums over any run of its scans.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "report/model.hpp"

namespace report {

using Scan = std::array<std::uint16_t, channelCount>;

// One scan row without its CR LF into its 48 codes; false for anything that is not exactly a
// scan row (the reader then says what is wrong).
bool parseScanFast(std::string_view line, Scan& scan);

// Statistics of a 48-channel log in memory that does not grow with the number of scans.
//
// The means and standard deviations come from exact integer sums of the codes and their squares
// (they stay far inside 64 bits for any log a disk holds), added up from the buckets below.
//
// For the plots, the drift and the segments of a log, the scans are grouped in at most
// maxBuckets buckets of equal size; when a new bucket would exceed that, neighbours are merged
// pairwise and the bucket size doubles. Each bucket keeps per channel the sum, sum of squares,
// min and max of its scans, and the file offset of its first scan. Sums over any run of scans
// (sumScans) come from the whole buckets it covers, and the part of a bucket at either edge
// (fewer than one bucket of scans) is read again from the file at the bucket's offset. So the
// drift is exact, costs a re-read of at most two buckets, and needs the log to be a regular file.
//
// Each step from one scan to the next counts towards the channel's table of step sizes, and the
// steps at which several channels moved at once are kept, the largest maxLargeSteps of them, for
// the search for range changes.
class ScanAccumulator {
public:
    static constexpr std::size_t maxBuckets = 1024;

    // The scan at file offset `offset`, line `line`.
    void add(const Scan& scan, std::uint64_t offset, std::uint64_t line);
    // Fills in the log's figures; reads the file again for the drift's edges.
    bool finish(ScanLog& log, Problem& problem);

private:
    void mergeBucketPairs();
    void keepLargeStep(ScanStep& step);

    std::uint64_t scans_ = 0;
    Scan previous_{};
    unsigned bitsEverSet_ = 0;
    unsigned bitsAlwaysSet_ = codeCount - 1;
    std::vector<ScanBucket> buckets_;
    std::vector<std::uint64_t> bucketOffsets_;
    std::vector<std::uint64_t> bucketLines_;
    std::uint64_t scansPerBucket_ = 1;
    std::uint64_t inLastBucket_ = 0;
    std::array<std::array<std::uint64_t, ScanLog::stepSizeCount>, channelCount> stepSizes_{};
    std::vector<ScanStep> largeSteps_;
    std::uint64_t severalChannelSteps_ = 0;
};

// The sums of scans first to end - 1 (counted from 0) of a 48-channel log that readLog read;
// reads the file again for the scans at the edges that fill only part of a bucket.
bool sumScans(const ScanLog& log, std::uint64_t first, std::uint64_t end,
              std::array<ScanSums, channelCount>& sums, Problem& problem);

}  // namespace report
