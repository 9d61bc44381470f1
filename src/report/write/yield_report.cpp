// A batch's yield, shown: every figure comes from the store's aggregates (analyse/batch_yield);
// this file only formats them.
#include "write/yield_report.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "model/text.hpp"
#include "write/history_report.hpp"
#include "write/html_page.hpp"

namespace report {
namespace {

using nlohmann::json;

// Success needs both the full byte count from fwrite and a successful fflush, since stdio may
// buffer the text and meet a full disk only on the flush. The three writers each build their whole
// output in memory and call this once, so its result covers the entire report.
bool put(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

// Leaves out whichever part is absent, and its space with it: channel 5 with range "0-5V" gives
// "CH05 0-5V", the range alone gives "0-5V". With neither, "no channel" keeps a table row from
// being blank. The result is plain text, so the page's code escapes it.
std::string placeText(const std::optional<unsigned>& channel, const std::string& range) {
    std::string place = channel ? format("CH%02u", *channel) : "";
    if (!range.empty()) place += (place.empty() ? "" : " ") + range;
    return place.empty() ? "no channel" : place;
}

std::string figureName(const FigureSpread& figure) {
    return figure.kind + " " + placeText(figure.channel, figure.range);
}

// An upper limit leaves one side to measure against, hence Cpu; a symmetric pair has two, hence
// Cpk. The name depends on the sense alone, so it is available even when the capability itself is
// absent.
const char* capabilityName(const FigureSpread& figure) { return figure.sense == LimitSense::upper ? "Cpu" : "Cpk"; }

std::string limitText(const FigureSpread& figure) {
    // No single bound speaks for the whole batch here, so the capability and the margin are left
    // out along with the limit.
    if (figure.boundsDiffer) return "limits differ within the batch (narrow it with --limits-hash)";
    // The two escaped bytes are the UTF-8 plus-minus sign. A hex escape runs on through any hex
    // digits that follow it, and the percent sign ends this one.
    std::string text = format(figure.sense == LimitSense::upper ? "limit %.4g" : "limit \xC2\xB1%.4g", figure.bound);
    // The reason for an absent capability is picked by the count alone: 1 card gives "fewer than 2
    // cards", 2 or more give "no spread".
    text += figure.capability ? format(", %s %.2f", capabilityName(figure), *figure.capability)
                              : format(", %s undefined (%s)", capabilityName(figure),
                                       figure.count < 2 ? "fewer than 2 cards" : "no spread");
    return text + format(", margin %.4g %s", figure.margin, figure.unit.c_str());
}

// With 45 of 50 cards a line reads "final yield: 45 of 50 cards (90.0 %)". The casts are needed
// because uint64_t is not unsigned long long on every platform, while %llu expects exactly that.
std::string countsLine(const char* name, std::uint64_t part, std::uint64_t whole, const char* of) {
    return format("%s: %llu of %llu %s (%.1f %%)\n", name, static_cast<unsigned long long>(part),
                  static_cast<unsigned long long>(whole), of, percentOf(part, whole));
}

// A bar chart of counts, most frequent first, with the cumulative share as a line (Pareto).
std::string paretoChart(const std::vector<FaultCount>& faults) {
    // The step below divides by the number of kinds, so an empty list must leave here.
    if (faults.empty()) return "<p>No faults.</p>\n";
    constexpr double width = 520, height = 180, left = 40, bottom = 60, top = 10;
    std::uint64_t total = 0, most = 0;
    // One pass gathers both scales: the largest count sizes the bars, the total sizes the
    // cumulative line.
    for (const FaultCount& fault : faults) total += fault.faults, most = std::max(most, fault.faults);
    // The 10 is the right margin. Five kinds get (520 - 40 - 10) / 5 = 94 units each, of which the
    // bar takes 90.
    const double step = (width - left - 10) / static_cast<double>(faults.size());
    std::string svg = format(
        "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "role=\"img\">",
        width, height);
    std::string line;
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const double x = left + step * static_cast<double>(i), plot = height - top - bottom;
        // The plot is 110 units high. Counts of 6, 3 and 1 give bars of 110, 55 and 18.3, while
        // the line stands at 60, 90 and 100 % of the total, at y 54, 21 and 10.
        const double barHeight = plot * static_cast<double>(faults[i].faults) / static_cast<double>(most);
        // Added before the line's point is placed, so each point includes its own bar. Nothing is
        // sorted here: the Pareto shape relies on the order the faults arrive in.
        running += faults[i].faults;
        // SVG's y grows downwards, so a bar starts at the baseline less its height. The kind is
        // joined on outside the format strings, so a percent sign in it stays plain text.
        svg += format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#c44\"><title>", x + 2,
                      height - bottom - barHeight, step - 4, barHeight) +
               escape(faults[i].kind) +
               format(": %llu</title></rect>", static_cast<unsigned long long>(faults[i].faults));
        // The label turns about its own starting point, hence the repeated coordinates; without
        // them it would turn about the drawing's origin and land elsewhere.
        svg += format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" transform=\"rotate(30 %.1f %.1f)\">", x + 4,
                      height - bottom + 12, x + 4, height - bottom + 12) +
               escape(faults[i].kind) + "</text>";
        line += format("%s%.1f,%.1f", line.empty() ? "" : " ", x + step / 2,
                       height - bottom - plot * static_cast<double>(running) / static_cast<double>(total));
    }
    // Drawn last, so that the line lies over the bars. A polyline is filled by default, hence the
    // explicit none.
    svg += "<polyline fill=\"none\" stroke=\"#048\" points=\"" + line + "\"/>";
    return svg + "</svg><figcaption>faults by check kind, with their cumulative share</figcaption></figure>\n";
}

