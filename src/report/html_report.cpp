// The HTML report: one self-contained page (inline style and SVG, no script, nothing fetched),
// written as well-formed XML so that any XML tool can check or take it apart.
#include <algorithm>
#include <cmath>

#include "report/report.hpp"

namespace report {
namespace {

std::string escape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Tick positions at 1, 2 or 5 times a power of ten, about `target` of them over [low, high].
std::vector<double> ticks(double low, double high, int target, double smallestStep) {
    const double raw = std::max((high - low) / target, smallestStep);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= raw) break;
    }
    std::vector<double> positions;
    for (double value = std::ceil(low / step) * step; value <= high + 1e-9; value += step)
        positions.push_back(value);
    return positions;
}

// Maps data onto a plot area inside an SVG of the given size.
struct Frame {
    Frame(double frameWidth, double frameHeight) : width(frameWidth), height(frameHeight) {}

    double width, height;
    double left = 46, right = 16, top = 10, bottom = 26;
    double xLow = 0, xHigh = 1, yLow = 0, yHigh = 1;

    double x(double value) const { return left + (value - xLow) / (xHigh - xLow) * (width - left - right); }
    double y(double value) const {
        return height - bottom - (value - yLow) / (yHigh - yLow) * (height - top - bottom);
    }
    double plotBottom() const { return height - bottom; }
};

void openSvg(std::string& out, const Frame& frame, const std::string& label) {
    out += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" "
        "height=\"%.0f\" role=\"img\" aria-label=\"%s\">\n",
        frame.width, frame.height, frame.width, frame.height, escape(label).c_str());
    out += format("<rect class=\"plotarea\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                  frame.left, frame.top, frame.width - frame.left - frame.right,
                  frame.height - frame.top - frame.bottom);
}

void axes(std::string& out, const Frame& frame, const std::vector<double>& xTicks,
          const std::vector<double>& yTicks, const char* xFormat) {
    for (double value : yTicks) {
        const double y = frame.y(value);
        out += format(
            "<line class=\"gridline\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
            frame.left, y, frame.width - frame.right, y, frame.left - 4, y + 3.5, value);
    }
    for (double value : xTicks) {
        const double x = frame.x(value);
        out += format("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x,
                      frame.plotBottom(), x, frame.plotBottom() + 4);
        out += "<text class=\"tick\" x=\"" + format("%.1f", x) + "\" y=\"" +
               format("%.1f", frame.plotBottom() + 15) + "\" text-anchor=\"middle\">" +
               format(xFormat, value) + "</text>\n";
    }
    out += format("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", frame.left,
                  frame.plotBottom(), frame.width - frame.right, frame.plotBottom());
}

// The code density of one pass: one bar per code over the observed span and a little either
// side, with the normal curve of the same mean and SD laid over it and the missing codes marked.
void passPlot(std::string& out, const Pass& pass, std::size_t number) {
    const unsigned pad = std::max(3u, pass.span() / 8);
    const unsigned low = pass.minCode > pad ? pass.minCode - pad : 0;
    const unsigned high = std::min<unsigned>(codeCount - 1, pass.maxCode + pad);
    // A very wide span (a floating input) gets bars of several codes, each the mean count per code.
    constexpr unsigned maxBars = 200;
    const unsigned codesPerBar = (high - low + 1 + maxBars - 1) / maxBars;
    struct Bar {
        unsigned first;
        double height;
        bool missing;
    };
    std::vector<Bar> bars;
    double tallest = 1;
    for (unsigned first = low; first <= high; first += codesPerBar) {
        double sum = 0;
        bool missing = false;
        for (unsigned code = first; code < first + codesPerBar && code <= high; ++code) {
            sum += pass.countOf(code);
            missing |= code > pass.minCode && code < pass.maxCode && pass.countOf(code) == 0;
        }
        bars.push_back({first, sum / codesPerBar, missing});
        tallest = std::max(tallest, sum / codesPerBar);
    }
    Frame frame{360, 170};
    // Code c fills [c - 0.5, c + 0.5), so ticks and the mean line sit on the bar they name.
    frame.xLow = low - 0.5;
    frame.xHigh = high + 0.5;
    frame.yLow = 0;
    frame.yHigh = tallest * 1.12;
    openSvg(out, frame, format("Code density of pass %zu, channel %u", number, pass.channel));
    axes(out, frame, ticks(low, high, 5, 1), ticks(0, frame.yHigh, 4, 1), "%.0f");
    for (const Bar& bar : bars) {
        const double x = frame.x(bar.first - 0.5);
        const double width = std::max(frame.x(bar.first + codesPerBar - 0.5) - x - 0.6, 0.6);
        if (bar.height > 0)
            out += format("<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", x,
                          frame.y(bar.height), width, frame.plotBottom() - frame.y(bar.height));
        if (bar.missing)
            out += format("<rect class=\"missing\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"5\"/>\n", x,
                          frame.plotBottom() - 5, width);
    }
    if (pass.sd > 0) {
        std::string points;
        const double scale = 1 / (pass.sd * std::sqrt(2.0));
        for (int step = 0; step <= 240; ++step) {
            const double code = frame.xLow + (frame.xHigh - frame.xLow) * step / 240;
            const double expected =
                samplesPerPass * 0.5 *
                (std::erf((code + 0.5 - pass.mean) * scale) - std::erf((code - 0.5 - pass.mean) * scale));
            points += format("%.1f,%.1f ", frame.x(code), frame.y(std::min(expected, frame.yHigh)));
        }
        out += "<polyline class=\"normal\" points=\"" + points + "\"/>\n";
    }
    const double meanX = frame.x(pass.mean);
    out += format("<line class=\"mean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", meanX,
                  frame.top, meanX, frame.plotBottom());
    out += "</svg>\n";
}

