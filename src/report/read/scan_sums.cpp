// The sums of a 48-channel log in memory that does not grow with its scans, and exact sums over any
// run of its scans.
#include "read/scan_sums.hpp"

#include <algorithm>
#include <limits>

#include "read/line_reader.hpp"
#include "read/spare_pool.hpp"

namespace report {

namespace {
// The step from `before` to `after`: each channel's change, and how many moved by smallestJump or
// more. Plain loops over arrays, no branch: each one becomes a few vector instructions.
unsigned stepBetween(const Scan& before, const Scan& after, std::array<std::int16_t, channelCount>& change,
                     std::array<std::uint16_t, channelCount>& size) {
    unsigned channelsMoved = 0;
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        change[channel] = static_cast<std::int16_t>(after[channel] - before[channel]);
        size[channel] = static_cast<std::uint16_t>(change[channel] < 0 ? -change[channel] : change[channel]);
        channelsMoved += size[channel] >= smallestJump;
    }
    return channelsMoved;
}

template <typename Count>
void countSizes(const std::array<std::uint16_t, channelCount>& size,
                std::array<std::array<Count, ScanSteps::sizeCount>, channelCount>& sizes) {
    for (std::size_t channel = 0; channel < channelCount; ++channel)
        ++sizes[channel][std::min<std::size_t>(size[channel], ScanSteps::sizeCount - 1)];
}
}  // namespace

namespace {
SparePool<ScanBuckets> spareBuckets;
}  // namespace

ScanAccumulator::ScanAccumulator() : buckets_(spareBuckets.take()) {
    if (buckets_) {
        buckets_->scans = 0;
        buckets_->scansPerBucket = 1;
        buckets_->sums.clear();
        buckets_->offsets.clear();
        buckets_->lines.clear();
        return;
    }
    buckets_ = std::make_unique<ScanBuckets>();
    buckets_->sums.reserve(maxBuckets);
    buckets_->offsets.reserve(maxBuckets);
    buckets_->lines.reserve(maxBuckets);
}

ScanAccumulator::~ScanAccumulator() { spareBuckets.giveBack(std::move(buckets_)); }

std::uint64_t ScanAccumulator::scansPerBucketAt(std::uint64_t scan) {
    std::uint64_t perBucket = 1;
    while (scan >= maxBuckets * perBucket) perBucket *= 2;
    return perBucket;
}

void summariseBlock(const Scan* scans, std::size_t rows, std::uint64_t firstScan, BlockSummary& summary) {
    for (auto& sizes : summary.sizes) sizes.fill(0);
    summary.severalMoved.clear();
    std::array<std::int16_t, channelCount> change;
    std::array<std::uint16_t, channelCount> size;
    for (std::size_t row = 1; row < rows; ++row) {
        if (stepBetween(scans[row - 1], scans[row], change, size) >= 2)
            summary.severalMoved.push_back(static_cast<std::uint32_t>(row));
        countSizes(size, summary.sizes);
    }

    summary.runs.clear();
    std::uint16_t everSet = 0;
    std::uint16_t alwaysSet = highestCode;
    for (std::size_t row = 0; row < rows;) {
        // Up to the start of the next bucket: a multiple of the bucket size, which only grows
        // at a multiple of its new size.
        const std::uint64_t scan = firstScan + row;
        const std::uint64_t perBucket = ScanAccumulator::scansPerBucketAt(scan);
        const std::size_t end = std::min<std::uint64_t>(rows, row + perBucket - scan % perBucket);
        ScanRun& run = summary.runs.emplace_back();
        run.firstRow = static_cast<std::uint32_t>(row);
        run.rows = static_cast<std::uint32_t>(end - row);
        run.sum.fill(0);
        run.sumOfSquares.fill(0);
        run.min.fill(static_cast<std::int16_t>(highestCode));
        run.max.fill(0);
        // In 32 bits, four channels to a vector instruction, maxInPart scans at a time: as many
        // squares of 4095 as still fit.
        constexpr std::size_t maxInPart = 256;
        static_assert(std::uint64_t{maxInPart} * highestCode * highestCode <=
                      std::numeric_limits<std::uint32_t>::max());
        for (std::size_t part = row; part < end; part += maxInPart) {
            std::array<std::uint32_t, channelCount> sum{};
            std::array<std::uint32_t, channelCount> sumOfSquares{};
            for (std::size_t at = part; at < std::min(end, part + maxInPart); ++at) {
                // Plain loops over arrays, no branch: each one becomes a few vector instructions.
                for (std::size_t channel = 0; channel < channelCount; ++channel) {
                    const std::uint16_t code = scans[at][channel];
                    sum[channel] += code;
                    sumOfSquares[channel] += static_cast<std::uint32_t>(code) * code;
                    run.min[channel] = std::min(run.min[channel], static_cast<std::int16_t>(code));
                    run.max[channel] = std::max(run.max[channel], static_cast<std::int16_t>(code));
                    everSet |= code;
                    alwaysSet &= code;
                }
            }
            for (std::size_t channel = 0; channel < channelCount; ++channel) {
                run.sum[channel] += sum[channel];
                run.sumOfSquares[channel] += sumOfSquares[channel];
            }
        }
        row = end;
    }
    summary.bitsEverSet = everSet;
    summary.bitsAlwaysSet = alwaysSet;
}

