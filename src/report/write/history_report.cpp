// A card's history and two cards side by side, as text and pages. The figures are the records'
// own; what changed from test to test and which figures and missing codes of two cards differ are
// found in analyse (card_comparison) and handed in, so that this file only shows them. The pages
// are self-contained: the plots are inline SVG, with no script.
#include "write/history_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "analyse/card_comparison.hpp"
#include "model/limits.hpp"
#include "model/text.hpp"
#include "write/html_page.hpp"

namespace report {
namespace {

// The figures a history shows, in this order, with their headings.
struct Shown {
    FigureName name;
    const char* heading;
};
constexpr Shown shownFigures[] = {
    {FigureName::noise, "RMS noise of steady passes (codes)"},
    {FigureName::scanNoise, "RMS noise in the 48-channel log (codes)"},
    {FigureName::dnl, "worst |DNL| (LSB)"},
    {FigureName::inl, "worst |INL| (LSB)"},
    {FigureName::drift, "drift in the 48-channel log (codes)"},
    {FigureName::missingCode, "missing codes"},
};

std::string placeOf(const Figure& figure) {
    std::string place = figure.channel >= 0 ? format("CH%02d", figure.channel) : "";
    if (!figure.range.empty()) place += (place.empty() ? "" : " ") + figure.range;
    return place;
}

// A figure's series key: name, channel, range.
using SeriesKey = std::tuple<FigureName, int, std::string>;
SeriesKey keyOf(const Figure& figure) { return {figure.name, figure.channel, figure.range}; }

bool put(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

const char* pageStyle =
    "body{font:14px/1.4 sans-serif;margin:1.5em;color:#222}h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.5em}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}"
    "td.t,th.t{text-align:left}.fault{color:#b00}.beyond{background:#fde2e2;font-weight:bold}"
    "figure{display:inline-block;margin:4px}figcaption{font-size:12px}svg{background:#fafafa}"
    "li.change{color:#b60}";

}  // namespace

std::string recordsPageStart(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escape(title) +
           "</title><style>" + pageStyle + "</style></head><body>\n<h1>" + escape(title) + "</h1>\n";
}

namespace {

// One series over the tests: each point with its bar of two standard uncertainties.
std::string trendPlot(const std::string& caption, const std::vector<std::optional<Figure>>& points) {
    constexpr double width = 300, height = 120, left = 46, right = 8, top = 8, bottom = 20;
    double low = INFINITY, high = -INFINITY;
    for (const auto& point : points) {
        if (!point) continue;
        low = std::min(low, point->value - 2 * point->uncertainty);
        high = std::max(high, point->value + 2 * point->uncertainty);
    }
    if (high - low < 1e-9) {
        low -= 0.5;
        high += 0.5;
    }
    const double step = points.size() > 1 ? (width - left - right) / static_cast<double>(points.size() - 1) : 0;
    const auto x = [&](std::size_t i) {
        return left + (points.size() > 1 ? step * static_cast<double>(i) : (width - left - right) / 2);
    };
    const auto y = [&](double value) { return top + (high - value) / (high - low) * (height - top - bottom); };
    std::string svg = format(
        "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" role=\"img\">",
        width, height, width, height);
    svg += format(
        "<text x=\"2\" y=\"%.1f\" font-size=\"10\">%.3g</text><text x=\"2\" y=\"%.1f\" font-size=\"10\">%.3g</text>",
        top + 8, high, height - bottom, low);
    svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>", left, height - bottom,
                  width - right, height - bottom);
    std::string line;
    for (std::size_t i = 0; i < points.size(); ++i) {
        svg += format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"middle\">%zu</text>", x(i),
                      height - 6, i + 1);
        if (!points[i]) continue;
        const Figure& point = *points[i];
        line += format("%s%.1f,%.1f", line.empty() ? "" : " ", x(i), y(point.value));
        svg += format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#48c\"/>", x(i),
                      y(point.value - 2 * point.uncertainty), x(i), y(point.value + 2 * point.uncertainty));
        svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#048\"><title>test %zu: %.4g</title></circle>",
                      x(i), y(point.value), i + 1, point.value);
    }
    if (!line.empty()) svg += "<polyline fill=\"none\" stroke=\"#048\" points=\"" + line + "\"/>";
    return svg + "</svg><figcaption>" + escape(caption) + "</figcaption></figure>\n";
}

