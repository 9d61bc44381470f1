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

// Faults the card can be made to play on top of its inputs, so that a jig's limits and the report can
// be proven against a known-bad card. None by default: then the card is the good one above.
enum class FaultKind : std::uint8_t {
    StuckBit,      // data bit `target` (0 to 11) of every code reads `value` (0 or 1)
    MissingCode,   // code `target` never comes: its neighbours take half of its width each
    WideCode,      // code `target` is two codes wide: it takes half of each neighbour's width
    DeadChannel,   // channel `target` converts to code `value` whatever its input and range
    NoisyChannel,  // channel `target` carries `value` codes rms of noise more, on every range
    Offset,        // every conversion reads `value` codes higher (lower when negative)
    Gain,          // the input is amplified by `value` percent more (about 0 V)
    AbsentCard,    // no card at all: every port reads 0xFF, writes go nowhere
};
inline constexpr int allRanges = -1;
struct Fault {
    FaultKind kind;
    int target;     // the bit, code or channel it acts on; unused by Offset, Gain and AbsentCard
    int rangeCode;  // MissingCode, WideCode, Offset and Gain: the range code it acts on, or allRanges
    double value;
};
inline constexpr int faultCapacity = 32;

// Adds one fault to those the card plays from its next conversion on. False when there is no room.
bool addFault(const Fault& fault);

// Base 0x200, channel 0, range code 0, last result 0, the noise generator at its seed, no fault.
void restoreStartValuesForTests();

}  // namespace ports::sim_card
