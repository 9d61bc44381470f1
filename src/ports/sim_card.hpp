// The simulated card behind the four ports: a model with documented, deterministic inputs.
#pragma once

#include <cstdint>

namespace ports::sim_card {

inline constexpr int channelCount = 48;

// The voltage on a channel's input at a time on the console clock (nanoseconds), noise-free.
// Channel numbers the card has no input for (48 and up) read 0 V.
double inputVolts(int channel, std::int64_t at);
// The code a conversion of `volts` gives at a range code (0 to 8), before converter noise: bipolar
// ranges map -FS..+FS onto 0..4095, unipolar ones 0..FS, clipped at both ends. Code k stands for
// the voltage low end + k LSB, so 0 V is 2048 on a bipolar range.
std::uint16_t codeForVolts(double volts, int rangeCode);

// Base 0x200, channel 0, range code 0, last result 0, the noise generator at its seed.
void restoreStartValuesForTests();

}  // namespace ports::sim_card