// The share of cards that passed their first test, day by day.
std::string yieldOverTime(const std::vector<YieldDay>& days) {
    // The captions below take the first and last day, which an empty list does not have.
    if (days.empty()) return "";
    constexpr double width = 520, height = 160, left = 40, bottom = 24, top = 10;
    // Three days have two gaps of 235 units and stand at x 40, 275 and 510. A single day would
    // divide by zero, so it gets step 0 and stands at the left edge. Points are spaced by index,
    // so missing dates leave no gap.
    const double step = days.size() > 1 ? (width - left - 10) / static_cast<double>(days.size() - 1) : 0;
    std::string svg = format(
        "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "role=\"img\"><text x=\"2\" y=\"%.0f\" font-size=\"10\">100 %%</text>"
        "<text x=\"2\" y=\"%.0f\" font-size=\"10\">0 %%</text>",
        width, height, top + 8, height - bottom);
    std::string line;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const double share = percentOf(days[i].passedFirst, days[i].cards);
        // A share of 100 % lies at y 10 and 0 % at y 136; 75 % gives 10 + 0.25 * 126 = 41.5.
        const double x = left + step * static_cast<double>(i), y = top + (100 - share) / 100 * (height - top - bottom);
        line += format("%s%.1f,%.1f", line.empty() ? "" : " ", x, y);
        svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#048\"><title>%s: %llu of %llu</title></circle>",
                      x, y, days[i].day.c_str(), static_cast<unsigned long long>(days[i].passedFirst),
                      static_cast<unsigned long long>(days[i].cards));
    }
    svg += "<polyline fill=\"none\" stroke=\"#048\" points=\"" + line + "\"/>";
    // The period is named from the list's two ends, so the days must come in date order.
    return svg + format("</svg><figcaption>first-pass yield by day, %s to %s</figcaption></figure>\n",
                        days.front().day.c_str(), days.back().day.c_str());
}

