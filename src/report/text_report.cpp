// The plain-text report: one table per log, in UTF-8, for a terminal or a pipe.
#include <cstring>

#include "report/report.hpp"

namespace report {
namespace {

// Columns on a terminal: UTF-8 continuation bytes take no column of their own.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++width;
    return width;
}

class Table {
public:
    struct Column {
        const char* title;
        bool alignRight;
    };

    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

    void print(std::FILE* out) const {
        std::vector<std::size_t> widths;
        for (const Column& column : columns_) widths.push_back(std::strlen(column.title));
        for (const auto& row : rows_)
            for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
                widths[i] = std::max(widths[i], displayWidth(row[i]));
        std::vector<std::string> titles;
        for (const Column& column : columns_) titles.emplace_back(column.title);
        printRow(out, titles, widths);
        for (const auto& row : rows_) printRow(out, row, widths);
    }

private:
    void printRow(std::FILE* out, const std::vector<std::string>& cells,
                  const std::vector<std::size_t>& widths) const {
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

void printCutTail(std::FILE* out, const std::string& file, const CutTailNote& cutTail) {
    if (!cutTail.empty()) std::fprintf(out, "  %s: %s\n", file.c_str(), cutTail.c_str());
}

void printHistLog(std::FILE* out, const HistLog& log) {
    std::fprintf(out, "%s: histogram log, %zu pass%s of %d samples\n", log.file.c_str(), log.passes.size(),
                 log.passes.size() == 1 ? "" : "es", samplesPerPass);
    printCutTail(out, log.file, log.cutTail);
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
                 {"missing", true},
                 {"offset", true},
                 {"offset volts", true}});
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const Pass& pass = log.passes[i];
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        const double lsb = lsbVolts(range);
        const double offset = pass.mean - codeCount / 2;
        table.addRow({format("%zu", i + 1), format("%llu", static_cast<unsigned long long>(pass.line)),
                      format("%u", pass.channel), range.displayText, format("%.2f", pass.mean),
                      format("%.2f", pass.sd), formatVolts(pass.sd * lsb, false), format("%u", pass.span()),
                      format("%.2f", noiseFreeBits(pass.span())), format("%u", missingCodeCount(pass)),
                      range.bipolar ? format("%+.2f", offset) : "-",
                      range.bipolar ? formatVolts(offset * lsb, true) : "-"});
    }
    table.print(out);
    std::fprintf(out,
                 "  SD: standard deviation (RMS noise) in codes and in volts of the pass's range;"
                 " p-p: peak-to-peak span in codes;\n"
                 "  NF bits: noise-free bits, log2(4096 / p-p), 12 for a single code; missing:"
                 " codes inside the span that never occurred;\n"
                 "  offset: mean minus mid-scale (2048), bipolar ranges only.\n");
    bool heading = false;
    for (std::size_t i = 0; i < log.passes.size(); ++i) {
        const auto missing = missingCodes(log.passes[i]);
        if (missing.empty()) continue;
        if (!heading) std::fprintf(out, "  Missing codes:\n");
        heading = true;
        std::fprintf(out, "    pass %zu (line %llu): %s\n", i + 1,
                     static_cast<unsigned long long>(log.passes[i].line),
                     formatCodeRanges(missing, 40).c_str());
    }
}

void printScanLog(std::FILE* out, const ScanLog& log) {
    std::fprintf(out, "%s: 48-channel log, %llu scan%s\n", log.file.c_str(),
                 static_cast<unsigned long long>(log.scans), log.scans == 1 ? "" : "s");
    printCutTail(out, log.file, log.cutTail);
    if (log.scans == 0) {
        std::fprintf(out, "  no completed scan\n");
        return;
    }
    Table table({{"channel", false},
                 {"mean", true},
                 {"SD", true},
                 {"min", true},
                 {"max", true},
                 {"p-p", true},
                 {"drift", true}});
    for (std::size_t channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        table.addRow({format("CH%02zu", channel), format("%.2f", summary.mean), format("%.2f", summary.sd),
                      format("%u", summary.min), format("%u", summary.max),
                      format("%u", summary.max - summary.min),
                      log.driftScans ? format("%+.2f", summary.drift()) : "-"});
    }
    table.print(out);
    std::fprintf(out,
                 "  All figures in codes: a scan row holds no range, so the noise cannot be given in"
                 " volts.\n");
    if (log.driftScans)
        std::fprintf(out, "  drift: mean of the last %llu scans minus the mean of the first %llu.\n",
                     static_cast<unsigned long long>(log.driftScans),
                     static_cast<unsigned long long>(log.driftScans));
    else
        std::fprintf(out, "  drift: needs at least 10 scans.\n");
    const std::vector<Finding> found = findings(log);
    if (found.empty()) std::fprintf(out, "  No fault found.\n");
    for (const Finding& finding : found)
        std::fprintf(out, "  %s: %s\n", finding.severity == Severity::fault ? "FAULT" : "WARNING",
                     finding.text.c_str());
}

}  // namespace

bool writeTextReport(std::FILE* out, const std::vector<Log>& logs) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
        if (i) std::fputc('\n', out);
        if (const auto* hist = std::get_if<HistLog>(&logs[i]))
            printHistLog(out, *hist);
        else
            printScanLog(out, std::get<ScanLog>(logs[i]));
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace report
