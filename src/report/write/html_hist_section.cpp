// quelnix-report: the HTML page's section of a histogram log: its table of passes and the plots of
// their code density, each pass drawn on its own or with the others of its channel and range.
#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "analyse/analysis_texts.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"
#include "write/html_sections.hpp"
#include "write/plot_colours.hpp"
#include "write/svg_plots.hpp"

namespace report {
namespace {

// The most passes of one channel and range that each get a plot of their own.
constexpr std::size_t passesDrawnEach = 48;
// The most per-pass plots of the whole page, the faulty passes' aside: past it, the channels and
// ranges of fewer passes share plots too, so that a log spread over every channel and range still
// makes a page a browser opens. A plot is about 5 KB and the table's row of a pass about 240
// bytes: 20,000 passes make a table of 4.8 MB and at most 432 shared plots of 2.2 MB.
constexpr std::size_t passPlotsOnPage = 200;
// The most rows of a pass table laid out at once.
constexpr std::size_t passesPerTableBlock = 1000;

// The passes of each channel and range of a log, in the order of the log.
using PassGroups = std::map<std::pair<unsigned, int>, std::vector<std::size_t>>;
PassGroups passGroups(const HistLog& log) {
    PassGroups groups;
    for (std::size_t i = 0; i < log.passes.size(); ++i)
        groups[{log.passes[i].channel, log.passes[i].range}].push_back(i);
    return groups;
}

// The figure of the passes of one channel and range added up, its caption linking to each of
// them that is at fault and drawn on its own.
void passesFigure(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
                  const std::vector<std::size_t>& passes, const std::vector<bool>& atFault, std::size_t logIndex) {
    const Pass& first = log.passes[passes.front()];
    const auto [leastMean, mostMean] =
        std::minmax_element(passes.begin(), passes.end(),
                            [&](std::size_t a, std::size_t b) { return log.passes[a].mean < log.passes[b].mean; });
    const auto [leastSd, mostSd] = std::minmax_element(passes.begin(), passes.end(), [&](std::size_t a, std::size_t b) {
        return log.passes[a].sd < log.passes[b].sd;
    });
    out += format("<figure class=\"passes\"><figcaption><b>CH%02u &#183; ", first.channel);
    out += escape(inputRanges[static_cast<std::size_t>(first.range)].displayText);
    out += format(
        "</b> <span>%zu passes added up (lines %llu to %llu)</span> &#183; means %.2f to %.2f &#183; "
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
                out += format("%s<a href=\"#%s-plot\">%zu</a>", shown++ ? ", " : "", passAnchor(logIndex, p).c_str(),
                              p + 1);
        if (faulty > linksShown) out += format(" and %zu more (see the table)", faulty - linksShown);
        out += "</span>";
    }
    out += "</figcaption>\n";
    passesPlot(out, log, judgements, passes);
    out += "</figure>\n";
}

// One pass's row of the table, its id the pass's anchor.
void passRow(Page& out, const Pass& pass, const PassJudgement& judgement, std::size_t i, std::size_t logIndex) {
    const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
    const double offset = pass.mean - codeCount / 2;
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

// The table of every pass; past passesPerTableBlock rows, in closed blocks, so that the browser
// lays out only the block opened.
void passTable(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
               const std::vector<bool>& atFault, std::size_t logIndex) {
    const bool inBlocks = log.passes.size() > passesPerTableBlock;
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
        passRow(out, log.passes[i], judgements[i], i, logIndex);
    }
    out += inBlocks ? "</table></details>\n</div>\n" : "</table></div>\n";
}

// What the table's columns mean, and how the plots below are drawn.
void passNotes(Page& out, const PassAnalysis& analysis, bool addedUp, std::size_t drawnEach) {
    out += format(
        "<p class=\"note\">RMS noise: the standard deviation of the pass's codes, in codes "
        "and in volts of its range. Noise-free bits: log<sub>2</sub>(4096 / p-p span), 12 for a "
        "single code. Empty codes: codes inside the observed span that never occurred. Missing codes: "
        "the empty codes where at least %.1f samples were expected, so that an empty code by chance stays "
        "within the report's false-fault rate over all the steady passes' codes (&#8212; where not judged). "
        "Offset: the mean "
        "against mid-scale (code 2048, 0 V), bipolar ranges only. Input: %s, judged on the normal curve of its mean and RMS noise; "
        "moving otherwise, judged on the code density of its channel and range.</p>\n",
        analysis.steadyLeastExpected, steadyRuleText("times the RMS noise").c_str());
    out += addedUp ? "<h3>Code density of the passes</h3>\n" : "<h3>Code density of each pass</h3>\n";
    if (addedUp)
        out += format(
            "<p class=\"note\">A channel and range of more than %zu passes gets one plot of all its passes "
            "added up (the samples per code of their mean pass, without a normal curve); each of its passes "
            "with a fault is drawn on its own as well. The table above lists every pass.</p>\n",
            drawnEach);
    out += "<div class=\"legend\">" + swatch(PlotColour::counts, "samples per code") +
           swatch(PlotColour::normalCurve, "normal curve of the same mean and RMS noise") +
           swatch(PlotColour::faultMark, "missing code") +
           swatch(PlotColour::emptyMark, "empty code, not significant") + swatch(PlotColour::meanLine, "mean") +
           "</div>\n";
}

// The caption of one pass's plot: its figures, its empty codes and what they mean.
void passCaption(Page& out, const Pass& pass, const PassJudgement& judgement, const PassAnalysis& analysis,
                 std::size_t i) {
    const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
    out += format("<figcaption><b>Pass %zu</b> <span>(line %llu)</span> &#183; CH%02u &#183; ", i + 1,
                  static_cast<unsigned long long>(pass.line), pass.channel);
    out += escape(range.displayText);
    out += format(" &#183; mean %.2f &#183; RMS %.2f codes (%s) &#183; %.2f noise-free bits", pass.mean, pass.sd,
                  escape(formatVolts(pass.sd * lsbVolts(range), false)).c_str(), noiseFreeBits(pass.span()));
    if (judgement.emptyCount) {
        out += "<br/><span>empty: " + escape(formatCodeRanges(emptyCodes(pass), 12)) + "</span>";
        if (!judgement.missing.empty())
            out += " &#183; <span class=\"fault\">missing: " + escape(formatCodes(judgement.missing, 12)) + "</span>";
        else if (!judgement.judged)
            out += " &#183; <span>moving input, not judged: the code density cannot be tested on the passes of " +
                   escape(densityName(analysis.densities[judgement.density])) + "</span>";
        else
            out += " &#183; <span>none significant</span>";
    }
    out += "</figcaption>\n";
}

// Every pass's plot, or its channel and range's added up where they share one; a pass at fault is
// drawn on its own either way, with the anchor the shared plot links to.
void passFigures(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
                 const PassAnalysis& analysis, const PassGroups& groups, const std::vector<bool>& atFault,
                 std::size_t drawnEach, std::size_t logIndex) {
    out += "<div class=\"grid\">\n";
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const std::vector<std::size_t>& group = groups.find({log.passes[i].channel, log.passes[i].range})->second;
        const bool inSum = group.size() > drawnEach;
        if (inSum && group.front() == i) passesFigure(out, log, judgements, group, atFault, logIndex);
        if (inSum && !atFault[i]) continue;
        out += inSum ? "<figure id=\"" + passAnchor(logIndex, i) + "-plot\">" : std::string("<figure>");
        passCaption(out, log.passes[i], judgements[i], analysis, i);
        passPlot(out, log.passes[i], judgements[i], i + 1);
        out += "</figure>\n";
    }
    out += "</div>\n";
}

}  // namespace