void ScanAccumulator::addBlock(const Scan* scans, const std::uint64_t* offsets, const std::uint64_t* lines,
                               std::size_t rows, const BlockSummary& summary) {
    if (rows == 0) return;
    if (scans_ == 0) {
        previous_ = scans[0];
        wholeMin_.fill(static_cast<std::int16_t>(highestCode));
    }
    // The block's first step is from the block before; the first scan of all counts a zero step,
    // which finish() takes out again.
    std::array<std::int16_t, channelCount> change;
    std::array<std::uint16_t, channelCount> size;
    if (const unsigned moved = stepBetween(previous_, scans[0], change, size); moved >= 2)
        keepLargeStep(scans_, change, moved);
    countSizes(size, steps_.sizes);
    for (std::size_t channel = 0; channel < channelCount; ++channel)
        for (std::size_t step = 0; step < ScanSteps::sizeCount; ++step)
            steps_.sizes[channel][step] += summary.sizes[channel][step];
    for (const std::uint32_t row : summary.severalMoved)
        keepLargeStep(scans_ + row, change, stepBetween(scans[row - 1], scans[row], change, size));
    previous_ = scans[rows - 1];
    bitsEverSet_ |= summary.bitsEverSet;
    bitsAlwaysSet_ &= summary.bitsAlwaysSet;
    for (const ScanRun& run : summary.runs) addRun(run, offsets[run.firstRow], lines[run.firstRow]);
}

void ScanAccumulator::addRun(const ScanRun& run, std::uint64_t offset, std::uint64_t line) {
    if (scans_ == 0 || inOpenBucket_ == buckets_->scansPerBucket) {
        if (scans_ != 0) {
            closeBucket();
            if (buckets_->sums.size() == maxBuckets) mergeBucketPairs();
        }
        buckets_->offsets.push_back(offset);
        buckets_->lines.push_back(line);
        openSum_.fill(0);
        openSumOfSquares_.fill(0);
        openMin_.fill(static_cast<std::int16_t>(highestCode));
        openMax_.fill(0);
        inOpenBucket_ = 0;
    }
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        openSum_[channel] += run.sum[channel];
        openSumOfSquares_[channel] += run.sumOfSquares[channel];
        openMin_[channel] = std::min(openMin_[channel], run.min[channel]);
        openMax_[channel] = std::max(openMax_[channel], run.max[channel]);
    }
    inOpenBucket_ += run.rows;
    scans_ += run.rows;
}

