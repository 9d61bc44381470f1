// The derived limits in the limits file's own keys (read/limits_file.cpp): a histogram pass's
// noise, DNL and INL limits per range, over every channel on it; a channel's levels in codes on
// each range and in the 48-channel log; its scan noise and drift.
#include "write/limits_writer.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "model/model.hpp"
#include "model/text.hpp"
#include "write/test_document.hpp"

namespace report {
namespace {

// A number as TOML reads it back to the same double.
std::string number(double value) { return format("%.17g", value); }

std::string basis(const DerivedLimit& limit) {
    std::string place = limit.channel >= 0 ? format("CH%02d", limit.channel) : "";
    if (!limit.range.empty()) place += (place.empty() ? "" : " ") + limit.range;
    return format("# %s %s: median %.4g, robust sd %.3g over %zu cards\n", figureNameText(limit.name), place.c_str(),
                  limit.median, limit.spread, limit.cards);
}

// Comment text on one line: a name from outside may hold a line break.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

}  // namespace

std::string derivedLimitsFile(const std::vector<DerivedLimit>& limits, const std::string& batch, std::size_t cards,
                              double sigmas, std::int64_t madeAt) {
    std::string text = "# Limits derived by quelnix-report limits-from " + std::string(programVersion()) + " on " +
                       rfc3339(madeAt) + "\n# from " + oneLine(batch) + format(" (%zu cards).\n", cards);
    text += format(
        "# Rule: each figure's median over the batch, and its robust standard deviation (1.4826 times the\n"
        "# median absolute deviation, or the figures' median uncertainty where that is larger); every\n"
        "# limit %g of those from the median. A range's noise, DNL and INL limits hold for every channel\n"
        "# on it: the largest channel's. A figure fewer than %zu cards hold sets no limit.\n",
        sigmas, fewestCardsForLimits);
    std::map<std::string, std::string> ranges;  // range -> its lines
    std::map<int, std::string> channels, channelRanges;
    std::map<std::pair<std::string, FigureName>, const DerivedLimit*> worstOfRange;
    for (const DerivedLimit& limit : limits) {
        if (limit.name == FigureName::noise || limit.name == FigureName::dnl || limit.name == FigureName::inl) {
            const DerivedLimit*& worst = worstOfRange[{limit.range, limit.name}];
            if (!worst || limit.high > worst->high) worst = &limit;
        } else if (limit.name == FigureName::scanLevel) {
            channels[limit.channel] += basis(limit) + "level_codes = " + number(limit.median) +
                                       "\ntolerance_codes = " + number(limit.high - limit.median) + "\n";
        } else if (limit.name == FigureName::scanNoise) {
            channels[limit.channel] += basis(limit) + "scan_max_noise_codes = " + number(limit.high) + "\n";
        } else if (limit.name == FigureName::drift) {
            channels[limit.channel] += basis(limit) + "scan_max_drift_codes = " +
                                       number(std::max(std::fabs(limit.low), std::fabs(limit.high))) + "\n";
        } else if (limit.name == FigureName::level) {
            // A histogram pass's level is judged in volts, on its range: code k is the range's low
            // end plus k LSB.
            const auto range = std::find_if(inputRanges.begin(), inputRanges.end(),
                                            [&](const InputRange& each) { return limit.range == each.displayText; });
            if (range == inputRanges.end()) continue;
            const double lsb = lsbVolts(*range), low = range->bipolar ? -range->fullScale : 0;
            channelRanges[limit.channel] += "[channels." + std::to_string(limit.channel) + ".ranges.\"" + limit.range +
                                            "\"]\n" + basis(limit) +
                                            "level_volts = " + number(low + limit.median * lsb) +
                                            "\ntolerance_volts = " + number((limit.high - limit.median) * lsb) + "\n";
        }
    }
    const std::map<FigureName, const char*> rangeKeys = {
        {FigureName::noise, "max_noise_codes"}, {FigureName::dnl, "max_dnl_lsb"}, {FigureName::inl, "max_inl_lsb"}};
    for (const auto& [which, limit] : worstOfRange)
        ranges[which.first] +=
            basis(*limit) + rangeKeys.at(which.second) + " = " + number(std::max(0.0, limit->high)) + "\n";
    for (const auto& [range, lines] : ranges) text += "\n[ranges.\"" + range + "\"]\n" + lines;
    for (int channel = 0; channel < 48; ++channel) {
        if (channels.count(channel)) text += "\n[channels." + std::to_string(channel) + "]\n" + channels[channel];
        if (channelRanges.count(channel)) text += "\n" + channelRanges[channel];
    }
    return text;
}

}  // namespace report