// The most passes of one channel and range that each get a plot of their own on this page:
// passesDrawnEach, or fewer where that would draw more than passPlotsOnPage passes. One pass of a
// channel and range is always drawn: the mean of one pass is the pass.
std::size_t passesDrawnEachOnPage(const std::vector<LogRecord>& logs) {
    std::vector<std::size_t> passesInGroupsOf(passesDrawnEach + 1, 0);
    for (const LogRecord& record : logs)
        if (const auto* hist = std::get_if<HistLog>(&record.log))
            for (const auto& group : passGroups(*hist))
                if (group.second.size() <= passesDrawnEach)
                    passesInGroupsOf[group.second.size()] += group.second.size();
    std::size_t drawn = 0;
    for (std::size_t size = 1; size <= passesDrawnEach; ++size) drawn += passesInGroupsOf[size];
    std::size_t most = passesDrawnEach;
    for (; most > 1 && drawn > passPlotsOnPage; --most) drawn -= passesInGroupsOf[most];
    return most;
}

void histSection(Page& out, const LogRecord& record, const PassAnalysis& analysis, const Verdict& verdict,
                 std::size_t drawnEach) {
    const HistLog& log = std::get<HistLog>(record.log);
    const std::vector<PassJudgement>& judgements = record.judgements;
    const std::size_t logIndex = record.index;
    out += "<section class=\"log\" id=\"" + logAnchor(logIndex) + "\">\n";
    logHeading(out, log.file, record.file, "histogram log");
    out += format(
        "<p class=\"meta\">%zu pass%s of %d samples each &#183; checked: the missing codes of each "
        "steady pass (a moving input's in its code density)</p>\n",
        log.passes.size(), log.passes.size() == 1 ? "" : "es", samplesPerPass);
    cutTailNote(out, log.file, log.cutTail);
    if (log.passes.empty()) {
        out +=
            "<ul class=\"findings\"><li class=\"warning\">No completed pass in this log</li></ul>\n"
            "</section>\n";
        return;
    }
    // Past drawnEach passes of one channel and range, one plot of them all added up keeps the page
    // a size a browser opens at once; a pass the verdict faults is still drawn whole.
    const PassGroups groups = passGroups(log);
    const bool addedUp =
        std::any_of(groups.begin(), groups.end(), [&](const auto& group) { return group.second.size() > drawnEach; });
    std::vector<bool> atFault(log.passes.size(), false);
    for (const Check& line : verdict.faults())
        if (line.log == logIndex && line.place.kind == Place::Kind::pass) atFault[line.place.index] = true;
    passTable(out, log, judgements, atFault, logIndex);
    passNotes(out, analysis, addedUp, drawnEach);
    passFigures(out, log, judgements, analysis, groups, atFault, drawnEach, logIndex);
    out += "</section>\n";
}

}  // namespace report