void ScanAccumulator::closeBucket() {
    ScanBucket& bucket = buckets_->sums.emplace_back();
    for (std::size_t channel = 0; channel < channelCount; ++channel)
        bucket[channel] = {openSum_[channel], openSumOfSquares_[channel], static_cast<std::uint16_t>(openMin_[channel]),
                           static_cast<std::uint16_t>(openMax_[channel])};
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        wholeSum_[channel] += openSum_[channel];
        wholeSumOfSquares_[channel] += openSumOfSquares_[channel];
        wholeMin_[channel] = std::min(wholeMin_[channel], openMin_[channel]);
        wholeMax_[channel] = std::max(wholeMax_[channel], openMax_[channel]);
    }
}

bool ScanAccumulator::finish(ScanLog& log, const FileIdentity& file, std::size_t seriesPoints, Problem& problem) {
    buckets_->file = file;
    log.scans = scans_;
    log.bitsEverSet = bitsEverSet_;
    log.bitsAlwaysSet = scans_ ? bitsAlwaysSet_ : 0;
    if (scans_ == 0) return true;
    closeBucket();
    buckets_->scans = scans_;
    const std::vector<ScanBucket>& buckets = buckets_->sums;
    const std::uint64_t perBucket = buckets_->scansPerBucket;
    for (std::size_t channel = 0; channel < channelCount; ++channel)
        log.channels[channel] =
            summarise({wholeSum_[channel], wholeSumOfSquares_[channel], static_cast<std::uint16_t>(wholeMin_[channel]),
                       static_cast<std::uint16_t>(wholeMax_[channel])},
                      scans_);

    if (seriesPoints > 0) {
        // Each point of the series draws `group` neighbouring buckets.
        const std::size_t count = buckets.size();
        const std::size_t group = std::max<std::size_t>(1, (count + seriesPoints - 1) / seriesPoints);
        log.scansPerPoint = perBucket * group;
        log.series.resize((count + group - 1) / group);
        for (std::size_t first = 0; first < count; first += group) {
            const std::size_t last = std::min(first + group, count);
            for (std::size_t channel = 0; channel < channelCount; ++channel) {
                SeriesPoint point{static_cast<std::uint16_t>(highestCode), 0, 0};
                double meanSum = 0, scans = 0;
                for (std::size_t b = first; b < last; ++b) {
                    const ScanSums& cell = buckets[b][channel];
                    const std::uint64_t inBucket = b + 1 < count ? perBucket : scans_ - perBucket * (count - 1);
                    // A bucket's mean was a float when the series kept every bucket: the plots
                    // stay as they were.
                    const auto mean = static_cast<float>(static_cast<double>(cell.sum) / static_cast<double>(inBucket));
                    point.min = std::min(point.min, cell.min);
                    point.max = std::max(point.max, cell.max);
                    meanSum += mean * static_cast<double>(inBucket);
                    scans += static_cast<double>(inBucket);
                }
                point.mean = static_cast<float>(meanSum / scans);
                log.series[first / group][channel] = point;
            }
        }
    }
    // The first scan has no step before it: take out the zero step add() counted for it.
    for (auto& sizes : steps_.sizes) --sizes[0];

    if (!tenthMeans(log.file, *buckets_, 0, scans_, log.driftScans, log.channels, problem)) return false;
    log.severalChannelSteps = steps_.severalChannels;
    log.largeStepsKept = steps_.large.size();
    return true;
}

ScanTrace ScanAccumulator::takeTrace() {
    ScanTrace trace;
    if (scans_ > 0) trace.buckets = std::move(buckets_);
    trace.steps = std::move(steps_);
    return trace;
}