// The small plots are about 300 pixels wide: more points than that only weigh down the page,
// so neighbouring points of the series are merged in groups of this many.
std::size_t pointsPerPlotPoint(const ScanLog& log) {
    constexpr std::size_t maxPoints = 150;
    return std::max<std::size_t>(1, (log.series.size() + maxPoints - 1) / maxPoints);
}

void scanPlot(std::string& out, const ScanLog& log, std::size_t channel) {
    const ChannelSummary& summary = log.channels[channel];
    const std::size_t group = pointsPerPlotPoint(log);
    struct Point {
        double scan;
        double min, max, mean;
    };
    std::vector<Point> points;
    for (std::size_t first = 0; first < log.series.size(); first += group) {
        const std::size_t last = std::min(first + group, log.series.size());
        Point point{0, 4096, -1, 0};
        double scans = 0;
        for (std::size_t b = first; b < last; ++b) {
            const SeriesPoint& cell = log.series[b][channel];
            const double inBucket =
                b + 1 < log.series.size()
                    ? static_cast<double>(log.scansPerPoint)
                    : static_cast<double>(log.scans - log.scansPerPoint * (log.series.size() - 1));
            point.min = std::min<double>(point.min, cell.min);
            point.max = std::max<double>(point.max, cell.max);
            point.mean += cell.mean * inBucket;
            scans += inBucket;
        }
        point.mean /= scans;
        point.scan = static_cast<double>(first * log.scansPerPoint) + scans / 2;
        points.push_back(point);
    }

    const double span = std::max(summary.max - summary.min, 4u);
    const double middle = (summary.max + summary.min) / 2.0;
    Frame frame{300, 120};
    frame.left = 40;
    frame.right = 16;
    frame.bottom = 22;
    frame.xLow = 0;
    frame.xHigh = static_cast<double>(log.scans);
    frame.yLow = middle - span * 0.62;
    frame.yHigh = middle + span * 0.62;
    openSvg(out, frame, format("Code over the scans, CH%02zu", channel));
    axes(out, frame, ticks(0, frame.xHigh, 3, 1), ticks(frame.yLow, frame.yHigh, 3, 1), "%.0f");
    if (log.driftScans) {
        const auto tenth = static_cast<double>(log.driftScans);
        out += format(
            "<rect class=\"tenth\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>"
            "<rect class=\"tenth\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
            frame.x(0), frame.top, frame.x(tenth) - frame.x(0), frame.plotBottom() - frame.top,
            frame.x(frame.xHigh - tenth), frame.top, frame.x(frame.xHigh) - frame.x(frame.xHigh - tenth),
            frame.plotBottom() - frame.top);
    }
    std::string band;
    for (const Point& point : points)
        band += format("%.1f,%.1f ", frame.x(point.scan), frame.y(point.max + 0.5));
    for (auto point = points.rbegin(); point != points.rend(); ++point)
        band += format("%.1f,%.1f ", frame.x(point->scan), frame.y(point->min - 0.5));
    out += "<polygon class=\"band\" points=\"" + band + "\"/>\n";
    std::string line;
    for (const Point& point : points) line += format("%.1f,%.1f ", frame.x(point.scan), frame.y(point.mean));
    out += "<polyline class=\"series\" points=\"" + line + "\"/>\n";
    if (log.driftScans) {
        const auto tenth = static_cast<double>(log.driftScans);
        out += format(
            "<line class=\"tenthmean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<line class=\"tenthmean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
            frame.x(0), frame.y(summary.firstTenthMean), frame.x(tenth), frame.y(summary.firstTenthMean),
            frame.x(frame.xHigh - tenth), frame.y(summary.lastTenthMean), frame.x(frame.xHigh),
            frame.y(summary.lastTenthMean));
    }
    out += "</svg>\n";
}

