// The HTML report: one self-contained page (inline style and SVG, no script, nothing fetched),
// written as well-formed XML so that any XML tool can check or take it apart.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <string_view>

#include "write/html_report.hpp"

#include "model/text.hpp"
#include "model/number_text.hpp"
#include "analyse/analysis_texts.hpp"
#include "analyse/coverage.hpp"
#include "analyse/verdict.hpp"

namespace report {
namespace {

// The ids of the places in the page that the verdict's lines link to.
std::string logAnchor(std::size_t log) { return format("log%zu", log + 1); }
std::string passAnchor(std::size_t log, std::size_t pass) { return format("log%zu-pass%zu", log + 1, pass + 1); }
std::string densityAnchor(std::size_t density) { return format("density%zu", density + 1); }
std::string checksAnchor(std::size_t log) { return format("log%zu-checks", log + 1); }
std::string channelAnchor(std::size_t log, std::size_t stretch, std::size_t channel) {
    return format("log%zu-s%zu-ch%02zu", log + 1, stretch + 1, channel);
}
std::string anchorOf(const VerdictLine& line) {
    const Place& place = line.place;
    switch (place.kind) {
        case Place::Kind::log:
            return logAnchor(line.log);
        case Place::Kind::pass:
            return passAnchor(line.log, place.index);
        case Place::Kind::density:
            return densityAnchor(place.index);
        case Place::Kind::checks:
            return checksAnchor(line.log);
        case Place::Kind::limits:
            return "verdict";  // the verdict itself: the limits file has no section of its own
        case Place::Kind::plan:
            return "bench-runs";
        case Place::Kind::channel:
            break;
    }
    return channelAnchor(line.log, place.stretch, place.channel);
}

// The page goes to its file as it is made, a buffer's worth at a time, so that memory does not
// grow with the page. The first write that fails is kept, with its errno; nothing is written
// after it.
class Page {
public:
    explicit Page(std::FILE* file) : file_(file) { buffer_.reserve(flushAt + 4096); }

    Page& operator+=(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= flushAt) flush();
        return *this;
    }

    // True when every byte reached the file; errno holds the first failure's reason otherwise.
    bool finish() {
        flush();
        if (!failed_ && std::fflush(file_) != 0) {
            failed_ = true;
            errno_ = errno;
        }
        if (failed_) errno = errno_;
        return !failed_;
    }

private:
    static constexpr std::size_t flushAt = 1 << 16;

    void flush() {
        if (!failed_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            failed_ = true;
            errno_ = errno;
        }
        buffer_.clear();
        if (failed_) errno = errno_;
    }

