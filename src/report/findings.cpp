// What both outputs derive from the figures: empty codes, noise-free bits, the flags of a
// 48-channel log, and the number texts.
#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "report/report.hpp"

namespace report {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

std::vector<std::pair<unsigned, unsigned>> emptyCodes(const Pass& pass) {
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (unsigned code = pass.minCode + 1; code < pass.maxCode; ++code) {
        if (pass.countOf(code) != 0) continue;
        if (!ranges.empty() && ranges.back().second + 1 == code)
            ranges.back().second = code;
        else
            ranges.emplace_back(code, code);
    }
    return ranges;
}

// Span 0 (one code only) would be infinitely many bits; the converter has 12.
double noiseFreeBits(unsigned span) {
    return span == 0 ? dataBits : std::log2(static_cast<double>(codeCount) / span);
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

std::vector<Finding> findings(const ScanLog& log) {
    std::vector<Finding> found;
    if (log.scans == 0) return found;
    constexpr unsigned allBits = codeCount - 1;
    if (log.bitsAlwaysSet == allBits) {
        // Every other flag would only restate this one.
        found.push_back({Severity::fault,
                         "every code on every channel is 4095: card absent or set to another base "
                         "address (the empty bus reads 0xFF)"});
        return found;
    }
    for (int bit = dataBits - 1; bit >= 0; --bit) {
        const unsigned mask = 1u << bit;
        if ((log.bitsEverSet & mask) == 0)
            found.push_back(
                {Severity::fault, format("data bit %d (value %u) never toggles: it is 0 in every code of "
                                         "every channel (stuck bit)",
                                         bit, mask)});
        else if ((log.bitsAlwaysSet & mask) != 0)
            found.push_back(
                {Severity::fault, format("data bit %d (value %u) never toggles: it is 1 in every code of "
                                         "every channel (stuck bit)",
                                         bit, mask)});
    }
    if (log.scans >= 2) {
        std::string constant;
        int count = 0;
        for (int channel = 0; channel < channelCount; ++channel) {
            const ChannelSummary& summary = log.channels[static_cast<std::size_t>(channel)];
            if (summary.min != summary.max) continue;
            constant += format("%sCH%02d (always %u)", count ? ", " : "", channel, summary.min);
            ++count;
        }
        if (count > 0)
            found.push_back(
                {Severity::warning, format("%s never change%s over %llu scans: %s",
                                           count == 1 ? "one channel" : format("%d channels", count).c_str(),
                                           count == 1 ? "s" : "", static_cast<unsigned long long>(log.scans),
                                           constant.c_str())});
    }
    return found;
}

}  // namespace report
