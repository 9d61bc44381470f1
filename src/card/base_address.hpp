// Inside the card subsystem: the prompt is the one writer of the base address.
#pragma once

#include <cstdint>

namespace card {
void acceptBase(std::uint16_t newBase);
// Tells the installed bus the settled base, before the first register access at it.
void settleBaseOnBus();
}  // namespace card
