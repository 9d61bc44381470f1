// The number and code texts that both writers share, and format() for printf-style texts.
#include "report/text_format.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>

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
    struct Unit {
        double scale;
        const char* name;
    };
    constexpr Unit units[] = {{1e6, " \xC2\xB5V"}, {1e3, " mV"}, {1, " V"}};
    std::size_t unit = size < 1e-3 ? 0 : size < 1 ? 1 : 2;
    // Three significant digits: as much as the noise figures carry. A figure that rounds up to
    // 1000 goes to the next unit.
    for (;;) {
        const double scaled = size * units[unit].scale;
        const int decimals = scaled < 9.995 ? 2 : scaled < 99.95 ? 1 : 0;
        if (scaled >= 999.5 && unit + 1 < std::size(units)) {
            ++unit;
            continue;
        }
        return format("%s%.*f%s", sign, decimals, scaled, units[unit].name);
    }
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

std::string largeStepsFullText(const ScanLog& log) {
    if (!log.largeStepsFull()) return {};
    const auto all = static_cast<unsigned long long>(log.severalChannelSteps);
    const auto kept = static_cast<unsigned long long>(log.largeStepsKept);
    return format("%llu steps moved several channels at once, more than the %llu that the search for range changes "
                  "keeps: only the %llu that moved the most channels were searched, so a range change among the "
                  "other %llu is not split out, and the figures and drift of its segment span it",
                  all, kept, kept, all - kept);
}

namespace {
// The length of the valid UTF-8 sequence at the start of `bytes` (no overlong form, no
// surrogate, nothing above U+10FFFF), 0 when there is none.
std::size_t utf8Length(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
}
}  // namespace

std::string escapeBytes(std::string_view bytes, bool asciiOnly) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (asciiOnly && (byte == '\t' || byte == '\r' || byte == '"' || byte == '\\')) {
            text += byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : byte == '"' ? "\\\"" : "\\\\";
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = asciiOnly ? 0 : utf8Length(bytes.substr(i));
                   length > 0 && !(byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0)) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text += format("\\x%02X", byte);
            ++i;
        }
    }
    return text;
}

}  // namespace report
