// quelnix-report: the sums of a 48-channel log as it is read, in memory that does not grow with
// its scans, and exact sums over any run of its scans.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "read/line_reader.hpp"

namespace report {

using Scan = std::array<std::uint16_t, channelCount>;

// One scan row without its CR LF into its 48 codes; false for anything that is not exactly a
// scan row (the reader then says what is wrong).
bool parseScanFast(std::string_view line, Scan& scan);

using ScanBucket = std::array<ScanSums, channelCount>;

// The scans of a log in buckets of scansPerBucket each, with the file offset and line of each
// bucket's first scan, so that any run of scans can be summed exactly: whole buckets from here,
// the edges read again from the file (sumScans).
struct ScanBuckets {
    std::uint64_t scans = 0;
    std::uint64_t scansPerBucket = 1;  // the last bucket may hold fewer
    std::vector<ScanBucket> sums;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> lines;
    FileIdentity file;  // the offsets are into this file as it was read
};

// The change of every channel from one scan to the next, kept for the steps at which several
// channels moved at once: where a range change may have happened.
inline constexpr unsigned smallestJump = 3;  // codes; a step under this is noise on any channel
struct ScanStep {
    std::uint64_t scan = 0;      // index of the scan after the step, from 0
    unsigned channelsMoved = 0;  // channels whose code changed by smallestJump or more
    std::array<std::int16_t, channelCount> change{};
};

struct ScanSteps {
    // How often each channel's code changed by 0, 1, ... codes from one scan to the next; the
    // last entry counts every larger step. The search for range changes needs no more: a
    // channel whose median step is larger than that is no steady input.
    static constexpr std::size_t sizeCount = 10;
    std::array<std::array<std::uint64_t, sizeCount>, channelCount> sizes{};
    // The steps at which the most channels moved, at most maxLargeSteps of them, in no order.
    static constexpr std::size_t maxLargeSteps = 1024;
    std::vector<ScanStep> large;
    // Every step at which several channels moved, kept or not: more than `large` holds once that
    // table was full, and then a range change may be among the steps left out.
    std::uint64_t severalChannels = 0;
};

// The scans of a block of rows that fall into one bucket, added up.
struct ScanRun {
    std::uint32_t firstRow = 0;
    std::uint32_t rows = 0;
    std::array<std::int64_t, channelCount> sum;
    std::array<std::int64_t, channelCount> sumOfSquares;
    std::array<std::int16_t, channelCount> min;  // signed: codes are below 4096, and SSE2 has no
    std::array<std::int16_t, channelCount> max;  // unsigned 16-bit minimum
};

// What a worker thread finds in a block of rows, for the reading thread to add up: the sums of
// its runs of scans, one run for each bucket it touches, and its steps from scan to scan after
// its first scan (whose step is from the block before).
struct BlockSummary {
    std::vector<ScanRun> runs;
    std::uint16_t bitsEverSet = 0;
    std::uint16_t bitsAlwaysSet = 0;
    std::array<std::array<std::uint32_t, ScanSteps::sizeCount>, channelCount> sizes{};
    std::vector<std::uint32_t> severalMoved;  // the rows whose step moved two channels or more
};
// The summary of `rows` scans, the first of them scan `firstScan` of its log (from 0).
void summariseBlock(const Scan* scans, std::size_t rows, std::uint64_t firstScan, BlockSummary& summary);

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
// the search for range changes; within a block of rows, a worker thread has counted them.
//
// The rows come in blocks that a worker thread has summarised (summariseBlock): the sums of each
// bucket's scans in the block, kept as one array per sum, so that the compiler adds a scan to all
// 48 channels at once with vector instructions, and the steps from scan to scan, whose table of
// sizes, a look-up per channel, is counted in a loop of its own.
// What reading a 48-channel log leaves for the search for its range changes and segments.
struct ScanTrace {
    std::unique_ptr<ScanBuckets> buckets;
    ScanSteps steps;
};

class ScanAccumulator {
public:
    static constexpr std::size_t maxBuckets = 1024;

    ScanAccumulator();
    ~ScanAccumulator();
    ScanAccumulator(const ScanAccumulator&) = delete;
    ScanAccumulator& operator=(const ScanAccumulator&) = delete;

    // The next `rows` scans, each at its file offset and line, as summariseBlock found them.
    void addBlock(const Scan* scans, const std::uint64_t* offsets, const std::uint64_t* lines, std::size_t rows,
                  const BlockSummary& summary);
    // The bucket size when scan `scan` (from 0) is added: it doubles each time maxBuckets are full.
    static std::uint64_t scansPerBucketAt(std::uint64_t scan);
    // Fills in the log's figures and its series of at most `seriesPoints` points (none for 0); reads the file again for the
    // edges of the drift, and refuses it if it is no longer `file`.
    bool finish(ScanLog& log, const FileIdentity& file, std::size_t seriesPoints, Problem& problem);
    // What the search for range changes needs once the log is read: the buckets and the steps. No
    // buckets when the log held no scan.
    ScanTrace takeTrace();

private:
    void addRun(const ScanRun& run, std::uint64_t offset, std::uint64_t line);
    void closeBucket();
    void mergeBucketPairs();
    void keepLargeStep(std::uint64_t scan, const std::array<std::int16_t, channelCount>& change,
                       unsigned channelsMoved);

    std::uint64_t scans_ = 0;
    Scan previous_{};
    std::uint16_t bitsEverSet_ = 0;
    std::uint16_t bitsAlwaysSet_ = codeCount - 1;
    // The open bucket: signed 16-bit extremes, as codes are below 4096 and SSE2 has no unsigned
    // 16-bit minimum.
    std::array<std::int64_t, channelCount> openSum_{};
    std::array<std::int64_t, channelCount> openSumOfSquares_{};
    std::array<std::int16_t, channelCount> openMin_{};
    std::array<std::int16_t, channelCount> openMax_{};
    std::uint64_t inOpenBucket_ = 0;
    // The closed buckets added up, as they close.
    std::array<std::int64_t, channelCount> wholeSum_{};
    std::array<std::int64_t, channelCount> wholeSumOfSquares_{};
    std::array<std::int16_t, channelCount> wholeMin_{};
    std::array<std::int16_t, channelCount> wholeMax_{};
    std::unique_ptr<ScanBuckets> buckets_;  // room for maxBuckets, kept from one log for the next
    ScanSteps steps_;
};

// The sums of scans first to end - 1 (counted from 0) of the 48-channel log `file`, from its
// buckets; reads the file again for the scans at the edges that fill only part of a bucket.
bool sumScans(const std::string& file, const ScanBuckets& buckets, std::uint64_t first, std::uint64_t end,
              std::array<ScanSums, channelCount>& sums, Problem& problem);

// The drift's figures of scans first to end - 1: the scans in each tenth (none when there are
// fewer than 10 scans), and each channel's mean over the first and over the last tenth.
bool tenthMeans(const std::string& file, const ScanBuckets& buckets, std::uint64_t first, std::uint64_t end,
                std::uint64_t& driftScans, std::array<ChannelSummary, channelCount>& channels, Problem& problem);

}  // namespace report