std::vector<double> channelTicks() {
    std::vector<double> positions;
    for (int channel = 0; channel < channelCount; channel += 8) positions.push_back(channel);
    return positions;
}

// All 48 channels on the full code scale: where each one sits.
void levelPlot(std::string& out, const ScanLog& log) {
    Frame frame{600, 200};
    frame.right = 16;
    frame.xLow = -0.5;
    frame.xHigh = channelCount - 0.5;
    frame.yLow = 0;
    frame.yHigh = codeCount - 1;
    openSvg(out, frame, "Mean code of every channel");
    axes(out, frame, channelTicks(), {0, 1024, 2048, 3072, 4095}, "CH%02.0f");
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        const double x = frame.x(static_cast<double>(channel));
        const double top = frame.y(summary.max);
        const double bottom = frame.y(summary.min);
        out += format("<rect class=\"range\" x=\"%.1f\" y=\"%.1f\" width=\"6\" height=\"%.1f\"/>", x - 3,
                      top - 1, bottom - top + 2);
        out += format("<circle class=\"dot\" cx=\"%.1f\" cy=\"%.1f\" r=\"3\"/>\n", x, frame.y(summary.mean));
    }
    out += "</svg>\n";
}

// The noise of every channel side by side: RMS noise as dark bars, peak-to-peak span behind.
void noisePlot(std::string& out, const ScanLog& log) {
    double highest = 1;
    for (const ChannelSummary& summary : log.channels)
        highest = std::max<double>(highest, summary.max - summary.min);
    Frame frame{600, 200};
    frame.right = 16;
    frame.xLow = -0.5;
    frame.xHigh = channelCount - 0.5;
    frame.yLow = 0;
    frame.yHigh = highest * 1.1;
    openSvg(out, frame, "RMS noise and peak-to-peak span of every channel");
    axes(out, frame, channelTicks(), ticks(0, frame.yHigh, 4, 1), "CH%02.0f");
    const double slot = frame.x(1) - frame.x(0);
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        const double x = frame.x(static_cast<double>(channel));
        const double span = summary.max - summary.min;
        out += format("<rect class=\"span\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>",
                      x - slot * 0.4, frame.y(span), slot * 0.8, frame.plotBottom() - frame.y(span));
        out += format("<rect class=\"rms\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                      x - slot * 0.25, frame.y(summary.sd), slot * 0.5,
                      frame.plotBottom() - frame.y(summary.sd));
    }
    out += "</svg>\n";
}