// A figure's histogram over the batch on an axis that holds its limit(s) too.
std::string figureHistogram(const FigureSpread& figure) {
    constexpr double width = 300, height = 130, left = 10, right = 10, bottom = 20, top = 10;
    double low = figure.histogramLow, high = figure.histogramLow + figure.histogramWidth * histogramBins;
    // With bins from 0.1 to 0.3 and a bound of 0.5, the axis runs from 0.1 to 0.5, or from -0.5 to
    // 0.5 when the limit is symmetric.
    high = std::max(high, figure.bound);
    if (figure.sense == LimitSense::symmetric) low = std::min(low, -figure.bound);
    // Keeps the mapping below from dividing by a zero or vanishing span, as when every value and
    // the limit coincide.
    if (high - low < 1e-12) high = low + 1;
    const auto x = [&](double value) { return left + (value - low) / (high - low) * (width - left - right); };
    // The result is dereferenced at once, so the histogram must have at least one bin, though its
    // counts may be zero.
    const std::uint64_t most = *std::max_element(figure.histogram.begin(), figure.histogram.end());
    std::string svg = format(
        "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "role=\"img\">",
        width, height);
    for (std::size_t bin = 0; bin < figure.histogram.size(); ++bin) {
        if (!figure.histogram[bin]) continue;
        const double from = figure.histogramLow + figure.histogramWidth * static_cast<double>(bin);
        // A limit far from the readings squeezes the bins: a bin 0.001 wide on an axis from -0.5
        // to 0.5 takes 0.28 units, and the minimum of 1 keeps it visible.
        const double barWidth = std::max(1.0, x(from + figure.histogramWidth) - x(from));
        const double barHeight = (height - top - bottom) * static_cast<double>(figure.histogram[bin]) /
                                 static_cast<double>(std::max<std::uint64_t>(most, 1));
        svg += format(
            "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#48c\"><title>%.4g: %llu"
            "</title></rect>",
            x(from), height - bottom - barHeight, barWidth, barHeight, from,
            static_cast<unsigned long long>(figure.histogram[bin]));
    }
    const auto limitLine = [&](double at) {
        return format("<line class=\"limit\" x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#b00\"/>", x(at),
                      top, x(at), height - bottom);
    };
    svg += limitLine(figure.bound);
    if (figure.sense == LimitSense::symmetric) svg += limitLine(-figure.bound);
    svg += format(
        "<text x=\"%.1f\" y=\"%.0f\" font-size=\"10\">%.4g</text><text x=\"%.1f\" y=\"%.0f\" "
        "font-size=\"10\" text-anchor=\"end\">%.4g</text>",
        left, height - 6, low, width - right, height - 6, high);
    // The caption is joined first and escaped as one, which covers the kind, range and unit
    // together.
    return svg + "</svg><figcaption>" + escape(figureName(figure) + " (" + figure.unit + "): " + limitText(figure)) +
           "</figcaption></figure>\n";
}

}  // namespace

bool writeYieldText(std::FILE* out, const std::string& heading, const BatchYield& batch) {
    std::string text = heading + format(": %llu cards, %llu tests\n", static_cast<unsigned long long>(batch.cards),
                                        static_cast<unsigned long long>(batch.tests));
    // Yields are shares of cards, retests and unjudged results shares of tests; mixing the two
    // would skew the percentages.
    text += countsLine("first-pass yield", batch.firstPassed, batch.cards, "cards");
    text += countsLine("final yield", batch.finalPassed, batch.cards, "cards");
    text += countsLine("retests", batch.retests(), batch.tests, "tests");
    text += countsLine("not judged", batch.notJudged, batch.tests, "tests");
    text += "faults by check kind, most frequent first:\n";
    for (const FaultCount& fault : batch.faultsByKind)
        text += format("  %6llu  %s\n", static_cast<unsigned long long>(fault.faults), fault.kind.c_str());
    text += "faults by channel and range, most frequent first:\n";
    for (const FaultCount& fault : batch.faultsByPlace)
        text += format("  %6llu  %s\n", static_cast<unsigned long long>(fault.faults),
                       placeText(fault.channel, fault.range).c_str());
    text += "limited figures over each card's latest test:\n";
    for (const FigureSpread& figure : batch.figures)
        text += format("  %s: %llu card%s, mean %.4g, sd %.3g, %.4g to %.4g %s; ", figureName(figure).c_str(),
                       static_cast<unsigned long long>(figure.count), figure.count == 1 ? "" : "s", figure.mean,
                       figure.sd, figure.lowest, figure.highest, figure.unit.c_str()) +
                limitText(figure) + "\n";
    return put(out, text);
}

