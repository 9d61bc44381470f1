// Card registers and conversions: the only code that touches the card's ports.
#include "card/card.hpp"

#include <cstring>

#include "card/base_address.hpp"
#include "console/console.hpp"
#include "ports/bus.hpp"

namespace card {

const char* const rangeTexts[rangeCount] = {
    input_ranges::ranges[0].text, input_ranges::ranges[1].text, input_ranges::ranges[2].text,
    input_ranges::ranges[3].text, input_ranges::ranges[4].text, input_ranges::ranges[5].text,
    input_ranges::ranges[6].text, input_ranges::ranges[7].text, input_ranges::ranges[8].text,
};

namespace {
// Register map, as offsets from base.
constexpr std::uint16_t highResultPort = 0;  // read: bits 11..4 of the code
constexpr std::uint16_t controlPort = 1;     // read: bits 3..0 of the code in 7..4; write 0: start
constexpr std::uint16_t channelPort = 2;     // write: channel number
constexpr std::uint16_t rangePort = 3;       // write: range code with bit 5 set
constexpr std::uint8_t rangeByteFlag = 0x20;

std::uint16_t cardBase = defaultBase;
std::uint16_t cardChannel = 0;
char cardGain[34] = "";
std::uint16_t cardTemp = 0;
}  // namespace

const std::uint16_t& base = cardBase;
const std::uint16_t& channel = cardChannel;
const char (&gain)[34] = cardGain;
const std::uint16_t& temp = cardTemp;

void StartConv() {
    ports::outportb(cardBase + controlPort, 0);
    console::delay(1);  // the card's conversion time; no busy bit is polled
}

std::uint16_t GetConv() {
    const std::uint16_t zero = ports::inportb(cardBase + highResultPort);
    console::delay(1);
    const std::uint16_t one = ports::inportb(cardBase + controlPort);
    cardTemp = static_cast<std::uint16_t>(zero * 256 + one);

    const int column = console::wherex();
    const int row = console::wherey();
    console::gotoxy(30, 40);
    console::printf("+0=%02hX, +1=%02hX  ", zero, one);
    console::gotoxy(column, row);

    return cardTemp >> 4;  // the low 4 bits of the low byte are not part of the code
}

void SetChannel(std::uint16_t CH) {
    ports::outportb(cardBase + channelPort, static_cast<std::uint8_t>(CH & 0xFF));
    cardChannel = CH;
    console::delay(1);
}

void SetGain(std::uint16_t GAIN) {
    const auto rangeCode = static_cast<std::uint8_t>(GAIN & 0xFF);
    ports::outportb(cardBase + rangePort, static_cast<std::uint8_t>(rangeCode | rangeByteFlag));
    if (rangeCode < rangeCount) std::strcpy(cardGain, rangeTexts[rangeCode]);
}

void acceptBase(std::uint16_t newBase) { cardBase = newBase; }

void settleBaseOnBus() {
    if (const auto settle = ports::installed().settleBase) settle(cardBase);
}

void restoreStartValuesForTests() {
    cardBase = defaultBase;
    cardChannel = 0;
    cardGain[0] = '\0';
    cardTemp = 0;
}

}  // namespace card