const char* const style = R"(
:root{--ink:#1d2430;--muted:#5b6576;--line:#e3e6eb;--accent:#2f6db5}
*{box-sizing:border-box}
body{margin:0;background:#f3f4f7;color:var(--ink);font:14px/1.45 system-ui,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
header{background:#1f2a3a;color:#fff;padding:20px 32px}
header h1{margin:0 0 4px;font-size:22px;font-weight:600}
header p{margin:0;color:#c5cede}
header a{color:#dce6f5}
main{padding:20px 32px 40px;max-width:1320px}
section.log{background:#fff;border-radius:10px;box-shadow:0 1px 3px rgba(20,30,50,.12);padding:18px 22px;margin:0 0 24px}
h2{margin:0 0 2px;font-size:18px}
h2 .kind{font-weight:400;color:var(--muted);font-size:14px;margin-left:8px}
h3{font-size:14px;margin:18px 0 8px;color:var(--muted);text-transform:uppercase;letter-spacing:.04em}
p.meta{margin:0 0 10px;color:var(--muted)}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;margin:4px 0}
th{font-weight:600;text-align:right;color:var(--muted);border-bottom:2px solid var(--line);padding:4px 10px;white-space:nowrap}
td{text-align:right;padding:3px 10px;border-bottom:1px solid var(--line);white-space:nowrap}
th.l,td.l{text-align:left}
tr.flagged td{background:#fff6e0}
.note{color:var(--muted);font-size:12.5px;margin:6px 0 0}
ul.findings{list-style:none;padding:0;margin:8px 0 12px}
ul.findings li{display:inline-block;padding:4px 12px;border-radius:14px;margin:0 8px 6px 0}
li.fault{background:#fde3e3;color:#8a1c1c}
li.warning{background:#fff1cf;color:#6f4b00}
li.ok{background:#e2f4e6;color:#19602e}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(340px,1fr));gap:12px}
.grid.small{grid-template-columns:repeat(auto-fill,minmax(310px,1fr));gap:8px}
figure{margin:0;border:1px solid var(--line);border-radius:8px;padding:8px 8px 6px;background:#fcfcfd}
figcaption{font-size:13px;margin:0 0 4px}
figcaption b{font-weight:600}
figcaption span{color:var(--muted)}
svg{display:block;max-width:100%;height:auto}
figure svg{width:100%}
.pair{display:flex;flex-wrap:wrap;gap:8px 40px;align-items:flex-start}
.pair>div{flex:1 1 460px;max-width:640px}
svg text{font-size:10px;fill:var(--muted)}
.plotarea{fill:#fff}
line.gridline{stroke:#eceef2;stroke-width:1}
line.axis{stroke:#9aa3b2;stroke-width:1}
rect.bar{fill:#4c78a8}
rect.missing{fill:#d62728}
polyline.normal{fill:none;stroke:#e45756;stroke-width:1.4}
line.mean{stroke:#1d2430;stroke-width:1;stroke-dasharray:3 3}
polygon.band{fill:#a9c8ea;stroke:#a9c8ea;stroke-width:.6}
polyline.series{fill:none;stroke:#1f4e79;stroke-width:1.1}
rect.tenth{fill:#f6e7cf;opacity:.55}
line.tenthmean{stroke:#d9822b;stroke-width:2}
rect.range{fill:#a9c8ea}
rect.span{fill:#cfdcec}
rect.rms{fill:#2f5f8f}
circle.dot{fill:#1f4e79}
.legend{font-size:12px;color:var(--muted);margin:6px 0 10px}
.swatch{display:inline-block;width:10px;height:10px;margin:0 4px 0 12px;vertical-align:-1px;border-radius:2px}
nav ul{margin:6px 0 0;padding:0;list-style:none}
nav li{display:inline-block;margin-right:14px}
)";

void cell(std::string& out, const std::string& text, bool left = false) {
    out += left ? "<td class=\"l\">" : "<td>";
    out += escape(text) + "</td>";
}

void cutTailNote(std::string& out, const std::string& file, const CutTailNote& cutTail) {
    if (!cutTail.empty())
        out += "<ul class=\"findings\"><li class=\"warning\">" + escape(file + ": " + cutTail) + "</li></ul>\n";
}

void histSection(std::string& out, const HistLog& log, std::size_t id) {
    out += format("<section class=\"log\" id=\"log%zu\">\n", id);
    out += "<h2>" + escape(log.file) + "<span class=\"kind\">histogram log</span></h2>\n";
    out += format("<p class=\"meta\">%zu pass%s of %d samples each</p>\n", log.passes.size(),
                  log.passes.size() == 1 ? "" : "es", samplesPerPass);
    cutTailNote(out, log.file, log.cutTail);
    if (log.passes.empty()) {
        out +=
            "<ul class=\"findings\"><li class=\"warning\">No completed pass in this log</li></ul>\n"
            "</section>\n";
        return;
    }
    out +=
        "<table>\n<tr><th>pass</th><th>line</th><th>channel</th><th class=\"l\">range</th>"
        "<th>mean</th><th>RMS noise</th><th>RMS noise</th><th>p-p span</th>"
        "<th>noise-free bits</th><th>missing codes</th><th>offset</th><th>offset</th></tr>\n"
        "<tr><th></th><th></th><th></th><th class=\"l\"></th><th>codes</th><th>codes</th>"
        "<th>volts</th><th>codes</th><th></th><th></th><th>codes</th><th>volts</th></tr>\n";
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const Pass& pass = log.passes[i];
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        const double offset = pass.mean - codeCount / 2;
        const unsigned missing = missingCodeCount(pass);
        out += missing ? "<tr class=\"flagged\">" : "<tr>";
        cell(out, format("%zu", i + 1));
        cell(out, format("%llu", static_cast<unsigned long long>(pass.line)));
        cell(out, format("CH%02u", pass.channel));
        cell(out, range.displayText, true);
        cell(out, format("%.2f", pass.mean));
        cell(out, format("%.2f", pass.sd));
        cell(out, formatVolts(pass.sd * lsbVolts(range), false));
        cell(out, format("%u", pass.span()));
        cell(out, format("%.2f", noiseFreeBits(pass.span())));
        cell(out, format("%u", missing));
        cell(out, range.bipolar ? format("%+.2f", offset) : "\xE2\x80\x94");
        cell(out, range.bipolar ? formatVolts(offset * lsbVolts(range), true) : "\xE2\x80\x94");
        out += "</tr>\n";
    }
    out +=
        "</table>\n<p class=\"note\">RMS noise: the standard deviation of the pass's codes, in codes "
        "and in volts of its range. Noise-free bits: log<sub>2</sub>(4096 / p-p span), 12 for a "
        "single code. Missing codes: codes inside the observed span that never occurred. Offset: "
        "the mean against mid-scale (code 2048, 0 V), bipolar ranges only.</p>\n";
    out +=
        "<h3>Code density of each pass</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#4c78a8\"></span>samples per "
        "code<span class=\"swatch\" style=\"background:#e45756\"></span>normal curve of the same "
        "mean and RMS noise<span class=\"swatch\" style=\"background:#d62728\"></span>missing code"
        "<span class=\"swatch\" style=\"background:#1d2430\"></span>mean</div>\n"
        "<div class=\"grid\">\n";
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const Pass& pass = log.passes[i];
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        out += "<figure>";
        out += format("<figcaption><b>Pass %zu</b> <span>(line %llu)</span> &#183; CH%02u &#183; ", i + 1,
                      static_cast<unsigned long long>(pass.line), pass.channel);
        out += escape(range.displayText);
        out += format(" &#183; mean %.2f &#183; RMS %.2f codes (%s) &#183; %.2f noise-free bits", pass.mean,
                      pass.sd, escape(formatVolts(pass.sd * lsbVolts(range), false)).c_str(),
                      noiseFreeBits(pass.span()));
        const auto missing = missingCodes(pass);
        if (!missing.empty())
            out += "<br/><span>missing: " + escape(formatCodeRanges(missing, 12)) + "</span>";
        out += "</figcaption>\n";
        passPlot(out, pass, i + 1);
        out += "</figure>\n";
    }
    out += "</div>\n</section>\n";
}

void scanSection(std::string& out, const ScanLog& log, std::size_t id) {
    out += format("<section class=\"log\" id=\"log%zu\">\n", id);
    out += "<h2>" + escape(log.file) + "<span class=\"kind\">48-channel log</span></h2>\n";
    out += format(
        "<p class=\"meta\">%llu scan%s of 48 channels &#183; all figures in codes: a scan row "
        "holds no range</p>\n",
        static_cast<unsigned long long>(log.scans), log.scans == 1 ? "" : "s");
    cutTailNote(out, log.file, log.cutTail);
    if (log.scans == 0) {
        out +=
            "<ul class=\"findings\"><li class=\"warning\">No completed scan in this log</li></ul>\n"
            "</section>\n";
        return;
    }
    const std::vector<Finding> found = findings(log);
    out += "<ul class=\"findings\">";
    if (found.empty()) out += "<li class=\"ok\">No fault found</li>";
    for (const Finding& finding : found)
        out += std::string("<li class=\"") + (finding.severity == Severity::fault ? "fault" : "warning") +
               "\">" + escape(finding.text) + "</li>";
    out += "</ul>\n";

    out +=
        "<div class=\"pair\"><div><h3>Level of every channel</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#1f4e79\"></span>mean"
        "<span class=\"swatch\" style=\"background:#a9c8ea\"></span>min to max over the scans</div>\n";
    levelPlot(out, log);
    out +=
        "</div><div><h3>Noise of every channel, in codes</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#2f5f8f\"></span>RMS noise"
        "<span class=\"swatch\" style=\"background:#cfdcec\"></span>peak-to-peak span</div>\n";
    noisePlot(out, log);
    out += "</div></div>\n";

    // Two tables of 24 rows side by side keep the figures on one screen.
    out += "<h3>Figures per channel</h3>\n<div class=\"pair\">\n";
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        if (channel % (channelCount / 2) == 0) {
            if (channel) out += "</table>\n";
            out +=
                "<table>\n<tr><th class=\"l\">channel</th><th>mean</th><th>RMS noise</th><th>min</th>"
                "<th>max</th><th>p-p span</th><th>drift</th></tr>\n";
        }
        const ChannelSummary& summary = log.channels[channel];
        const bool constant = log.scans >= 2 && summary.min == summary.max;
        out += constant ? "<tr class=\"flagged\">" : "<tr>";
        cell(out, format("CH%02zu", channel), true);
        cell(out, format("%.2f", summary.mean));
        cell(out, format("%.2f", summary.sd));
        cell(out, format("%u", summary.min));
        cell(out, format("%u", summary.max));
        cell(out, format("%u", summary.max - summary.min));
        cell(out, log.driftScans ? format("%+.2f", summary.drift()) : "\xE2\x80\x94");
        out += "</tr>\n";
    }
    out += "</table>\n</div>\n";
    if (log.driftScans)
        out += format(
            "<p class=\"note\">Drift: the mean of the last %llu scans minus the mean of the first "
            "%llu (a tenth of the scans each).</p>\n",
            static_cast<unsigned long long>(log.driftScans), static_cast<unsigned long long>(log.driftScans));
    else
        out += "<p class=\"note\">Drift: needs at least 10 scans.</p>\n";

    out +=
        "<h3>Each channel over the scans</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#1f4e79\"></span>mean"
        "<span class=\"swatch\" style=\"background:#a9c8ea\"></span>min to max";
    if (const std::uint64_t scans = log.scansPerPoint * pointsPerPlotPoint(log); scans > 1)
        out += format(" of every %llu scans", static_cast<unsigned long long>(scans));
    out +=
        "<span class=\"swatch\" style=\"background:#d9822b\"></span>mean of the first and the last "
        "tenth</div>\n<div class=\"grid small\">\n";
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        out += format(
            "<figure><figcaption><b>CH%02zu</b> <span>mean %.2f &#183; RMS %.2f &#183; "
            "%u to %u",
            channel, summary.mean, summary.sd, summary.min, summary.max);
        if (log.driftScans) out += format(" &#183; drift %+.2f", summary.drift());
        out += "</span></figcaption>\n";
        scanPlot(out, log, channel);
        out += "</figure>\n";
    }
    out += "</div>\n</section>\n";
}

}  // namespace

bool writeHtmlReport(std::FILE* out, const std::vector<Log>& logs) {
    std::string page =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n<title>Bench noise report</title>\n<style>";
    page += style;
    page += "</style>\n</head>\n<body>\n<header><h1>Bench noise report</h1>\n";
    page += format("<p>%zu log%s</p>\n<nav><ul>", logs.size(), logs.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::string& file = std::holds_alternative<HistLog>(logs[i]) ? std::get<HistLog>(logs[i]).file
                                                                           : std::get<ScanLog>(logs[i]).file;
        page += format("<li><a href=\"#log%zu\">", i + 1) + escape(file) + "</a></li>";
    }
    page += "</ul></nav></header>\n<main>\n";
    for (std::size_t i = 0; i < logs.size(); ++i) {
        if (const auto* hist = std::get_if<HistLog>(&logs[i]))
            histSection(page, *hist, i + 1);
        else
            scanSection(page, std::get<ScanLog>(logs[i]), i + 1);
    }
    page += "</main>\n</body>\n</html>\n";
    return std::fwrite(page.data(), 1, page.size(), out) == page.size() && std::fflush(out) == 0;
}

}  // namespace report