bool writeYieldPage(std::FILE* out, const std::string& heading, const BatchYield& batch) {
    std::string page = recordsPageStart("Yield of " + heading);
    page += "<table>";
    // The name goes into the markup unescaped, so pass only fixed text such as the labels below.
    const auto row = [&](const char* name, std::uint64_t part, std::uint64_t whole) {
        page += format("<tr><td class=\"t\">%s</td><td>%llu</td><td>%llu</td><td>%.1f %%</td></tr>", name,
                       static_cast<unsigned long long>(part), static_cast<unsigned long long>(whole),
                       percentOf(part, whole));
    };
    page += "<tr><th class=\"t\"></th><th>count</th><th>of</th><th>share</th></tr>";
    row("first-pass yield (cards)", batch.firstPassed, batch.cards);
    row("final yield (cards)", batch.finalPassed, batch.cards);
    row("retests (tests)", batch.retests(), batch.tests);
    row("not judged (tests)", batch.notJudged, batch.tests);
    page += "</table>\n<h2>Yield over time</h2>\n" + yieldOverTime(batch.days);
    page += "<h2>Faults by check kind</h2>\n" + paretoChart(batch.faultsByKind);
    page += "<h2>Faults by channel and range</h2>\n<table>";
    for (const FaultCount& fault : batch.faultsByPlace)
        page += "<tr><td class=\"t\">" + escape(placeText(fault.channel, fault.range)) +
                format("</td><td>%llu</td></tr>", static_cast<unsigned long long>(fault.faults));
    page += "</table>\n<h2>Limited figures over each card's latest test</h2>\n";
    for (const FigureSpread& figure : batch.figures) page += figureHistogram(figure);
    return put(out, page + "</body></html>\n");
}

bool writeYieldJson(std::FILE* out, const std::string& heading, const BatchYield& batch) {
    const auto share = [](std::uint64_t part, std::uint64_t whole) {
        return json{{"count", part}, {"of", whole}, {"percent", percentOf(part, whole)}};
    };
    // The default json object sorts its keys, so the output does not follow this order. The arrays
    // are created here so that a batch without entries still shows them as [].
    json document = {{"batch", heading},
                     {"cards", batch.cards},
                     {"tests", batch.tests},
                     {"first_pass_yield", share(batch.firstPassed, batch.cards)},
                     {"final_yield", share(batch.finalPassed, batch.cards)},
                     {"retests", batch.retests()},
                     {"not_judged", share(batch.notJudged, batch.tests)},
                     {"faults_by_kind", json::array()},
                     {"faults_by_place", json::array()},
                     {"figures", json::array()}};
    // Channel 0 is a real channel, so an absent one must be null rather than 0. Both branches are
    // spelt as json to give the conditional one type.
    const auto orNull = [](const std::optional<unsigned>& channel) { return channel ? json(*channel) : json(nullptr); };
    for (const FaultCount& fault : batch.faultsByKind)
        document["faults_by_kind"].push_back({{"kind", fault.kind}, {"faults", fault.faults}});
    for (const FaultCount& fault : batch.faultsByPlace)
        document["faults_by_place"].push_back(
            {{"channel", orNull(fault.channel)}, {"range", fault.range}, {"faults", fault.faults}});
    // Only the limit turns null when the bounds differ; the margin and capability are written as
    // the figure holds them.
    for (const FigureSpread& figure : batch.figures)
        document["figures"].push_back(
            {{"kind", figure.kind},
             {"channel", orNull(figure.channel)},
             {"range", figure.range},
             {"unit", figure.unit},
             {"cards", figure.count},
             {"mean", figure.mean},
             {"sd", figure.sd},
             {"lowest", figure.lowest},
             {"highest", figure.highest},
             {"limit", figure.boundsDiffer ? json(nullptr) : json(figure.bound)},
             {"limit_sense", figure.sense == LimitSense::upper ? "upper" : "symmetric"},
             {"capability", figure.capability ? json(*figure.capability) : json(nullptr)},
             {"capability_name", capabilityName(figure)},
             {"margin", figure.margin},
             {"histogram",
              {{"low", figure.histogramLow}, {"width", figure.histogramWidth}, {"counts", figure.histogram}}}});
    // By default dump throws on invalid UTF-8; with replace, a stray byte in the heading or a name
    // becomes the replacement character and the document is still written.
    return put(out, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace report
