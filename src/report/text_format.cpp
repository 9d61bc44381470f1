// The number and code texts that both writers share, and format() for printf-style texts.
#include "report/text_format.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "report/model.hpp"

namespace report {

// Most texts are a number or a few words: they fit the stack buffer, and one vsnprintf makes them.
// Only a longer one needs the second, into a string of its length.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

std::string formatVolts(double volts, bool withSign) {
    const char* sign = volts < 0 ? "-" : (withSign && volts > 0 ? "+" : "");
    const double size = std::fabs(volts);
    if (size == 0) return "0 V";
    double scaled = size;
    const char* unit = " V";
    if (size < 1e-3) {
        scaled = size * 1e6;
        unit = " \xC2\xB5V";
    } else if (size < 1) {
        scaled = size * 1e3;
        unit = " mV";
    }
    // Three significant digits: as much as the noise figures carry.
    const int decimals = scaled < 9.995 ? 2 : scaled < 99.95 ? 1 : 0;
    return format("%s%.*f%s", sign, decimals, scaled, unit);
}

std::string formatCodeRanges(const std::vector<std::pair<unsigned, unsigned>>& ranges, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < ranges.size() && i < limit; ++i) {
        if (i) text += ", ";
        const auto [first, last] = ranges[i];
        text += first == last ? format("%u", first) : format("%u-%u", first, last);
    }
    if (ranges.size() > limit) text += format(" and %zu more ranges", ranges.size() - limit);
    return text;
}

std::string formatCodes(const std::vector<unsigned>& codes, std::size_t limit) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (unsigned code : codes) {
        if (!ranges.empty() && ranges.back().second + 1 == code)
            ranges.back().second = code;
        else
            ranges.emplace_back(code, code);
    }
    return formatCodeRanges(ranges, limit);
}

std::string densityName(const CodeDensity& density) {
    return format("CH%02u ", density.channel) +
           inputRanges[static_cast<std::size_t>(density.range)].displayText;
}

std::string densityNotTestedText(const CodeDensity& density) {
    const unsigned span = density.maxCode - density.minCode;
    if (density.morePassesNeeded == 0)
        return format("spans %u codes with %s: the code-density test needs an input over at least %u codes", span,
                      span < CodeDensity::minimumSpan ? "samples" : "no sample between its ends",
                      CodeDensity::minimumSpan);
    return format("too few samples for the code-density test (%.0f per code on average): needs %u more pass%s",
                  CodeDensity::samplesPerCode, density.morePassesNeeded, density.morePassesNeeded == 1 ? "" : "es");
}

}  // namespace report
