// The histogram pass: 1001 samples, then the pass's statistics on the screen and a log row.
#include <algorithm>
#include <iterator>

#include "console/console.hpp"
#include "logs/logs.hpp"
#include "stats/stats.hpp"

namespace stats {

namespace {
constexpr int codeListRows = 40;

std::uint16_t passSampleCount = 0;
std::uint16_t passSamples[sampleCapacity] = {};
std::uint16_t passCounts[card::codeCount] = {};
}  // namespace

const std::uint16_t& sample_count = passSampleCount;
const std::uint16_t (&sample)[sampleCapacity] = passSamples;
const std::uint16_t (&fullCounts)[card::codeCount] = passCounts;

void histogram(std::uint16_t raw_data, std::uint8_t x, std::uint8_t y) {
    if (raw_data < card::codeCount) ++passCounts[raw_data];  // a larger value counts toward the pass but no code
    passSamples[passSampleCount] = raw_data;
    ++passSampleCount;
    if (passSampleCount >= HistNumSamples) {
        DisplayHistogramOnScreen(x, y);
        logs::LogHistogramPass(passCounts);  // before the reset: the row is the completed pass's counts
        ResetHistogramPass();
    }
}

void ResetHistogramPass() {
    passSampleCount = 0;
    std::fill(std::begin(passSamples), std::end(passSamples), 0);
    std::fill(std::begin(passCounts), std::end(passCounts), 0);
}

void DisplayHistogramOnScreen(std::uint8_t x, std::uint8_t y) {
    std::uint16_t maxvalue = 0;
    std::uint16_t minvalue = 0xFFFF;
    for (int i = 0; i < HistNumSamples; ++i) {
        const std::uint16_t s = passSamples[i];
        if (s > maxvalue) maxvalue = s;
        if (s < minvalue) minvalue = s;
    }
    console::gotoxy(x, y - 2);
    console::cprintf("Minimum value is %hu.   ", minvalue);
    console::gotoxy(x, y + 41);
    console::cprintf("Max=%7hu. Span=%7hu", maxvalue, static_cast<std::uint16_t>(maxvalue - minvalue));

    // The two lists stay on the stack, as large as the whole code range.
    std::uint16_t nonzero_codes[card::codeCount];
    std::uint16_t nonzero_counts[card::codeCount];
    std::int16_t nonzero_count = 0;
    for (int c = 0; c < card::codeCount; ++c) {
        if (passCounts[c] != 0) {
            nonzero_codes[nonzero_count] = static_cast<std::uint16_t>(c);
            nonzero_counts[nonzero_count] = passCounts[c];
            ++nonzero_count;
        }
    }
    const std::int16_t bins_to_show = std::min<std::int16_t>(nonzero_count, codeListRows);
    for (int i = 0; i < bins_to_show; ++i) {
        const std::uint16_t code = nonzero_codes[i];
        const std::uint16_t cnt = nonzero_counts[i];
        // The quotient of the two whole numbers first, then times 100, rounded once to single precision.
        const float rel = static_cast<float>(static_cast<double>(cnt) / static_cast<double>(HistNumSamples) * 100.0);
        console::gotoxy(x, y + i);
        console::cprintf("%4u: %6u %6.2f%%", code, cnt, static_cast<double>(rel));
    }
}

}  // namespace stats
