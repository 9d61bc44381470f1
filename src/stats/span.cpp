// Span sets: the spread of the code stream over sets of 1000 samples, listed every ten sets.
#include "stats/stats.hpp"

#include <algorithm>
#include <iterator>

#include "console/console.hpp"

namespace stats {

namespace {
constexpr std::uint16_t samplesPerSet = 1000;

std::uint16_t setSample = 0;
std::uint16_t setIndex = 0;
std::uint16_t curMax = 0;
std::uint16_t curMin = 0xFFFF;
std::uint16_t Span[spanSetCount] = {};
}  // namespace

const std::uint16_t& curSample = setSample;
const std::uint16_t& curSet = setIndex;

void span(std::uint16_t raw_data, std::uint8_t x, std::uint8_t y) {
    const std::uint16_t n = setSample;
    ++setSample;
    if (n >= samplesPerSet) {
        // The set is full: this call closes it, and its own code belongs to no set.
        Span[setIndex] = static_cast<std::uint16_t>(curMax - curMin);
        ++setIndex;
        curMax = 0;
        curMin = 0xFFFF;
        setSample = 0;
    } else {
        if (raw_data < curMin) curMin = raw_data;
        if (raw_data > curMax) curMax = raw_data;
    }
    if (setIndex == spanSetCount) {
        curMax = 0;
        curMin = 0xFFFF;
        setSample = 0;
        setIndex = 0;
        for (std::uint16_t times = 0; times < spanSetCount; ++times) {
            console::gotoxy(x, y + 2 * times);
            console::cprintf("%2hu : %6hu    ", times, Span[times]);
        }
    }
}

void restoreStartValuesForTests() {
    setSample = 0;
    setIndex = 0;
    curMax = 0;
    curMin = 0xFFFF;
    std::fill(std::begin(Span), std::end(Span), 0);
    ResetHistogramPass();
}

}  // namespace stats
