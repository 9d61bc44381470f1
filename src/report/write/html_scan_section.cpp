// quelnix-report: the HTML page's section of a 48-channel log: its checks, the level and the noise of
// every channel, the figures per channel and segment, and each channel over the scans.
#include <algorithm>
#include <cstdint>

#include "analyse/analysis_texts.hpp"
#include "model/text.hpp"
#include "write/html_sections.hpp"
#include "write/plot_colours.hpp"
#include "write/svg_plots.hpp"

namespace report {
namespace {

// The verdict's lines that belong to one log, as a list of labels: red faults, grey not judged.
void verdictLabels(Page& out, const Verdict& verdict, std::size_t log) {
    for (const Check& line : verdict.faults())
        if (line.log == log) out += "<li class=\"fault\">" + escape(line.text()) + "</li>";
    for (const Check& line : verdict.notJudged())
        if (line.log == log) out += "<li class=\"unjudged\">not judged: " + escape(line.text()) + "</li>";
}

// What was checked and what the verdict found, then the changes of level that split the log.
void scanChecks(Page& out, const ScanAnalysis& analysis, const Verdict& verdict, bool limited, std::size_t logIndex) {
    const bool atFault = std::any_of(verdict.checks.begin(), verdict.checks.end(), [&](const Check& check) {
        return check.log == logIndex && check.outcome == CheckResult::fault;
    });
    out += "<ul class=\"findings\" id=\"" + checksAnchor(logIndex) + "\">";
    out += format(
        "<li class=\"%s\">checked whether the card answers, every data bit toggles and every channel "
        "changes%s%s</li>",
        atFault ? "info" : "ok", limited ? ", and the limits" : "", atFault ? "" : ": all within");
    verdictLabels(out, verdict, logIndex);
    out += "</ul>\n";

    if (!analysis.changes.empty()) {
        out += "<ul class=\"findings\">";
        for (const LevelChange& change : analysis.changes)
            out += change.recorded()
                       ? format("<li class=\"warning\">before scan %llu, the range changed from ",
                                static_cast<unsigned long long>(change.scan + 1)) +
                             escape(change.fromRange) + " to " + escape(change.toRange) + " (by the run record)</li>"
                       : format(
                             "<li class=\"warning\">between scans %llu and %llu, %u of 48 channels changed level: "
                             "a range change?</li>",
                             static_cast<unsigned long long>(change.scan),
                             static_cast<unsigned long long>(change.scan + 1), change.channels);
        out += analysis.changes.front().recorded()
                   ? "</ul>\n<p class=\"note\">The log is split where the bench's run record says its range "
                     "changed, and each segment has its own figures.</p>\n"
                   : "</ul>\n<p class=\"note\">A scan row holds no range: the log is split where most steady "
                     "channels changed level at once, and each segment has its own figures.</p>\n";
    }
}

// The level and the noise of every channel, side by side.
void levelAndNoise(Page& out, const ScanLog& log, const std::vector<Stretch>& stretches) {
    out += "<div class=\"pair\"><div><h3>Level of every channel</h3>\n<div class=\"legend\">" +
           swatch(PlotColour::series, "mean") + swatch(PlotColour::spread, "min to max over the scans") + "</div>\n";
    levelPlot(out, log);
    out += "</div><div><h3>Noise of every channel, in codes, log scale</h3>\n<div class=\"legend\">" +
           swatch(PlotColour::rms, "RMS noise") + swatch(PlotColour::span, "peak-to-peak span");
    if (stretches.size() > 1) out += ", the largest of the segments";
    out += "</div>\n";
    noisePlot(out, stretches);
    out += "</div></div>\n";
}

// The figures of every channel over one stretch (the whole log, or a segment of it).
void stretchTable(Page& out, const ScanLog& log, const std::vector<Stretch>& stretches, std::size_t piece,
                  std::size_t logIndex) {
    const Stretch& stretch = stretches[piece];
    if (stretches.size() == 1)
        out += "<h3>Figures per channel</h3>\n<div class=\"pair\">\n";
    else
        out +=
            format("<h3>Figures per channel, segment %zu: scans %llu to %llu</h3>\n<div class=\"pair\">\n", piece + 1,
                   static_cast<unsigned long long>(stretch.first + 1), static_cast<unsigned long long>(stretch.end));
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
            static_cast<unsigned long long>(stretch.driftScans), static_cast<unsigned long long>(stretch.driftScans));
    else
        out += "<p class=\"note\">Drift: needs at least 10 scans.</p>\n";
}

// Each channel's figures per segment, then its plot over the scans.
void channelPlots(Page& out, const ScanLog& log, const std::vector<Stretch>& stretches) {
    out += "<h3>Each channel over the scans</h3>\n<div class=\"legend\">" + swatch(PlotColour::series, "mean") +
           swatch(PlotColour::spread, "min to max");
    if (const std::uint64_t scans = log.scansPerPoint; scans > 1)
        out += format(" of every %llu scans", static_cast<unsigned long long>(scans));
    out += swatch(PlotColour::guide, "mean of the first and the last tenth");
    if (stretches.size() > 1) out += " of each segment" + swatch(PlotColour::faultMark, "change of level");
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
            drifts +=
                stretch.driftScans ? format("%s%+.2f", separator, piece.drift()) : format("%s\xE2\x80\x94", separator);
        }
        out += format("<figure><figcaption><b>CH%02zu</b> <span>mean %s &#183; RMS %s &#183; %u to %u", channel,
                      means.c_str(), noise.c_str(), summary.min, summary.max);
        if (stretches.size() > 1 || log.driftScans) out += " &#183; drift " + drifts;
        out += "</span></figcaption>\n";
        scanPlot(out, log, stretches, channel);
        out += "</figure>\n";
    }
    out += "</div>\n";
}

}  // namespace

void scanSection(Page& out, const LogRecord& record, const Verdict& verdict, bool limited) {
    const ScanLog& log = std::get<ScanLog>(record.log);
    const ScanAnalysis& analysis = log.analysis;
    const std::size_t logIndex = record.index;
    out += "<section class=\"log\" id=\"" + logAnchor(logIndex) + "\">\n";
    logHeading(out, log.file, record.file, "48-channel log");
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
    scanChecks(out, analysis, verdict, limited, logIndex);
    const std::vector<Stretch> stretches = stretchesOf(log, analysis);
    levelAndNoise(out, log, stretches);
    for (std::size_t piece = 0; piece < stretches.size(); ++piece) stretchTable(out, log, stretches, piece, logIndex);
    channelPlots(out, log, stretches);
    out += "</section>\n";
}

}  // namespace report
