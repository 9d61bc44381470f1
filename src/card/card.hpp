// The card's state, register operations and range table, and the base address prompt.
#pragma once

#include <cstdint>

#include "ranges/input_ranges.hpp"

namespace card {

// The card's 48 inputs, numbered 0 to 47; the channel register takes other numbers too.
inline constexpr int channelCount = 48;
// A 12-bit converter: codes 0 to 4095.
inline constexpr int codeCount = 4096;
inline constexpr int rangeCount = input_ranges::rangeCount;
inline constexpr std::uint16_t defaultBase = 0x200;
inline constexpr std::uint16_t lowestBase = 0x100;
inline constexpr std::uint16_t highestBase = 0x3F0;

// Range texts as they show on the screen and in the logs: "\xF1" is the code page 437 plus-minus.
extern const char* const rangeTexts[rangeCount];

// Card state. Others read it; only this subsystem changes it (the monitor's Space key steps
// `channel` through SetChannel).
extern const std::uint16_t& base;
extern const std::uint16_t& channel;
extern const char (&gain)[34];
extern const std::uint16_t& temp;

void StartConv();
std::uint16_t GetConv();
void SetChannel(std::uint16_t CH);
void SetGain(std::uint16_t GAIN);

// Settles `base` with the operator, then has the installed bus follow it (a bus that holds access
// rights keeps only the card's four ports from then on). A planned run gives the answer it types
// (at most 4 characters), shown in the prompt as though the operator had typed it.
std::uint16_t AskForBaseAddress(const char* typedAnswer = nullptr);

void restoreStartValuesForTests();

}  // namespace card