    std::FILE* file_;
    std::string buffer_;
    bool failed_ = false;
    int errno_ = 0;
};

// The most passes of one channel and range that each get a plot of their own.
constexpr std::size_t passesDrawnEach = 48;
// The most rows of a pass table laid out at once.
constexpr std::size_t passesPerTableBlock = 1000;

// Text for the page: control bytes and bytes that are not UTF-8 shown as "\\xNN" first (XML 1.0
// allows neither, not even as a character reference), then the markup characters escaped.
std::string escape(const std::string& text) {
    std::string escaped;
    for (char c : displayName(text)) {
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
    // Whole multiples of the step, so that no sum of steps leaves a -0 or a 1e-17 on an axis.
    std::vector<double> positions;
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k)
        positions.push_back(k == 0 ? 0.0 : k * step);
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

void openSvg(Page& out, const Frame& frame, const std::string& label) {
    out += format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" "
        "height=\"%.0f\" role=\"img\" aria-label=\"%s\">\n",
        frame.width, frame.height, frame.width, frame.height, escape(label).c_str());
    out += format("<rect class=\"plotarea\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                  frame.left, frame.top, frame.width - frame.left - frame.right,
                  frame.height - frame.top - frame.bottom);
}

void axes(Page& out, const Frame& frame, const std::vector<double>& xTicks,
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

// Bars of samples per code over the observed span [minCode, maxCode] and a little either side,
// the missing codes marked in the fault colour and the other empty codes in grey. The SVG is left
// open for what the caller lays over it.
template <typename CountOf>
Frame codeBars(Page& out, unsigned minCode, unsigned maxCode, const CountOf& countOf,
               const std::vector<unsigned>& missing, const std::string& label) {
    const unsigned pad = std::max(3u, (maxCode - minCode) / 8);
    const unsigned low = minCode > pad ? minCode - pad : 0;
    const unsigned high = std::min<unsigned>(codeCount - 1, maxCode + pad);
    // A very wide span (a floating input) gets bars of several codes, each the mean count per code.
    constexpr unsigned maxBars = 200;
    const unsigned codesPerBar = (high - low + 1 + maxBars - 1) / maxBars;
    struct Bar {
        unsigned first;
        double height;
        bool empty;
        bool missing;
    };
    std::vector<Bar> bars;
    double tallest = 1;
    for (unsigned first = low; first <= high; first += codesPerBar) {
        double sum = 0;
        bool empty = false;
        bool isMissing = false;
        for (unsigned code = first; code < first + codesPerBar && code <= high; ++code) {
            const double count = countOf(code);
            sum += count;
            empty |= code > minCode && code < maxCode && count == 0;
            isMissing |= std::binary_search(missing.begin(), missing.end(), code);
        }
        bars.push_back({first, sum / codesPerBar, empty, isMissing});
        tallest = std::max(tallest, sum / codesPerBar);
    }
    Frame frame{360, 170};
    // Code c fills [c - 0.5, c + 0.5), so ticks and the mean line sit on the bar they name.
    frame.xLow = low - 0.5;
    frame.xHigh = high + 0.5;
    frame.yLow = 0;
    frame.yHigh = tallest * 1.12;
    openSvg(out, frame, label);
    axes(out, frame, ticks(low, high, 5, 1), ticks(0, frame.yHigh, 4, 1), "%.0f");
    for (const Bar& bar : bars) {
        const double x = frame.x(bar.first - 0.5);
        const double width = std::max(frame.x(bar.first + codesPerBar - 0.5) - x - 0.6, 0.6);
        if (bar.height > 0)
            out += format("<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", x,
                          frame.y(bar.height), width, frame.plotBottom() - frame.y(bar.height));
        if (bar.empty)
            out += format("<rect class=\"%s\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"5\"/>\n",
                          bar.missing ? "missing" : "empty", x, frame.plotBottom() - 5, width);
    }
    return frame;
}

void meanLine(Page& out, const Frame& frame, double mean) {
    const double meanX = frame.x(mean);
    out += format("<line class=\"mean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", meanX,
                  frame.top, meanX, frame.plotBottom());
    out += "</svg>\n";
}

// The code density of one pass, with the normal curve of the same mean and SD laid over it.
void passPlot(Page& out, const Pass& pass, const PassJudgement& judgement, std::size_t number) {
    const Frame frame = codeBars(
        out, pass.minCode, pass.maxCode, [&](unsigned code) { return static_cast<double>(pass.countOf(code)); },
        judgement.missing, format("Code density of pass %zu, channel %u", number, pass.channel));
    if (pass.sd > 0) {
        std::string points;
        for (int step = 0; step <= 240; ++step) {
            const double code = frame.xLow + (frame.xHigh - frame.xLow) * step / 240;
            const double expected = normalCount(samplesPerPass, pass.mean, pass.sd, code);
            points += format("%.1f,%.1f ", frame.x(code), frame.y(std::min(expected, frame.yHigh)));
        }
        out += "<polyline class=\"normal\" points=\"" + points + "\"/>\n";
    }
    meanLine(out, frame, pass.mean);
}

// The passes of one channel and range added up: the samples per code of a mean pass, the codes
// missing in any of them marked where no pass has a sample, and the mean over all their samples.
void passesPlot(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
                const std::vector<std::size_t>& passes) {
    std::vector<std::uint64_t> counts(codeCount, 0);
    std::vector<unsigned> missing;
    unsigned minCode = codeCount - 1, maxCode = 0;
    double meanSum = 0;
    for (std::size_t p : passes) {
        const Pass& pass = log.passes[p];
        minCode = std::min(minCode, pass.minCode);
        maxCode = std::max(maxCode, pass.maxCode);
        for (unsigned code = pass.minCode; code <= pass.maxCode; ++code) counts[code] += pass.countOf(code);
        meanSum += pass.mean;
        missing.insert(missing.end(), judgements[p].missing.begin(), judgements[p].missing.end());
    }
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    const double passCount = static_cast<double>(passes.size());
    const Pass& first = log.passes[passes.front()];
    const Frame frame = codeBars(
        out, minCode, maxCode, [&](unsigned code) { return static_cast<double>(counts[code]) / passCount; },
        missing,
        format("Code density of the %zu passes of channel %u, %s, added up", passes.size(), first.channel,
               inputRanges[static_cast<std::size_t>(first.range)].displayText));
    // Every pass holds as many samples, so the mean of their means is the mean of all samples.
    meanLine(out, frame, meanSum / passCount);
}

void scanPlot(Page& out, const ScanLog& log, const std::vector<Stretch>& stretches,
              std::size_t channel) {
    const ChannelSummary& summary = log.channels[channel];
    struct Point {
        double scan;
        double min, max, mean;
    };
    std::vector<Point> points;
    const std::size_t count = log.series.size();
    for (std::size_t p = 0; p < count; ++p) {
        const SeriesPoint& cell = log.series[p][channel];
        const double scans = p + 1 < count ? static_cast<double>(log.scansPerPoint)
                                           : static_cast<double>(log.scans - log.scansPerPoint * (count - 1));
        points.push_back({static_cast<double>(p * log.scansPerPoint) + scans / 2, static_cast<double>(cell.min),
                          static_cast<double>(cell.max), cell.mean});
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
    for (const Stretch& stretch : stretches) {
        if (!stretch.driftScans) continue;
        const auto tenth = static_cast<double>(stretch.driftScans);
        const auto first = static_cast<double>(stretch.first);
        const auto end = static_cast<double>(stretch.end);
        out += format(
            "<rect class=\"tenth\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>"
            "<rect class=\"tenth\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
            frame.x(first), frame.top, frame.x(first + tenth) - frame.x(first),
            frame.plotBottom() - frame.top, frame.x(end - tenth), frame.top,
            frame.x(end) - frame.x(end - tenth), frame.plotBottom() - frame.top);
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
    for (const Stretch& stretch : stretches) {
        if (stretch.first > 0)
            out += format("<line class=\"change\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
                          frame.x(static_cast<double>(stretch.first)), frame.top,
                          frame.x(static_cast<double>(stretch.first)), frame.plotBottom());
        if (!stretch.driftScans) continue;
        const ChannelSummary& piece = (*stretch.channels)[channel];
        const auto tenth = static_cast<double>(stretch.driftScans);
        const auto first = static_cast<double>(stretch.first);
        const auto end = static_cast<double>(stretch.end);
        out += format(
            "<line class=\"tenthmean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<line class=\"tenthmean\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
            frame.x(first), frame.y(piece.firstTenthMean), frame.x(first + tenth),
            frame.y(piece.firstTenthMean), frame.x(end - tenth), frame.y(piece.lastTenthMean), frame.x(end),
            frame.y(piece.lastTenthMean));
    }
    out += "</svg>\n";
}

std::vector<double> channelTicks() {
    std::vector<double> positions;
    for (int channel = 0; channel < channelCount; channel += 8) positions.push_back(channel);
    return positions;
}

// All 48 channels on the full code scale: where each one sits.
void levelPlot(Page& out, const ScanLog& log) {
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

// The noise of every channel side by side on a log scale, so that half a code of a steady channel
// shows beside the hundreds of a moving one: RMS noise as dark bars, peak-to-peak span behind; for
// a log in segments, the largest of its segments, since a change of level is no noise.
void noisePlot(Page& out, const std::vector<Stretch>& stretches) {
    std::array<ChannelSummary, channelCount> noise{};
    double highest = 1;
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        for (const Stretch& stretch : stretches) {
            const ChannelSummary& piece = (*stretch.channels)[channel];
            if (piece.max - piece.min >= noise[channel].max - noise[channel].min) {
                noise[channel].min = piece.min;
                noise[channel].max = piece.max;
            }
            noise[channel].sd = std::max(noise[channel].sd, piece.sd);
        }
        highest = std::max<double>(highest, noise[channel].max - noise[channel].min);
    }
    // Decades from 0.01 codes: a noise of 0 (a channel that never changes) sits on the floor.
    constexpr double floor = 0.01;
    Frame frame{600, 200};
    frame.right = 16;
    frame.xLow = -0.5;
    frame.xHigh = channelCount - 0.5;
    frame.yLow = std::log10(floor);
    frame.yHigh = std::ceil(std::log10(highest * 1.1));
    openSvg(out, frame, "RMS noise and peak-to-peak span of every channel, log scale");
    axes(out, frame, channelTicks(), {}, "CH%02.0f");
    for (double decade = frame.yLow; decade <= frame.yHigh + 1e-9; ++decade) {
        const double y = frame.y(decade);
        out += format(
            "<line class=\"gridline\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
            "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
            frame.left, y, frame.width - frame.right, y, frame.left - 4, y + 3.5, std::pow(10.0, decade));
    }
    const auto height = [&](double codes) { return frame.y(std::log10(std::max(codes, floor))); };
    const double slot = frame.x(1) - frame.x(0);
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = noise[channel];
        const double x = frame.x(static_cast<double>(channel));
        const double span = summary.max - summary.min;
        out += format("<rect class=\"span\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>",
                      x - slot * 0.4, height(span), slot * 0.8, frame.plotBottom() - height(span));
        out += format("<rect class=\"rms\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                      x - slot * 0.25, height(summary.sd), slot * 0.5, frame.plotBottom() - height(summary.sd));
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
header dl{margin:6px 0 0;color:#dce6f5}
header dt{display:inline;font-weight:600}
header dd{display:inline;margin:0 18px 0 6px}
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
li.unjudged,li.info{background:#eceef2;color:#3d4552}
section.verdict{border-left:8px solid #9aa3b2}
section.verdict.pass{border-left-color:#2e9a4f}
section.verdict.fault{border-left-color:#c62828}
section.verdict h2{font-size:22px}
section.verdict.pass h2{color:#19602e}
section.verdict.fault h2{color:#a31b1b}
ul.verdictlines{list-style:none;padding:0;margin:8px 0}
ul.verdictlines li{padding:3px 10px;border-radius:6px;margin:0 0 4px}
ul.verdictlines a{color:inherit}
.wide{overflow-x:auto;max-width:100%}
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
rect.empty{fill:#b8bec8}
span.fault{color:#b01c1c}
rect.dnl{fill:#4c78a8}
line.bound{stroke:#d9822b;stroke-width:1;stroke-dasharray:4 3}
line.zero{stroke:#9aa3b2;stroke-width:1}
polyline.inl{fill:none;stroke:#1f4e79;stroke-width:1.3}
line.change{stroke:#d62728;stroke-width:1.2;stroke-dasharray:4 2}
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

void cell(Page& out, const std::string& text, bool left = false) {
    out += left ? "<td class=\"l\">" : "<td>";
    out += escape(text) + "</td>";
}

void cutTailNote(Page& out, const std::string& file, const CutTailNote& cutTail) {
    if (!cutTail.empty())
        out += "<ul class=\"findings\"><li class=\"warning\">" + escape(file + ": " + cutTail) + "</li></ul>\n";
}

void logHeading(Page& out, const std::string& file, const LogFile& facts, const char* kind) {
    out += "<h2>" + escape(file) + "<span class=\"kind\">" + kind + "</span></h2>\n";
    out += format("<p class=\"meta\">%llu bytes &#183; written %s</p>\n",
                  static_cast<unsigned long long>(facts.bytes), escape(formatTime(facts.modified)).c_str());
}

// The figure of the passes of one channel and range added up, its caption linking to each of
// them that is at fault and drawn on its own.
void passesFigure(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
                  const std::vector<std::size_t>& passes, const std::vector<bool>& atFault, std::size_t logIndex) {
    const Pass& first = log.passes[passes.front()];
    const auto [leastMean, mostMean] = std::minmax_element(
        passes.begin(), passes.end(), [&](std::size_t a, std::size_t b) { return log.passes[a].mean < log.passes[b].mean; });
    const auto [leastSd, mostSd] = std::minmax_element(
        passes.begin(), passes.end(), [&](std::size_t a, std::size_t b) { return log.passes[a].sd < log.passes[b].sd; });
    out += format("<figure class=\"passes\"><figcaption><b>CH%02u &#183; ", first.channel);
    out += escape(inputRanges[static_cast<std::size_t>(first.range)].displayText);
    out += format("</b> <span>%zu passes added up (lines %llu to %llu)</span> &#183; means %.2f to %.2f &#183; "
                  "RMS %.2f to %.2f codes",
                  passes.size(), static_cast<unsigned long long>(first.line),
                  static_cast<unsigned long long>(log.passes[passes.back()].line), log.passes[*leastMean].mean,
                  log.passes[*mostMean].mean, log.passes[*leastSd].sd, log.passes[*mostSd].sd);
    const auto faulty = static_cast<std::size_t>(
        std::count_if(passes.begin(), passes.end(), [&](std::size_t p) { return atFault[p]; }));
    if (faulty) {
        out += format("<br/><span class=\"fault\">%zu at fault, drawn on %s own: pass%s ", faulty,
                      faulty == 1 ? "its" : "their", faulty == 1 ? "" : "es");
        constexpr std::size_t linksShown = 12;
        std::size_t shown = 0;
        for (std::size_t p : passes)
            if (atFault[p] && shown < linksShown)
                out += format("%s<a href=\"#%s-plot\">%zu</a>", shown++ ? ", " : "", passAnchor(logIndex, p).c_str(), p + 1);
        if (faulty > linksShown) out += format(" and %zu more (see the table)", faulty - linksShown);
        out += "</span>";
    }
    out += "</figcaption>\n";
    passesPlot(out, log, judgements, passes);
    out += "</figure>\n";
}

void histSection(Page& out, const HistLog& log, const LogFile& facts, const std::vector<PassJudgement>& judgements,
                 const PassAnalysis& analysis, const Verdict& verdict, std::size_t logIndex) {
    out += "<section class=\"log\" id=\"" + logAnchor(logIndex) + "\">\n";
    logHeading(out, log.file, facts, "histogram log");
    out += format("<p class=\"meta\">%zu pass%s of %d samples each &#183; checked: the missing codes of each "
                  "steady pass (a moving input's in its code density)</p>\n",
                  log.passes.size(), log.passes.size() == 1 ? "" : "es", samplesPerPass);
    cutTailNote(out, log.file, log.cutTail);
    if (log.passes.empty()) {
        out +=
            "<ul class=\"findings\"><li class=\"warning\">No completed pass in this log</li></ul>\n"
            "</section>\n";
        return;
    }
    // Past passesDrawnEach passes of one channel and range, one plot of them all added up keeps
    // the page a size a browser opens at once; a pass the verdict faults is still drawn whole.
    std::map<std::pair<unsigned, int>, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < log.passes.size(); ++i)
        groups[{log.passes[i].channel, log.passes[i].range}].push_back(i);
    const auto groupOf = [&](std::size_t i) -> const std::vector<std::size_t>& {
        return groups.find({log.passes[i].channel, log.passes[i].range})->second;
    };
    const bool addedUp = std::any_of(groups.begin(), groups.end(),
                                     [](const auto& group) { return group.second.size() > passesDrawnEach; });
    // A table of many passes is in closed blocks, so that the browser lays out only the block opened.
    const bool inBlocks = log.passes.size() > passesPerTableBlock;
    std::vector<bool> atFault(log.passes.size(), false);
    for (const VerdictLine& line : verdict.faults)
        if (line.log == logIndex && line.place.kind == Place::Kind::pass) atFault[line.place.index] = true;
    const char* const tableHead =
        "<tr><th>pass</th><th>line</th><th>channel</th><th class=\"l\">range</th>"
        "<th>mean</th><th>RMS noise</th><th>RMS noise</th><th>p-p span</th>"
        "<th>noise-free bits</th><th>empty codes</th><th>missing codes</th><th>offset</th><th>offset</th>"
        "<th class=\"l\">input</th></tr>\n"
        "<tr><th></th><th></th><th></th><th class=\"l\"></th><th>codes</th><th>codes</th>"
        "<th>volts</th><th>codes</th><th></th><th></th><th></th><th>codes</th><th>volts</th>"
        "<th class=\"l\"></th></tr>\n";
    if (inBlocks)
        out += format(
            "<p class=\"note\">The table holds the passes in blocks of %zu: open one to see its rows. A link to a "
            "pass opens its block.</p>\n",
            passesPerTableBlock);
    out += "<div class=\"wide\">";
    if (!inBlocks) out += std::string("<table>\n") + tableHead;
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        if (inBlocks && i % passesPerTableBlock == 0) {
            if (i) out += "</table></details>\n";
            const std::size_t end = std::min(i + passesPerTableBlock, log.passes.size());
            const auto faults = std::count(atFault.begin() + static_cast<std::ptrdiff_t>(i),
                                           atFault.begin() + static_cast<std::ptrdiff_t>(end), true);
            out += format("<details><summary>passes %zu to %zu (lines %llu to %llu)", i + 1, end,
                          static_cast<unsigned long long>(log.passes[i].line),
                          static_cast<unsigned long long>(log.passes[end - 1].line));
            if (faults) out += format(" &#183; <span class=\"fault\">%td at fault</span>", faults);
            out += std::string("</summary><table>\n") + tableHead;
        }
        const Pass& pass = log.passes[i];
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        const double offset = pass.mean - codeCount / 2;
        const PassJudgement& judgement = judgements[i];
        out += format("<tr id=\"%s\"%s>", passAnchor(logIndex, i).c_str(),
                      judgement.missing.empty() ? "" : " class=\"flagged\"");
        cell(out, format("%zu", i + 1));
        cell(out, format("%llu", static_cast<unsigned long long>(pass.line)));
        cell(out, format("CH%02u", pass.channel));
        cell(out, range.displayText, true);
        cell(out, format("%.2f", pass.mean));
        cell(out, format("%.2f", pass.sd));
        cell(out, formatVolts(pass.sd * lsbVolts(range), false));
        cell(out, format("%u", pass.span()));
        cell(out, format("%.2f", noiseFreeBits(pass.span())));
        cell(out, format("%u", judgement.emptyCount));
        cell(out, judgement.judged ? format("%zu", judgement.missing.size()) : "\xE2\x80\x94");
        cell(out, range.bipolar ? format("%+.2f", offset) : "\xE2\x80\x94");
        cell(out, range.bipolar ? formatVolts(offset * lsbVolts(range), true) : "\xE2\x80\x94");
        cell(out, judgement.steady ? "steady" : "moving", true);
        out += "</tr>\n";
    }
    out += inBlocks ? "</table></details>\n</div>\n" : "</table></div>\n";
    out += format(
        "<p class=\"note\">RMS noise: the standard deviation of the pass's codes, in codes "
        "and in volts of its range. Noise-free bits: log<sub>2</sub>(4096 / p-p span), 12 for a "
        "single code. Empty codes: codes inside the observed span that never occurred. Missing codes: "
        "the empty codes where at least %.1f samples were expected, so that an empty code by chance is "
        "under 1%% likely over all the steady passes' codes (&#8212; where not judged). Offset: the mean "
        "against mid-scale (code 2048, 0 V), bipolar ranges only. Input: steady when the span is under 8 codes or at least 4.5 "
        "times the RMS noise, judged on the normal curve of its mean and RMS noise; moving "
        "otherwise, judged on the code density of its channel and range.</p>\n",
        analysis.steadyLeastExpected);
    out += addedUp ? "<h3>Code density of the passes</h3>\n" : "<h3>Code density of each pass</h3>\n";
    if (addedUp)
        out += format(
            "<p class=\"note\">A channel and range of more than %zu passes gets one plot of all its passes "
            "added up (the samples per code of their mean pass, without a normal curve); each of its passes "
            "with a fault is drawn on its own as well. The table above lists every pass.</p>\n",
            passesDrawnEach);
    out +=
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#4c78a8\"></span>samples per "
        "code<span class=\"swatch\" style=\"background:#e45756\"></span>normal curve of the same "
        "mean and RMS noise<span class=\"swatch\" style=\"background:#d62728\"></span>missing code"
        "<span class=\"swatch\" style=\"background:#b8bec8\"></span>empty code, not significant"
        "<span class=\"swatch\" style=\"background:#1d2430\"></span>mean</div>\n"
        "<div class=\"grid\">\n";
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const Pass& pass = log.passes[i];
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        const std::vector<std::size_t>& group = groupOf(i);
        const bool inSum = group.size() > passesDrawnEach;
        if (inSum && group.front() == i) passesFigure(out, log, judgements, group, atFault, logIndex);
        if (inSum && !atFault[i]) continue;
        out += inSum ? "<figure id=\"" + passAnchor(logIndex, i) + "-plot\">" : std::string("<figure>");
        out += format("<figcaption><b>Pass %zu</b> <span>(line %llu)</span> &#183; CH%02u &#183; ", i + 1,
                      static_cast<unsigned long long>(pass.line), pass.channel);
        out += escape(range.displayText);
        out += format(" &#183; mean %.2f &#183; RMS %.2f codes (%s) &#183; %.2f noise-free bits", pass.mean,
                      pass.sd, escape(formatVolts(pass.sd * lsbVolts(range), false)).c_str(),
                      noiseFreeBits(pass.span()));
        const PassJudgement& judgement = judgements[i];
        if (judgement.emptyCount) {
            out += "<br/><span>empty: " + escape(formatCodeRanges(emptyCodes(pass), 12)) + "</span>";
            if (!judgement.missing.empty())
                out +=
                    " &#183; <span class=\"fault\">missing: " + escape(formatCodes(judgement.missing, 12)) +
                    "</span>";
            else if (!judgement.judged)
                out += " &#183; <span>moving input, not judged: the code density cannot be tested on the passes of " +
                       escape(densityName(analysis.densities[judgement.density])) + "</span>";
            else
                out += " &#183; <span>none significant</span>";
        }
        out += "</figcaption>\n";
        passPlot(out, pass, judgement, i + 1);
        out += "</figure>\n";
    }
    out += "</div>\n</section>\n";
}

// The verdict's lines that belong to one log, as a list of labels: red faults, grey not judged.
void verdictLabels(Page& out, const Verdict& verdict, std::size_t log) {
    for (const VerdictLine& line : verdict.faults)
        if (line.log == log) out += "<li class=\"fault\">" + escape(line.text()) + "</li>";
    for (const VerdictLine& line : verdict.notJudged)
        if (line.log == log) out += "<li class=\"unjudged\">not judged: " + escape(line.text()) + "</li>";
}

void scanSection(Page& out, const ScanLog& log, const LogFile& facts, const ScanAnalysis& analysis,
                 const Verdict& verdict, bool limited, std::size_t logIndex) {
    out += "<section class=\"log\" id=\"" + logAnchor(logIndex) + "\">\n";
    logHeading(out, log.file, facts, "48-channel log");
    out += format(
        "<p class=\"meta\">%llu scan%s of 48 channels &#183; all figures in codes: a scan row "
        "holds no range</p>\n",
        static_cast<unsigned long long>(log.scans), log.scans == 1 ? "" : "s");
    cutTailNote(out, log.file, log.cutTail);
    cutTailNote(out, log.file, largeStepsFullText(log));
    if (log.scans == 0) {
        out +=
            "<ul class=\"findings\"><li class=\"warning\">No completed scan in this log</li></ul>\n"
            "</section>\n";
        return;
    }
    const bool atFault = std::any_of(verdict.faults.begin(), verdict.faults.end(),
                                     [&](const VerdictLine& line) { return line.log == logIndex; });
    out += "<ul class=\"findings\" id=\"" + checksAnchor(logIndex) + "\">";
    out += format("<li class=\"%s\">checked whether the card answers, every data bit toggles and every channel "
                  "changes%s%s</li>",
                  atFault ? "info" : "ok", limited ? ", and the limits" : "", atFault ? "" : ": all within");
    verdictLabels(out, verdict, logIndex);
    out += "</ul>\n";

    if (!analysis.changes.empty()) {
        out += "<ul class=\"findings\">";
        for (const LevelChange& change : analysis.changes)
            out += format(
                "<li class=\"warning\">between scans %llu and %llu, %u of 48 channels changed level: a range "
                "change?</li>",
                static_cast<unsigned long long>(change.scan),
                static_cast<unsigned long long>(change.scan + 1), change.channels);
        out +=
            "</ul>\n<p class=\"note\">A scan row holds no range: the log is split where most steady "
            "channels changed level at once, and each segment has its own figures.</p>\n";
    }
    const std::vector<Stretch> stretches = stretchesOf(log, analysis);
    out +=
        "<div class=\"pair\"><div><h3>Level of every channel</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#1f4e79\"></span>mean"
        "<span class=\"swatch\" style=\"background:#a9c8ea\"></span>min to max over the scans</div>\n";
    levelPlot(out, log);
    out +=
        "</div><div><h3>Noise of every channel, in codes, log scale</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#2f5f8f\"></span>RMS noise"
        "<span class=\"swatch\" style=\"background:#cfdcec\"></span>peak-to-peak span";
    if (stretches.size() > 1) out += ", the largest of the segments";
    out += "</div>\n";
    noisePlot(out, stretches);
    out += "</div></div>\n";

    for (std::size_t piece = 0; piece < stretches.size(); ++piece) {
        const Stretch& stretch = stretches[piece];
        if (stretches.size() == 1)
            out += "<h3>Figures per channel</h3>\n<div class=\"pair\">\n";
        else
            out += format(
                "<h3>Figures per channel, segment %zu: scans %llu to %llu</h3>\n<div class=\"pair\">\n",
                piece + 1, static_cast<unsigned long long>(stretch.first + 1),
                static_cast<unsigned long long>(stretch.end));
        // Two tables of 24 rows side by side keep the figures on one screen.
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            if (channel % (channelCount / 2) == 0) {
                if (channel) out += "</table>\n";
                out +=
                    "<table>\n<tr><th class=\"l\">channel</th><th>mean</th><th>RMS noise</th><th>min</th>"
                    "<th>max</th><th>p-p span</th><th>drift</th></tr>\n";
            }
            const ChannelSummary& summary = (*stretch.channels)[channel];
            const bool constant = log.scans >= 2 && summary.min == summary.max;
            out += format("<tr id=\"%s\"%s>", channelAnchor(logIndex, piece, channel).c_str(),
                          constant ? " class=\"flagged\"" : "");
            cell(out, format("CH%02zu", channel), true);
            cell(out, format("%.2f", summary.mean));
            cell(out, format("%.2f", summary.sd));
            cell(out, format("%u", summary.min));
            cell(out, format("%u", summary.max));
            cell(out, format("%u", summary.max - summary.min));
            cell(out, stretch.driftScans ? format("%+.2f", summary.drift()) : "\xE2\x80\x94");
            out += "</tr>\n";
        }
        out += "</table>\n</div>\n";
        if (stretch.driftScans)
            out += format(
                "<p class=\"note\">Drift: the mean of the last %llu scans minus the mean of the first "
                "%llu (a tenth of the scans each).</p>\n",
                static_cast<unsigned long long>(stretch.driftScans),
                static_cast<unsigned long long>(stretch.driftScans));
        else
            out += "<p class=\"note\">Drift: needs at least 10 scans.</p>\n";
    }

    out +=
        "<h3>Each channel over the scans</h3>\n"
        "<div class=\"legend\"><span class=\"swatch\" style=\"background:#1f4e79\"></span>mean"
        "<span class=\"swatch\" style=\"background:#a9c8ea\"></span>min to max";
    if (const std::uint64_t scans = log.scansPerPoint; scans > 1)
        out += format(" of every %llu scans", static_cast<unsigned long long>(scans));
    out +=
        "<span class=\"swatch\" style=\"background:#d9822b\"></span>mean of the first and the last "
        "tenth";
    if (stretches.size() > 1)
        out += " of each segment<span class=\"swatch\" style=\"background:#d62728\"></span>change of level";
    out += "</div>\n<div class=\"grid small\">\n";
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        // Per segment, so that no figure spans a change of level.
        std::string means, noise, drifts;
        for (const Stretch& stretch : stretches) {
            const ChannelSummary& piece = (*stretch.channels)[channel];
            const char* separator = means.empty() ? "" : " / ";
            means += format("%s%.2f", separator, piece.mean);
            noise += format("%s%.2f", separator, piece.sd);
            drifts += stretch.driftScans ? format("%s%+.2f", separator, piece.drift())
                                         : format("%s\xE2\x80\x94", separator);
        }
        out += format("<figure><figcaption><b>CH%02zu</b> <span>mean %s &#183; RMS %s &#183; %u to %u",
                      channel, means.c_str(), noise.c_str(), summary.min, summary.max);
        if (stretches.size() > 1 || log.driftScans) out += " &#183; drift " + drifts;
        out += "</span></figcaption>\n";
        scanPlot(out, log, stretches, channel);
        out += "</figure>\n";
    }
    out += "</div>\n</section>\n";
}

// DNL or INL over the tested codes: bars from zero for the DNL with the statistical bound
// either side and the missing codes marked, a line for the INL.
void densityPlot(Page& out, const CodeDensity& density, bool integral) {
    const std::vector<double>& values = integral ? density.inl : density.dnl;
    double extent = integral ? 0.5 : std::max(0.5, density.dnlBound * 1.2);
    for (double value : values) extent = std::max(extent, std::fabs(value) * 1.1);
    Frame frame{600, 180};
    frame.xLow = density.firstCode - 0.5;
    frame.xHigh = density.lastCode() + 0.5;
    frame.yLow = -extent;
    frame.yHigh = extent;
    openSvg(out, frame, format("%s of %s", integral ? "INL" : "DNL", densityName(density).c_str()));
    axes(out, frame, ticks(density.firstCode, density.lastCode(), 6, 1), ticks(-extent, extent, 4, 0.01),
         "%.0f");
    out += format("<line class=\"zero\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", frame.left,
                  frame.y(0), frame.width - frame.right, frame.y(0));
    if (integral) {
        std::string points;
        for (std::size_t i = 0; i < values.size(); ++i)
            points +=
                format("%.2f,%.2f ", frame.x(density.firstCode + static_cast<double>(i)), frame.y(values[i]));
        out += "<polyline class=\"inl\" points=\"" + points + "\"/>\n";
    } else {
        const double width = std::max(frame.x(1) - frame.x(0) - 0.3, 0.4);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double x = frame.x(density.firstCode + static_cast<double>(i) - 0.5);
            const double top = frame.y(std::max(values[i], 0.0));
            const double bottom = frame.y(std::min(values[i], 0.0));
            out += format("<rect class=\"dnl\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"/>\n", x,
                          top, width, bottom - top);
        }
        for (double bound : {density.dnlBound, -density.dnlBound})
            out += format("<line class=\"bound\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
                          frame.left, frame.y(bound), frame.width - frame.right, frame.y(bound));
        for (unsigned code : density.missing)
            out += format("<rect class=\"missing\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"5\"/>\n",
                          frame.x(code - 0.5), frame.plotBottom() - 5, std::max(width, 2.0));
    }
    out += "</svg>\n";
}

void densitySection(Page& out, const std::vector<CodeDensity>& densities) {
    std::size_t index = 0;
    out +=
        "<section class=\"log\" id=\"density\">\n<h2>Code density<span class=\"kind\">passes of a moving "
        "input, added up per channel and range</span></h2>\n"
        "<p class=\"note\">Only the codes the input covers whole are tested: a clipped end code is left "
        "out, and where a sine turns or a ramp ends inside the scale, the code it ends in, the noise's tail "
        "beyond it and as many codes inside. The transition levels come from the cumulative counts "
        "through the model (a sine's through its arcsine distribution), less a best straight line: its slope is the LSB. "
        "DNL: each code's width, minus 1, in LSB; INL after a best straight line: each code's upper "
        "transition off that line, in LSB. The DNL bound allows for samples that hang together (the "
        "counts' spread about the model). Missing codes: count 0 where the model expects so many that an empty code "
        "by chance has odds under 1 in 100 over all the codes. The dashed lines are the bound that a "
        "converter without fault stays within at every code, 99 times in 100.</p>\n";
    for (const CodeDensity& density : densities) {
        out += "<h3 id=\"" + densityAnchor(index++) + "\">" + escape(densityName(density)) + "</h3>\n";
        out += format("<p class=\"meta\">%u pass%s, %llu samples, codes %u to %u</p>\n", density.passes,
                      density.passes == 1 ? "" : "es", static_cast<unsigned long long>(density.samples),
                      density.minCode, density.maxCode);
        if (!density.tested) {
            out += "<ul class=\"findings\"><li class=\"unjudged\">not judged: ";
            out += escape(densityNotTestedText(density));
            out += "</li></ul>\n";
            continue;
        }
        const auto [lowest, highest] = std::minmax_element(density.dnl.begin(), density.dnl.end());
        double worstInl = 0;
        for (double value : density.inl) worstInl = std::max(worstInl, std::fabs(value));
        out += "<ul class=\"findings\">";
        out += density.model == CodeDensity::Model::sine
                   ? format(
                         "<li class=\"info\">sine model, amplitude %.2f &#177; %.2f codes about code %.2f &#177; "
                         "%.2f, fit %.2f (ramp %.2f)</li>",
                         density.sineAmplitude, density.sineAmplitudeError, density.sineOffset,
                         density.sineOffsetError, density.sineFit, density.rampFit)
                   : format("<li class=\"info\">ramp model, fit %.2f (sine %.2f)</li>", density.rampFit,
                            density.sineFit);
        out += format("<li class=\"%s\">DNL %+.2f to %+.2f LSB (bound &#177;%.2f, counts spreading %.2f times "
                      "as much as independent samples')</li>",
                      *highest > density.dnlBound || -*lowest > density.dnlBound ? "fault" : "ok", *lowest,
                      *highest, density.dnlBound, density.dispersion);
        out += format("<li class=\"%s\">max |INL| after a best straight line %.2f LSB (bound &#177;%.2f)",
                      !density.inlJudged ? "unjudged" : worstInl > density.inlBound ? "fault" : "ok", worstInl,
                      density.inlBound);
        if (!density.inlJudged) out += ": not judged, " + escape(density.inlNotJudged);
        out += "</li><li class=\"note\">" + escape(leftOutText(density)) + "</li>";
        out += density.missing.empty()
                   ? std::string("<li class=\"ok\">no missing code</li>")
                   : "<li class=\"fault\">missing: " + escape(formatCodes(density.missing, 12)) + "</li>";
        out += "</ul>\n<div class=\"pair\"><div><h3>DNL per code, LSB</h3>\n";
        densityPlot(out, density, false);
        out += "</div><div><h3>INL per code, LSB</h3>\n";
        densityPlot(out, density, true);
        out += "</div></div>\n";
    }
    out += "</section>\n";
}

void verdictSection(Page& out, const ReportData& data) {
    const Verdict& verdict = data.verdict;
    const char* outcome = outcomeName(verdict.outcome);
    out += format("<section class=\"log verdict %s\" id=\"verdict\">\n<h2>Verdict: %s</h2>\n",
                  verdict.outcome == Outcome::pass ? "pass" : verdict.outcome == Outcome::fault ? "fault" : "notjudged",
                  outcome);
    out += format("<p class=\"meta\">%zu check%s judged &#183; %zu fault%s &#183; %zu not judged%s</p>\n",
                  verdict.judged, verdict.judged == 1 ? "" : "s", verdict.faults.size(),
                  verdict.faults.size() == 1 ? "" : "s", verdict.notJudged.size(),
                  data.limits.file.empty() ? "" : (" &#183; limits " + escape(data.limits.file)).c_str());
    const auto lines = [&](const std::vector<VerdictLine>& list, const char* type, const char* label) {
        if (list.empty()) return;
        out += format("<ul class=\"verdictlines\" id=\"verdict-%s\">", type);
        for (const VerdictLine& line : list)
            out += format("<li class=\"%s\">%s<a href=\"#%s\">", type, label, anchorOf(line).c_str()) +
                   escape(line.text()) + "</a></li>";
        out += "</ul>\n";
    };
    lines(verdict.faults, "fault", "");
    lines(verdict.notJudged, "unjudged", "not judged: ");
    lines(verdict.changes, "change", "changed: ");
    if (!data.record.duplicates.empty()) {
        out += "<ul class=\"findings\">";
        for (const std::string& duplicate : data.record.duplicates)
            out += "<li class=\"warning\">" + escape(duplicate) + "</li>";
        out += "</ul>\n";
    }
    out += "</section>\n";
}

}  // namespace

bool writeHtmlReport(std::FILE* out, const ReportData& data) {
    const std::vector<Log>& logs = data.logs;
    const Analysis& analysis = data.analysis;
    Page page(out);
    page +=
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n<title>Bench noise report</title>\n<style>";
    page += style;
    page += "</style>\n</head>\n<body>\n<header><h1>Bench noise report</h1>\n";
    if (!data.record.card.empty() || !data.record.tester.empty() || !data.record.station.empty()) {
        page += "<dl>";
        if (!data.record.card.empty()) page += "<dt>card</dt><dd id=\"card\">" + escape(data.record.card) + "</dd>";
        if (!data.record.tester.empty())
            page += "<dt>operator</dt><dd id=\"operator\">" + escape(data.record.tester) + "</dd>";
        if (!data.record.station.empty())
            page += "<dt>station</dt><dd id=\"station\">" + escape(data.record.station) + "</dd>";
        page += "</dl>\n";
    }
    if (!data.record.benchRuns.empty()) {
        page += "<ul id=\"bench-runs\">";
        for (const BenchRun& run : data.record.benchRuns)
            page += "<li>" + escape(run.file) + ": " + escape(benchRunSummary(run)) + "</li>";
        page += "</ul>\n";
    }
    page += format("<p>%zu log%s</p>\n<nav><ul>", logs.size(), logs.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < logs.size(); ++i)
        page += "<li><a href=\"#" + logAnchor(i) + "\">" + escape(fileOf(logs[i])) + "</a> " +
                escape(formatTime(data.record.files[i].modified)) + "</li>";
    page += "</ul></nav></header>\n<main>\n";
    verdictSection(page, data);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        if (const auto* hist = std::get_if<HistLog>(&logs[i]))
            histSection(page, *hist, data.record.files[i], analysis.passes.judgements[i], analysis.passes, data.verdict,
                        i);
        else
            scanSection(page, std::get<ScanLog>(logs[i]), data.record.files[i], std::get<ScanLog>(logs[i]).analysis, data.verdict,
                        !data.limits.file.empty(), i);
    }
    if (!analysis.passes.densities.empty()) densitySection(page, analysis.passes.densities);
    page += "</main>\n</body>\n</html>\n";
    return page.finish();
}

}  // namespace report
