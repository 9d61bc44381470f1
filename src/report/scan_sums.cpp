// The sums of a 48-channel log in memory that does not grow with its scans, and exact sums over any
// run of its scans.
#include "report/scan_sums.hpp"

#include <algorithm>

#include "report/line_reader.hpp"

namespace report {

namespace {
constexpr unsigned highestCode = codeCount - 1;

bool reject(Problem& problem, const std::string& file, std::uint64_t line, std::string reason) {
    problem.file = file;
    problem.line = line;
    problem.reason = std::move(reason);
    return false;
}
}  // namespace

void ScanAccumulator::add(const Scan& scan, std::uint64_t offset, std::uint64_t line) {
    if (scans_ == 0) previous_ = scan;
    if (buckets_.empty() || inLastBucket_ == scansPerBucket_) {
        if (buckets_.size() == maxBuckets) mergeBucketPairs();
        buckets_.emplace_back();
        bucketOffsets_.push_back(offset);
        bucketLines_.push_back(line);
        inLastBucket_ = 0;
    }
    ScanBucket& bucket = buckets_.back();
    unsigned everSet = 0;
    unsigned alwaysSet = highestCode;
    ScanStep step;
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const std::uint16_t code = scan[channel];
        addCode(bucket[channel], code);
        everSet |= code;
        alwaysSet &= code;
        const int change = int{code} - previous_[channel];
        const auto size = static_cast<unsigned>(change < 0 ? -change : change);
        ++stepSizes_[channel][std::min<std::size_t>(size, ScanLog::stepSizeCount - 1)];
        step.change[channel] = static_cast<std::int16_t>(change);
        step.channelsMoved += size >= smallestJump;
    }
    if (step.channelsMoved >= 2) keepLargeStep(step);
    previous_ = scan;
    bitsEverSet_ |= everSet;
    bitsAlwaysSet_ &= alwaysSet;
    ++inLastBucket_;
    ++scans_;
}

bool ScanAccumulator::finish(ScanLog& log, Problem& problem) {
    log.scans = scans_;
    log.bitsEverSet = bitsEverSet_;
    log.bitsAlwaysSet = scans_ ? bitsAlwaysSet_ : 0;
    if (scans_ == 0) return true;
    std::array<ScanSums, channelCount> whole{};
    for (const ScanBucket& bucket : buckets_)
        for (std::size_t channel = 0; channel < channelCount; ++channel)
            addSums(whole[channel], bucket[channel]);
    for (std::size_t channel = 0; channel < channelCount; ++channel)
        log.channels[channel] = summarise(whole[channel], scans_);

    log.scansPerPoint = scansPerBucket_;
    log.series.resize(buckets_.size());
    for (std::size_t b = 0; b < buckets_.size(); ++b) {
        const std::uint64_t inBucket = b + 1 < buckets_.size() ? scansPerBucket_ : inLastBucket_;
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            const ScanSums& cell = buckets_[b][channel];
            log.series[b][channel] = {
                cell.min, cell.max,
                static_cast<float>(static_cast<double>(cell.sum) / static_cast<double>(inBucket))};
        }
    }
    log.buckets = std::move(buckets_);
    log.bucketOffsets = std::move(bucketOffsets_);
    log.bucketLines = std::move(bucketLines_);
    // The first scan has no step before it: take out the zero step add() counted for it.
    for (auto& sizes : stepSizes_) --sizes[0];
    log.stepSizes = stepSizes_;
    log.largeSteps = std::move(largeSteps_);
    log.severalChannelSteps = severalChannelSteps_;

    const std::uint64_t tenth = scans_ / 10;
    log.driftScans = tenth;
    if (tenth == 0) return true;
    std::array<ScanSums, channelCount> first{};
    std::array<ScanSums, channelCount> last{};
    if (!sumScans(log, 0, tenth, first, problem)) return false;
    if (!sumScans(log, scans_ - tenth, scans_, last, problem)) return false;
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        log.channels[channel].firstTenthMean =
            static_cast<double>(first[channel].sum) / static_cast<double>(tenth);
        log.channels[channel].lastTenthMean =
            static_cast<double>(last[channel].sum) / static_cast<double>(tenth);
    }
    return true;
}

void ScanAccumulator::mergeBucketPairs() {
    const std::size_t half = buckets_.size() / 2;
    for (std::size_t b = 0; b < half; ++b) {
        ScanBucket merged;
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            merged[channel] = buckets_[2 * b][channel];
            addSums(merged[channel], buckets_[2 * b + 1][channel]);
        }
        buckets_[b] = merged;
        bucketOffsets_[b] = bucketOffsets_[2 * b];
        bucketLines_[b] = bucketLines_[2 * b];
    }
    buckets_.resize(half);
    bucketOffsets_.resize(half);
    bucketLines_.resize(half);
    scansPerBucket_ *= 2;
    inLastBucket_ = scansPerBucket_;
}

// A min-heap on channelsMoved: the step that moved the fewest channels goes first when full.
void ScanAccumulator::keepLargeStep(ScanStep& step) {
    ++severalChannelSteps_;
    const auto fewerMoved = [](const ScanStep& a, const ScanStep& b) {
        return a.channelsMoved > b.channelsMoved;
    };
    if (largeSteps_.size() == ScanLog::maxLargeSteps) {
        if (step.channelsMoved <= largeSteps_.front().channelsMoved) return;
        std::pop_heap(largeSteps_.begin(), largeSteps_.end(), fewerMoved);
        largeSteps_.pop_back();
    }
    step.scan = scans_;
    largeSteps_.push_back(step);
    std::push_heap(largeSteps_.begin(), largeSteps_.end(), fewerMoved);
}

bool sumScans(const ScanLog& log, std::uint64_t first, std::uint64_t end,
              std::array<ScanSums, channelCount>& sums, Problem& problem) {
    sums.fill(ScanSums{});
    const std::uint64_t perBucket = log.scansPerPoint;
    LineReader reader;
    bool opened = false;
    for (std::uint64_t b = first / perBucket; b < log.buckets.size() && b * perBucket < end; ++b) {
        const std::uint64_t bucketFirst = b * perBucket;
        const std::uint64_t bucketEnd = std::min(bucketFirst + perBucket, log.scans);
        if (first <= bucketFirst && bucketEnd <= end) {
            for (std::size_t channel = 0; channel < channelCount; ++channel)
                addSums(sums[channel], log.buckets[b][channel]);
            continue;
        }
        if (!opened && !reader.open(log.file, problem)) return false;
        opened = true;
        if (!reader.seek(log.bucketOffsets[b], log.bucketLines[b], problem)) return false;
        for (std::uint64_t scanIndex = bucketFirst; scanIndex < std::min(bucketEnd, end); ++scanIndex) {
            std::string_view line;
            Scan scan;
            if (reader.next(line, problem) != LineReader::Result::line || !parseScanFast(line, scan))
                return reject(problem, reader.path(), reader.lineNumber(),
                              "the file changed while it was being read");
            if (scanIndex < first) continue;
            for (std::size_t channel = 0; channel < channelCount; ++channel) addCode(sums[channel], scan[channel]);
        }
    }
    return true;
}

}  // namespace report
