// The simulated card behind the four ports: a model with documented, deterministic inputs.
#pragma once

#include <cstdint>

namespace ports::sim_card {

inline constexpr int channelCount = 48;

// The voltage on a channel's input at a time on the console clock (nanoseconds), noise-free.
double inputVolts(int channel, std::int64_t at);
// The code a conversion of `volts` gives at a range code, before converter noise: bipolar ranges
// map -FS..+FS onto 0..4095, unipolar ones 0..FS, clipped at both ends.
std::uint16_t codeForVolts(double volts, int rangeCode);

void restoreStartValuesForTests();

}  // namespace ports::sim_card