std::string testName(const StoredTest& test) {
    return (test.card.empty() ? std::string("no card") : test.card) + " (" + test.testedAt + ", " + test.verdict + ")";
}

// The figures that differ beyond both uncertainties, the largest difference (in combined
// standard uncertainties) first: "level CH02 ±5V: +20.00 codes (61.3 u)".
std::vector<std::string> largestDifferences(const CardComparison& comparison) {
    std::vector<std::string> lines;
    for (std::size_t index : comparison.largest) {
        const FigurePair& pair = comparison.figures[index];
        lines.push_back(format("%s %s: %+.3f %s (%.1f u)", figureNameText(pair.a->name), placeOf(*pair.a).c_str(),
                               pair.b->value - pair.a->value, pair.a->unit.c_str(), pair.inUncertainties));
    }
    return lines;
}

}  // namespace

bool writeHistoryText(std::FILE* out, const std::string& card, const std::vector<StoredTest>& tests,
                      const std::vector<std::vector<std::string>>& changes) {
    std::string text = format("card %s: %zu test%s\n", card.c_str(), tests.size(), tests.size() == 1 ? "" : "s");
    for (std::size_t t = 0; t < tests.size(); ++t) {
        const StoredTest& test = tests[t];
        text += format("\ntest %zu: %s, verdict %s, %llu checks judged", t + 1, test.testedAt.c_str(),
                       test.verdict.c_str(), static_cast<unsigned long long>(test.checksJudged));
        if (!test.operatorName.empty()) text += ", operator " + test.operatorName;
        text += "\n  logs:";
        for (const std::string& log : test.logs) text += " " + log;
        text += "\n";
        for (const Shown& shown : shownFigures) {
            std::string line;
            for (const Figure& figure : test.figures) {
                if (figure.name != shown.name) continue;
                line += shown.name == FigureName::missingCode
                            ? format("  %s: %.0f", placeOf(figure).c_str(), figure.value)
                            : format("  %s %.2f", placeOf(figure).c_str(), figure.value);
            }
            if (!line.empty()) text += format("  %s:%s\n", shown.heading, line.c_str());
        }
        for (const std::string& change : changes[t]) text += "  CHANGED: " + change + "\n";
    }
    return put(out, text);
}

bool writeHistoryPage(std::FILE* out, const std::string& card, const std::vector<StoredTest>& tests,
                      const std::vector<std::vector<std::string>>& changes) {
    std::string page = recordsPageStart("History of card " + card);
    page +=
        "<table><tr><th>test</th><th class=\"t\">time</th><th class=\"t\">verdict</th><th>checks judged</th>"
        "<th class=\"t\">logs</th></tr>\n";
    for (std::size_t t = 0; t < tests.size(); ++t) {
        std::string logs;
        for (const std::string& log : tests[t].logs) logs += (logs.empty() ? "" : ", ") + log;
        page += format("<tr><td>%zu</td><td class=\"t\">%s</td><td class=\"t%s\">%s</td><td>%llu</td><td class=\"t\">",
                       t + 1, escape(tests[t].testedAt).c_str(), tests[t].verdict == "fault" ? " fault" : "",
                       escape(tests[t].verdict).c_str(), static_cast<unsigned long long>(tests[t].checksJudged)) +
                escape(logs) + "</td></tr>\n";
    }
    page += "</table>\n<ul>";
    for (std::size_t t = 0; t < tests.size(); ++t)
        for (const std::string& change : changes[t])
            page += format("<li class=\"change\">test %zu: ", t + 1) + escape(change) + "</li>";
    page += "</ul>\n";
    for (const Shown& shown : shownFigures) {
        if (shown.name == FigureName::missingCode) continue;
        std::map<SeriesKey, std::vector<std::optional<Figure>>> series;
        for (std::size_t t = 0; t < tests.size(); ++t)
            for (const Figure& figure : tests[t].figures) {
                if (figure.name != shown.name) continue;
                auto& points = series[keyOf(figure)];
                points.resize(tests.size());
                points[t] = figure;
            }
        if (series.empty()) continue;
        page += "<h2>" + escape(shown.heading) + "</h2>\n";
        for (const auto& [key, points] : series) {
            const Figure place{std::get<0>(key), std::get<1>(key), std::get<2>(key), 0, 0, ""};
            page += trendPlot(placeOf(place), points);
        }
    }
    return put(out, page + "</body></html>\n");
}

