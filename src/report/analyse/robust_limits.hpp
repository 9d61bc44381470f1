// quelnix-report limits-from: limits set from a batch of good cards' figures, robustly: each
// figure's median and its scaled median absolute deviation (1.4826 MAD, the standard deviation of
// a normal spread that a few outliers do not move), and limits a stated number of those from the
// median.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/stored_test.hpp"

namespace report {

// The fewest cards a limit is set from: below it a median and a MAD say too little of a spread.
inline constexpr std::size_t fewestCardsForLimits = 5;

// One figure's limits over the batch, for one channel and range.
struct DerivedLimit {
    FigureName name;  // the figure: scan_level, scan_noise, drift, level, noise, dnl, inl
    int channel = -1;
    std::string range;  // empty for the 48-channel log's figures
    std::size_t cards = 0;
    double median = 0;
    double spread = 0;         // the robust standard deviation: 1.4826 MAD, or the figures' median
                               // uncertainty where that is larger (a limit closer than the measurement
                               // can tell would judge nothing)
    double low = 0, high = 0;  // median -+ sigmas * spread
};

// The median of `values` (not empty); they are reordered.
double medianOf(std::vector<double>& values);

// The limits of every figure (missing codes aside) that at least fewestCardsForLimits of `tests`
// hold, one test a card.
std::vector<DerivedLimit> deriveLimits(const std::vector<StoredTest>& tests, double sigmas);

}  // namespace report