void ScanAccumulator::mergeBucketPairs() {
    std::vector<ScanBucket>& buckets = buckets_->sums;
    const std::size_t half = buckets.size() / 2;
    for (std::size_t b = 0; b < half; ++b) {
        ScanBucket merged;
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            merged[channel] = buckets[2 * b][channel];
            addSums(merged[channel], buckets[2 * b + 1][channel]);
        }
        buckets[b] = merged;
        buckets_->offsets[b] = buckets_->offsets[2 * b];
        buckets_->lines[b] = buckets_->lines[2 * b];
    }
    buckets.resize(half);
    buckets_->offsets.resize(half);
    buckets_->lines.resize(half);
    buckets_->scansPerBucket *= 2;
}

// A min-heap on channelsMoved: the step that moved the fewest channels goes first when full.
void ScanAccumulator::keepLargeStep(std::uint64_t scan, const std::array<std::int16_t, channelCount>& change,
                                    unsigned channelsMoved) {
    const auto fewerMoved = [](const ScanStep& a, const ScanStep& b) { return a.channelsMoved > b.channelsMoved; };
    ++steps_.severalChannels;
    std::vector<ScanStep>& large = steps_.large;
    if (large.size() == ScanSteps::maxLargeSteps) {
        if (channelsMoved <= large.front().channelsMoved) return;
        std::pop_heap(large.begin(), large.end(), fewerMoved);
        large.pop_back();
    }
    large.push_back({scan, channelsMoved, change});
    std::push_heap(large.begin(), large.end(), fewerMoved);
}

bool sumScans(const std::string& file, const ScanBuckets& buckets, std::uint64_t first, std::uint64_t end,
              std::array<ScanSums, channelCount>& sums, Problem& problem) {
    sums.fill(ScanSums{});
    const std::uint64_t perBucket = buckets.scansPerBucket;
    LineReader reader;
    bool opened = false;
    for (std::uint64_t b = first / perBucket; b < buckets.sums.size() && b * perBucket < end; ++b) {
        const std::uint64_t bucketFirst = b * perBucket;
        const std::uint64_t bucketEnd = std::min(bucketFirst + perBucket, buckets.scans);
        if (first <= bucketFirst && bucketEnd <= end) {
            for (std::size_t channel = 0; channel < channelCount; ++channel)
                addSums(sums[channel], buckets.sums[b][channel]);
            continue;
        }
        if (!opened && !reader.open(file, problem, &buckets.file)) return false;
        opened = true;
        if (!reader.seek(buckets.offsets[b], buckets.lines[b], problem)) return false;
        for (std::uint64_t scanIndex = bucketFirst; scanIndex < std::min(bucketEnd, end); ++scanIndex) {
            std::string_view line;
            Scan scan;
            const LineReader::Result result = reader.next(line, problem);
            if (result == LineReader::Result::error && problem.line == 0) return false;  // a read error, in its words
            if (result != LineReader::Result::line || !parseScanFast(line, scan))
                return reject(problem, reader.path(), reader.lineNumber(), "the file changed while it was being read");
            if (scanIndex < first) continue;
            for (std::size_t channel = 0; channel < channelCount; ++channel) addCode(sums[channel], scan[channel]);
        }
    }
    return true;
}

bool tenthMeans(const std::string& file, const ScanBuckets& buckets, std::uint64_t first, std::uint64_t end,
                std::uint64_t& driftScans, std::array<ChannelSummary, channelCount>& channels, Problem& problem) {
    driftScans = (end - first) / 10;
    if (driftScans == 0) return true;
    std::array<ScanSums, channelCount> firstTenth{};
    std::array<ScanSums, channelCount> lastTenth{};
    if (!sumScans(file, buckets, first, first + driftScans, firstTenth, problem) ||
        !sumScans(file, buckets, end - driftScans, end, lastTenth, problem))
        return false;
    const auto tenth = static_cast<double>(driftScans);
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        channels[channel].firstTenthMean = static_cast<double>(firstTenth[channel].sum) / tenth;
        channels[channel].lastTenthMean = static_cast<double>(lastTenth[channel].sum) / tenth;
    }
    return true;
}

}  // namespace report