bool writeComparisonText(std::FILE* out, const StoredTest& a, const StoredTest& b, const CardComparison& comparison) {
    std::string text = "A: " + testName(a) + "\nB: " + testName(b) + "\n";
    const std::vector<std::string> largest = largestDifferences(comparison);
    text += format("%zu figure%s differ%s beyond both figures' uncertainty%s\n", largest.size(),
                   largest.size() == 1 ? "" : "s", largest.size() == 1 ? "s" : "",
                   largest.empty() ? "" : ", the largest first (u: combined standard uncertainties):");
    for (const std::string& line : largest) text += "  " + line + "\n";
    text +=
        format("figures (* differs beyond both figures' uncertainty, at %.1f standard uncertainties)\n", comparison.z);
    for (const FigurePair& side : comparison.figures) {
        const Figure& any = side.a ? *side.a : *side.b;
        text += format("%s %-12s %-12s %12s %12s %s\n", side.beyond ? "*" : " ", figureNameText(any.name),
                       placeOf(any).c_str(), side.a ? format("%.3f", side.a->value).c_str() : "-",
                       side.b ? format("%.3f", side.b->value).c_str() : "-", any.unit.c_str());
    }
    for (const MissingCodesPair& codes : comparison.missingCodes)
        text += format("%s missing codes CH%02d %s: A %s, B %s\n", codes.differ ? "*" : " ", codes.channel,
                       codes.range.c_str(), codes.a.empty() ? "none" : codes.a.c_str(),
                       codes.b.empty() ? "none" : codes.b.c_str());
    text += "checks (* outcome differs; - the test has no such check)\n";
    for (const CheckPair& check : comparison.checks)
        text += format("%s %s: A %s, B %s\n", check.differ ? "*" : " ", check.place.c_str(), check.a.c_str(),
                       check.b.c_str());
    return put(out, text);
}

bool writeComparisonPage(std::FILE* out, const StoredTest& a, const StoredTest& b, const CardComparison& comparison) {
    std::string page = recordsPageStart("Cards side by side: " + a.card + " and " + b.card);
    page += "<p>A: " + escape(testName(a)) + "<br>B: " + escape(testName(b)) + "</p>\n";
    const std::vector<std::string> largest = largestDifferences(comparison);
    page += format("<p>%zu figure%s differ%s beyond both figures' uncertainty%s</p>\n<ol>", largest.size(),
                   largest.size() == 1 ? "" : "s", largest.size() == 1 ? "s" : "",
                   largest.empty() ? "." : ", the largest first (u: combined standard uncertainties):");
    for (const std::string& line : largest) page += "<li>" + escape(line) + "</li>";
    page += "</ol>\n";
    page += format("<p>Marked: a difference beyond both figures' uncertainty (%.1f standard uncertainties).</p>\n",
                   comparison.z);
    page +=
        "<table><tr><th class=\"t\">figure</th><th class=\"t\">place</th><th>A</th><th>B</th><th>B - A</th>"
        "<th class=\"t\">unit</th></tr>\n";
    for (const FigurePair& side : comparison.figures) {
        const Figure& any = side.a ? *side.a : *side.b;
        page += format(
            "<tr%s><td class=\"t\">%s</td><td class=\"t\">%s</td><td>%s</td><td>%s</td><td>%s</td>"
            "<td class=\"t\">%s</td></tr>\n",
            side.beyond ? " class=\"beyond\"" : "", escape(figureNameText(any.name)).c_str(),
            escape(placeOf(any)).c_str(), side.a ? format("%.3f", side.a->value).c_str() : "-",
            side.b ? format("%.3f", side.b->value).c_str() : "-",
            side.a && side.b ? format("%+.3f", side.b->value - side.a->value).c_str() : "-", escape(any.unit).c_str());
    }
    page +=
        "</table>\n<h2>Checks</h2>\n<table><tr><th class=\"t\">check</th><th class=\"t\">A</th><th class=\"t\">B</th></tr>\n";
    for (const CheckPair& check : comparison.checks)
        page += format("<tr%s><td class=\"t\">%s</td><td class=\"t\">%s</td><td class=\"t\">%s</td></tr>\n",
                       check.differ ? " class=\"beyond\"" : "", escape(check.place).c_str(), escape(check.a).c_str(),
                       escape(check.b).c_str());
    return put(out, page + "</table>\n</body></html>\n");
}

}  // namespace report
