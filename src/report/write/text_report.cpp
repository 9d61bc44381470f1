// The plain-text report: one table per log, in UTF-8, for a terminal or a pipe.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "write/text_report.hpp"

#include "analyse/analysis_texts.hpp"
#include "analyse/coverage.hpp"
#include "analyse/verdict.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"
#include "write/step_texts.hpp"

namespace report {
namespace {

// Columns on a terminal: UTF-8 continuation bytes take no column of their own.
std::size_t displayWidth(const std::string& text) {
    // Bytes of the form 10xxxxxx are skipped, so the count is of code points: "±5V" has 4 bytes
    // but a width of 3.
    std::size_t width = 0;
    for (char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++width;
    return width;
}

// Holds all rows until print, because a column's width is known only once its widest cell is.
// Cells belong to columns by position; a row may be shorter than the columns, and cells beyond the
// last column are not printed.
class Table {
public:
    struct Column {
        // Not owned: the text must outlive the table, as the string literals used here do.
        const char* title;
        bool alignRight;
    };

    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

    void print(std::FILE* out) const {
        std::vector<std::size_t> widths;
        // Counted in bytes, which is never less than the display width, so a title outside ASCII
        // could only make its column wider.
        for (const Column& column : columns_) widths.push_back(std::strlen(column.title));
        // The bound on widths.size() keeps a row with too many cells from writing past the end.
        for (const auto& row : rows_)
            for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
                widths[i] = std::max(widths[i], displayWidth(row[i]));
        std::vector<std::string> titles;
        for (const Column& column : columns_) titles.emplace_back(column.title);
        printRow(out, titles, widths);
        for (const auto& row : rows_) printRow(out, row, widths);
    }

private:
    // Needs widths from print, taken over these same cells: each is at least the cell's own width,
    // so the unsigned subtraction for the padding cannot wrap round.
    void printRow(std::FILE* out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) const {
        // One space here and two before each cell put the first column at an indent of three.
        // Spaces at the end, left by a padded or empty last cell, are taken off again.
        std::string line = " ";
        for (std::size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
            const std::string padding(widths[i] - displayWidth(cells[i]), ' ');
            line += "  ";
            line += columns_[i].alignRight ? padding + cells[i] : cells[i] + padding;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }

    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// An empty note prints nothing, so callers need no test of their own. printScanLog also uses it
// for the note from largeStepsFullText.
void printCutTail(std::FILE* out, const std::string& file, const CutTailNote& cutTail) {
    if (!cutTail.empty()) std::fprintf(out, "  %s: %s\n", displayName(file).c_str(), cutTail.c_str());
}

// The log's name, size and modification time, before what it holds.
std::string logTitle(const std::string& file, const LogFile& facts) {
    return format("%s (%llu bytes, written %s)", displayName(file).c_str(),
                  static_cast<unsigned long long>(facts.bytes), formatTime(facts.modified).c_str());
}

// Picks from the whole verdict the lines of one log, faults before what was not judged. `log` is
// compared with the log index each check carries, so it has to be the record's index.
void printVerdictLines(std::FILE* out, const Verdict& verdict, std::size_t log, const char* indent) {
    for (const Check& line : verdict.faults())
        if (line.log == log) std::fprintf(out, "%sFAULT: %s\n", indent, line.text().c_str());
    for (const Check& line : verdict.notJudged())
        if (line.log == log) std::fprintf(out, "%s%s %s\n", indent, notJudgedLabel(line), line.text().c_str());
}

// Prints the block that stands before all tables: the outcome, what was tested and by whom, the
// counts, then the lines themselves. Facts that were not given leave out their line instead of
// showing an empty one.
void printVerdict(std::FILE* out, const ReportData& data) {
    const Verdict& verdict = data.verdict;
    std::fprintf(out, "verdict: %s\n", outcomeName(verdict.outcome));
    // Without a jig's limits, what the verdict rests on comes next: one pass is no card test.
    if (data.limits.file.empty()) std::fprintf(out, "%s\n", verdict.coverage.c_str());
    if (!data.provenance.card.empty()) std::fprintf(out, "card: %s\n", displayName(data.provenance.card).c_str());
    if (!data.provenance.operatorName.empty())
        std::fprintf(out, "operator: %s\n", displayName(data.provenance.operatorName).c_str());
    if (!data.provenance.station.empty())
        std::fprintf(out, "station: %s\n", displayName(data.provenance.station).c_str());
    for (const RunRecord& run : data.provenance.runRecords)
        std::fprintf(out, "bench run: %s: %s\n", displayName(run.file).c_str(), runRecordSummary(run).c_str());
    if (!data.limits.file.empty()) std::fprintf(out, "limits: %s\n", displayName(data.limits.file).c_str());
    // Kept in a variable because the count below needs begin and end of one and the same vector,
    // and the list is printed again further down.
    const std::vector<Check> notJudged = verdict.notJudged();
    const auto optional =
        std::count_if(notJudged.begin(), notJudged.end(), [](const Check& line) { return !line.required; });
    // For example "12 checks judged, 1 fault, 3 not judged (2 of them not required)". The text
    // made by format lives until the whole call ends, so its c_str() is still valid when it is
    // printed.
    std::fprintf(out, "%zu check%s judged, %zu fault%s, %zu not judged%s\n", verdict.judged(),
                 verdict.judged() == 1 ? "" : "s", verdict.faults().size(), verdict.faults().size() == 1 ? "" : "s",
                 notJudged.size(),
                 optional ? format(" (%ld of them not required)", static_cast<long>(optional)).c_str() : "");
    // Every fault and every check not judged is listed here whatever its log, so a log whose own
    // section ends early still has its lines in this block.
    for (const Check& line : verdict.faults()) std::fprintf(out, "  FAULT: %s\n", line.text().c_str());
    for (const Check& line : notJudged) std::fprintf(out, "  %s %s\n", notJudgedLabel(line), line.text().c_str());
    for (const std::string& duplicate : data.provenance.duplicates)
        std::fprintf(out, "  WARNING: %s\n", duplicate.c_str());
    for (const Check& line : verdict.changes) std::fprintf(out, "  CHANGED: %s\n", line.text().c_str());
}

// Each step of the plan with its outcome and its limits table, after the verdict block.
void printSteps(std::FILE* out, const Verdict& verdict) {
    // A verdict without steps prints nothing, not even the heading.
    if (verdict.steps.empty()) return;
    std::fputc('\n', out);
    std::fprintf(out, "plan steps:\n");
    for (const StepResult& step : verdict.steps) {
        // "step 3: monitor CH02 ±5V, 5 passes: pass"
        std::fprintf(out, "step %u: %s: %s\n", step.number, stepScope(step).c_str(), stepOutcomeName(step));
        // A step without limits has its outcome line alone, with no empty table after it.
        if (step.limits.empty()) continue;
        Table table(
            {{"figure", false}, {"low", true}, {"high", true}, {"unit", false}, {"value", true}, {"result", false}});
        for (const LimitRow& row : step.limits) {
            // row.check is an index into verdict.checks, so the checks must keep their order once
            // the steps are made. The row gives the name and the bounds; unit, value and result
            // come from the check, and so agree with the verdict.
            const Check& check = verdict.checks[row.check];
            table.addRow({row.figure, limitCellText(row.low, check.unit), limitCellText(row.high, check.unit),
                          check.unit, limitCellText(check.figure, check.unit), checkResultName(check.outcome)});
        }
        table.print(out);
    }
}

// How a pass's missing codes were found: on the normal curve of a steady pass, or in the code
// density of a moving input's channel and range. Only a pass with missing codes is listed: a pass
// not judged, or without a missing code, is only counted.
std::string missingCodesJudgement(const PassJudgement& judgement, const PassAnalysis& analysis) {
    // Meant for a pass with missing codes; the caller sorts out the others first.
    const std::string missing = formatCodes(judgement.missing, 40);
    if (judgement.steady) return "significant, so missing: " + missing;
    // judgement.density is used as an index only for a pass that is not steady, and must then
    // point at the density of its channel and range.
    return "moving input, judged on the code density of " + densityName(analysis.densities[judgement.density]) +
           ": missing: " + missing;
}

// Prints the table of passes, the legend, and then what the empty codes of the passes mean.
// judgements runs parallel to log.passes and needs an entry for each pass.
void printHistLog(std::FILE* out, const HistLog& log, const LogFile& facts,
                  const std::vector<PassJudgement>& judgements, const PassAnalysis& analysis) {
    std::fprintf(out, "%s: histogram log, %zu pass%s of %d samples\n", logTitle(log.file, facts).c_str(),
                 log.passes.size(), log.passes.size() == 1 ? "" : "es", samplesPerPass);
    printCutTail(out, log.file, log.cutTail);
    // Leaves before the table, so that a log without passes shows no bare titles and no legend.
    if (log.passes.empty()) {
        std::fprintf(out, "  no completed pass\n");
        return;
    }
    Table table({{"pass", true},
                 {"line", true},
                 {"ch", true},
                 {"range", false},
                 {"mean", true},
                 {"SD", true},
                 {"SD volts", true},
                 {"p-p", true},
                 {"NF bits", true},
                 {"empty", true},
                 {"missing", true},
                 {"offset", true},
                 {"offset volts", true},
                 {"input", false}});
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const Pass& pass = log.passes[i];
        const PassJudgement& judgement = judgements[i];
        // The pass's range serves as the index, so inputRanges must stay in the order of that
        // enumeration.
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        const double lsb = lsbVolts(range);
        // Counted from the middle of the code range: with the legend's mid-scale of 2048, a mean
        // of 2050.25 gives +2.25. It is worked out for each pass but shown only for bipolar
        // ranges.
        const double offset = pass.mean - codeCount / 2;
        // The cells follow the order of the titles above. A dash under "missing" means not judged,
        // where 0 means judged and none found. By the legend's formula a span of 16 codes gives
        // 8.00 noise-free bits.
        table.addRow({format("%zu", i + 1), format("%llu", static_cast<unsigned long long>(pass.line)),
                      format("%u", pass.channel), range.displayText, format("%.2f", pass.mean), format("%.2f", pass.sd),
                      formatVolts(pass.sd * lsb, false), format("%u", pass.span()),
                      format("%.2f", noiseFreeBits(pass.span())), format("%u", judgement.emptyCount),
                      judgement.judged ? format("%zu", judgement.missing.size()) : "-",
                      range.bipolar ? format("%+.2f", offset) : "-",
                      range.bipolar ? formatVolts(offset * lsb, true) : "-", judgement.steady ? "steady" : "moving"});
    }
    table.print(out);
    // The least expected count and the steady rule are filled in from the analysis and from
    // steadyRuleText, so the legend does not repeat their values by hand.
    std::fprintf(out,
                 "  SD: standard deviation (RMS noise) in codes and in volts of the pass's range;"
                 " p-p: peak-to-peak span in codes;\n"
                 "  NF bits: noise-free bits, log2(4096 / p-p), 12 for a single code;\n"
                 "  empty: codes inside the span that never occurred; missing: the empty codes where"
                 " at least %.1f samples were expected,\n"
                 "  so that an empty code by chance stays within the report's false-fault rate over all the steady"
                 " passes' codes (- where not"
                 " judged);\n"
                 "  offset: mean minus mid-scale (2048), bipolar ranges only;\n"
                 "  input: %s, judged on the normal curve of its mean and SD;\n"
                 "  moving otherwise, judged on the code density of its channel and range.\n",
                 analysis.steadyLeastExpected, steadyRuleText("SD").c_str());
    // The passes with missing codes in full; of the others only how many had empty codes, and how
    // they were judged: a long run of "none missing" would hide the few that matter.
    std::size_t noneSignificant = 0, noneMissing = 0, notJudged = 0;
    // Set once a pass has been listed. It keeps the heading to one line and later chooses between
    // "passes" and "other passes".
    bool heading = false;
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const PassJudgement& judgement = judgements[i];
        // A pass without an empty code enters none of the counts.
        if (!judgement.emptyCount) continue;
        // Each pass with empty codes but none missing goes into exactly one counter. Whether it
        // was judged is asked first, so an unjudged pass is not counted as one with none missing.
        if (judgement.missing.empty()) {
            (!judgement.judged ? notJudged : judgement.steady ? noneSignificant : noneMissing) += 1;
            continue;
        }
        if (!heading) std::fprintf(out, "  Missing codes:\n");
        heading = true;
        // Gives the empty codes first and then those of them held to be missing, with the reason.
        // The pass number is the one in the table.
        std::fprintf(
            out, "    pass %zu (line %llu): %s; %s\n", i + 1, static_cast<unsigned long long>(log.passes[i].line),
            formatCodeRanges(emptyCodes(log.passes[i]), 8).c_str(), missingCodesJudgement(judgement, analysis).c_str());
    }
    std::string rest;
    // Joins the counts that are not zero: 3, 0 and 2 give "3 steady (none significant), 2 of a
    // moving input (not judged)".
    for (const auto& [count, kind] : {std::pair{noneSignificant, "steady (none significant)"},
                                      std::pair{noneMissing, "of a moving input (none missing in its code density)"},
                                      std::pair{notJudged, "of a moving input (not judged)"}})
        if (count) rest += format("%s%zu %s", rest.empty() ? "" : ", ", count, kind);
    // When every pass with empty codes has been listed above, neither line is printed, because the
    // list already says it all.
    if (!rest.empty())
        std::fprintf(out, "  %spasses with empty codes and none missing: %s\n", heading ? "other " : "", rest.c_str());
    else if (!heading)
        std::fprintf(out, "  no pass has an empty code inside its span\n");
}

// Prints one density: its samples, the model fitted, the DNL and INL extremes, and the worst
// codes. dnl and inl run in parallel, and position 0 in them stands for firstCode, not for code 0.
void printCodeDensity(std::FILE* out, const CodeDensity& density) {
    std::fprintf(out, "Code density of %s: %u pass%s of a moving input, %llu samples, codes %u to %u\n",
                 densityName(density).c_str(), density.passes, density.passes == 1 ? "" : "es",
                 static_cast<unsigned long long>(density.samples), density.minCode, density.maxCode);
    // An untested density ends here with its reason. What follows reads the highest and lowest DNL
    // and divides by the number of codes, so it needs at least one.
    if (!density.tested) {
        std::fprintf(out, "  %s\n", densityNotTestedText(density).c_str());
        return;
    }
    const std::size_t codes = density.dnl.size();
    // Both fits are printed whichever model was taken, so that a reader can compare them. \xC2\xB1
    // is the UTF-8 form of ±; the character after it must not be a hex digit, or it would be read
    // as part of the escape.
    if (density.model == CodeDensity::Model::sine)
        std::fprintf(
            out,
            "  model: sine of amplitude %.2f \xC2\xB1 %.2f codes about code %.2f \xC2\xB1 %.2f; fit chi-square per "
            "degree of freedom %.2f (ramp %.2f)\n",
            density.sineAmplitude, density.sineAmplitudeError, density.sineOffset, density.sineOffsetError,
            density.sineFit, density.rampFit);
    else
        std::fprintf(out, "  model: ramp (flat); fit chi-square per degree of freedom %.2f (sine %.2f)\n",
                     density.rampFit, density.sineFit);
    // With equal values the first, and so the lowest code, is named.
    const auto highest = std::max_element(density.dnl.begin(), density.dnl.end());
    const auto lowest = std::min_element(density.dnl.begin(), density.dnl.end());
    // Turns a position into a code: with firstCode 100, the sixth element is code 105. `of` must
    // be the vector that `at` points into.
    const auto codeAt = [&](std::vector<double>::const_iterator at, const std::vector<double>& of) {
        return density.firstCode + static_cast<unsigned>(at - of.begin());
    };
    std::fprintf(
        out,
        "  codes %u to %u tested, %.1f samples per code on average, their counts spread %.2f times as "
        "much as independent samples'\n",
        density.firstCode, density.lastCode(),
        [&] {
            // The average is taken over the expected counts, not the observed ones: 30, 40 and 50
            // give 40.0.
            double sum = 0;
            for (double e : density.expected) sum += e;
            return sum / static_cast<double>(codes);
        }(),
        density.dispersion);
    std::fprintf(out, "  %s\n", leftOutText(density).c_str());
    std::fprintf(out,
                 "  DNL: max %+.2f LSB at code %u, min %+.2f LSB at code %u; each code's DNL is off its true "
                 "value by no more than \xC2\xB1%.2f LSB\n",
                 *highest, codeAt(highest, density.dnl), *lowest, codeAt(lowest, density.dnl), density.dnlBound);
    // worstInl can be negative, so its size is printed here; the signed INL of a code appears only
    // in the list of worst codes.
    std::fprintf(out,
                 "  INL after a best straight line: max |INL| %.2f LSB at code %u; each code's INL is off its true "
                 "value by no more than \xC2\xB1%.2f LSB\n",
                 std::fabs(density.worstInl), density.worstInlCode, density.inlBound);
    // The INL line above is printed in either case; this one adds why no judgement rests on it.
    if (!density.inlJudged) std::fprintf(out, "  INL not judged: %s\n", density.inlNotJudged.c_str());
    for (const CodeDensity::StuckBit& stuck : density.stuckBits)
        std::fprintf(out, "  stuck bit: bit %u stuck at %u\n", stuck.bit, stuck.level);
    std::fprintf(out, "  missing codes: %s\n",
                 density.missing.empty() ? "none" : formatCodes(density.missing, 40).c_str());
    // Positions are sorted instead of the values, so that each code keeps its own DNL and INL.
    std::vector<std::size_t> order(codes);
    for (std::size_t i = 0; i < codes; ++i) order[i] = i;
    // With fewer than 8 codes all of them are shown, and the sort below stays within the vector.
    const std::size_t shown = std::min<std::size_t>(8, codes);
    // Puts only the first `shown` positions in order. Size counts without sign, so a DNL of -0.90
    // comes before +0.50; codes of equal size come in no fixed order.
    std::partial_sort(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
        [&](std::size_t a, std::size_t b) { return std::fabs(density.dnl[a]) > std::fabs(density.dnl[b]); });
    std::fprintf(out, "  worst codes:\n");
    for (std::size_t i = 0; i < shown; ++i)
        std::fprintf(out, "    code %u: DNL %+.2f LSB, INL %+.2f LSB\n",
                     density.firstCode + static_cast<unsigned>(order[i]), density.dnl[order[i]], density.inl[order[i]]);
}

// Serves a whole log as well as one segment of it. driftScans must be the count that belongs to
// the same scans as `channels`.
void printChannelTable(std::FILE* out, const std::array<ChannelSummary, channelCount>& channels,
                       std::uint64_t driftScans) {
    Table table({{"channel", false},
                 {"mean", true},
                 {"SD", true},
                 {"min", true},
                 {"max", true},
                 {"p-p", true},
                 {"drift", true}});
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = channels[channel];
        // Channels are numbered from CH00. Here p-p is the highest code minus the lowest, so a
        // channel that stays on one code shows 0. Without drift scans the drift is a dash, not a
        // zero that would read as no drift.
        table.addRow({format("CH%02zu", channel), format("%.2f", summary.mean), format("%.2f", summary.sd),
                      format("%u", summary.min), format("%u", summary.max), format("%u", summary.max - summary.min),
                      driftScans ? format("%+.2f", summary.drift()) : "-"});
    }
    table.print(out);
}

// Goes with the table before it and takes the same driftScans: 0 explains the dashes in the drift
// column, any other value says how many scans each mean covers.
void printDriftNote(std::FILE* out, std::uint64_t driftScans) {
    if (driftScans)
        std::fprintf(out, "  drift: mean of the last %llu scans minus the mean of the first %llu.\n",
                     static_cast<unsigned long long>(driftScans), static_cast<unsigned long long>(driftScans));
    else
        std::fprintf(out, "  drift: needs at least 10 scans.\n");
}

// Prints one table for a log without segments, or one for each segment where the level changed.
// `index` selects the log's lines from the verdict, and `limited` only changes the wording of what
// was checked.
void printScanLog(std::FILE* out, const ScanLog& log, const LogFile& facts, const Verdict& verdict, std::size_t index,
                  bool limited) {
    const ScanAnalysis& analysis = log.analysis;
    std::fprintf(out, "%s: 48-channel log, %llu scan%s\n", logTitle(log.file, facts).c_str(),
                 static_cast<unsigned long long>(log.scans), log.scans == 1 ? "" : "s");
    printCutTail(out, log.file, log.cutTail);
    printCutTail(out, log.file, largeStepsFullText(log));
    // Returns before the tables and the log's verdict lines; any such lines stand in the verdict
    // block at the top.
    if (log.scans == 0) {
        std::fprintf(out, "  no completed scan\n");
        return;
    }
    if (analysis.segments.empty()) {
        printChannelTable(out, log.channels, log.driftScans);
        std::fprintf(out,
                     "  All figures in codes: a scan row holds no range, so the noise cannot be given in"
                     " volts.\n");
        printDriftNote(out, log.driftScans);
    } else {
        // Relies on a log with segments having at least one change. The first change alone decides
        // this sentence, while each line below goes by its own change.
        if (analysis.changes.front().recorded())
            std::fprintf(out, "  The log is split where the bench's run record says its range changed.\n");
        else
            std::fprintf(out,
                         "  A scan row holds no range: the log is split where most steady channels changed level"
                         " at once.\n");
        // change.scan is the number of scans before the change: 120 prints "before scan 121" when
        // it was recorded, and "between scans 120 and 121" when it was inferred from the levels.
        for (const LevelChange& change : analysis.changes)
            if (change.recorded())
                std::fprintf(out, "  before scan %llu, the range changed from %s to %s (by the run record)\n",
                             static_cast<unsigned long long>(change.scan + 1), displayName(change.fromRange).c_str(),
                             displayName(change.toRange).c_str());
            else
                std::fprintf(out, "  between scans %llu and %llu, %u of 48 channels changed level: a range change?\n",
                             static_cast<unsigned long long>(change.scan),
                             static_cast<unsigned long long>(change.scan + 1), change.channels);
        // A segment runs from `first`, counted from 0, up to but not including `end`. Only the
        // start needs the added 1: 120 and 300 print as "scans 121 to 300".
        for (std::size_t i = 0; i < analysis.segments.size(); ++i) {
            const Segment& segment = analysis.segments[i];
            std::fprintf(out, "  Segment %zu: scans %llu to %llu\n", i + 1,
                         static_cast<unsigned long long>(segment.first + 1),
                         static_cast<unsigned long long>(segment.end));
            // The segment's own summaries and drift scans are used, not the log's, so that a
            // change of level counts neither as noise nor as drift.
            printChannelTable(out, segment.channels, segment.driftScans);
            printDriftNote(out, segment.driftScans);
        }
        std::fprintf(out, "  All figures in codes, each segment on its own; the drift never spans a change.\n");
    }
    std::fprintf(out, "  checked whether the card answers, every data bit toggles and every channel changes%s\n",
                 limited ? ", and the limits" : "");
    printVerdictLines(out, verdict, index, "  ");
}

}  // namespace

// Writes the verdict block, the plan's steps, each log and then the code densities. The stream
// stays open for the caller; false means that some of the text may not have been written.
bool writeTextReport(std::FILE* out, const ReportData& data) {
    printVerdict(out, data);
    printSteps(out, data.verdict);
    const Analysis& analysis = data.analysis;
    for (const LogRecord& record : data.logs) {
        std::fputc('\n', out);
        // What is not a histogram log is taken for a 48-channel log; std::get would throw on a
        // further kind, which would need a branch of its own.
        if (const auto* hist = std::get_if<HistLog>(&record.log))
            printHistLog(out, *hist, record.file, record.judgements, analysis.passes);
        else
            printScanLog(out, std::get<ScanLog>(record.log), record.file, data.verdict, record.index,
                         !data.limits.file.empty());
    }
    // The densities belong to the analysis and not to a single log, so they follow after all the
    // logs.
    for (const CodeDensity& density : analysis.passes.densities) {
        std::fputc('\n', out);
        printCodeDensity(out, density);
    }
    // The flush brings out errors still hidden by buffering, and ferror reports those of earlier
    // writes, whose results are not looked at where they are made.
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace report
