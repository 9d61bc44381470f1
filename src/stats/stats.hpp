// Signal statistics of the monitor's code stream: histogram passes and span sets.
#pragma once

#include <cstdint>

#include "card/card.hpp"

namespace stats {

inline constexpr std::uint16_t HistNumSamples = 1001;
inline constexpr int sampleCapacity = 10000;
inline constexpr int spanSetCount = 10;

// Pass state, read-only for others (the tests look at it), changed only here; the histogram log is
// handed a completed pass's counts instead (logs::LogHistogramPass).
extern const std::uint16_t& sample_count;
extern const std::uint16_t (&sample)[sampleCapacity];
extern const std::uint16_t (&fullCounts)[card::codeCount];

void histogram(std::uint16_t raw_data, std::uint8_t x, std::uint8_t y);
void ResetHistogramPass();
void DisplayHistogramOnScreen(std::uint8_t x, std::uint8_t y);

// Where the span sets stand, read-only for others; the largest and smallest code of the set under
// way and the spans themselves are span's alone.
extern const std::uint16_t& curSample;
extern const std::uint16_t& curSet;

void span(std::uint16_t raw_data, std::uint8_t x, std::uint8_t y);

void restoreStartValuesForTests();

}  // namespace stats
