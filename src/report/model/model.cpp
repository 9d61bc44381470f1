// Figures of the model that every analysis shares: volts per code, exact scan sums and what
// follows from them.
#include "model/model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace report {

bool reject(Problem& problem, const std::string& file, std::uint64_t line, std::string reason) {
    problem.file = file;
    problem.line = line;
    problem.reason = std::move(reason);
    return false;
}

double lsbVolts(const InputRange& range) { return (range.bipolar ? 2 * range.fullScale : range.fullScale) / codeCount; }

ChannelSummary summarise(const ScanSums& sums, std::uint64_t scans) {
    ChannelSummary summary;
    const auto n = static_cast<long double>(scans);
    const long double mean = sums.sum / n;
    const long double variance = sums.sumOfSquares / n - mean * mean;
    summary.mean = static_cast<double>(mean);
    summary.sd = static_cast<double>(std::sqrt(std::max(variance, 0.0L)));
    summary.min = sums.min;
    summary.max = sums.max;
    return summary;
}

// Span 0 (one code only) would be infinitely many bits; the converter has 12.
double noiseFreeBits(unsigned span) { return span == 0 ? dataBits : std::log2(static_cast<double>(codeCount) / span); }

}  // namespace report
