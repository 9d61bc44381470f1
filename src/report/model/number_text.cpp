// The number, code and time texts that the report shows; nothing of the report.
#include "model/number_text.hpp"

#include <cmath>
#include <ctime>
#include <iterator>

#include "model/text.hpp"

namespace report {

// Turns figures, volts, code lists and times into short display texts, each function working from
// its arguments alone apart from the time zone that formatTime takes from the system. Code lists
// pass through two steps: formatCodes joins neighbours into ranges, and formatCodeRanges writes
// them and cuts the list at its limit.
std::string formatLimitFigure(double value, const std::string& unit) {
    if (value == std::round(value) && std::fabs(value) < 1e15) return format("%.0f", value);
    return format(unit == "V" ? "%.5f" : "%.2f", value);
}

std::string formatVolts(double volts, bool withSign) {
    const char* sign = volts < 0 ? "-" : (withSign && volts > 0 ? "+" : "");
    const double size = std::fabs(volts);
    // Zero has no leading digit to pick a unit by; it also goes without a sign.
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
        // The bounds sit where rounding would add a digit: 9.996 with two decimals would read
        // 10.00, so it takes one and reads 10.0.
        const int decimals = scaled < 9.995 ? 2 : scaled < 99.95 ? 1 : 0;
        // 0.9996 V starts as 999.6 mV, moves on and reads 1.00 V. Volts are the last unit, so 1234
        // V stays as it is.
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
        // Extends the last range only by its direct successor, hence the ascending order: 5, 6, 7,
        // 9 become 5-7 and 9. The limit then counts ranges, not codes.
        if (!ranges.empty() && ranges.back().second + 1 == code)
            ranges.back().second = code;
        else
            ranges.emplace_back(code, code);
    }
    return formatCodeRanges(ranges, limit);
}

std::string formatTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time whose year does not fit std::tm has no calendar form, so the raw seconds are shown.
    if (!localtime_r(&time, &local)) return format("%lld seconds after 1970", static_cast<long long>(seconds));
    char text[64];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) ? text : "";
}

}  // namespace report
