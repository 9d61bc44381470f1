// Reads the histogram and 48-channel logs, rejecting every byte that does not belong there.
#include "read/read_logs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "model/text.hpp"
#include "read/line_reader.hpp"
#include "read/scan_row_workers.hpp"
#include "read/scan_sums.hpp"

namespace report {
namespace {

constexpr std::size_t passFieldCount = 2 + codeCount;

// A field shown in a message: printable ASCII as it is, every other byte as an escape, cut short
// when long, so that a binary file cannot flood the terminal.
std::string quote(std::string_view bytes) {
    constexpr std::size_t shown = 32;
    return "\"" + escapeBytes(bytes.substr(0, shown), true) + (bytes.size() > shown ? "..." : "") + "\"";
}

// Splits at tabs, calling `onField(index, field)` for each; stops early when it returns false.
template <typename OnField>
void forEachField(std::string_view line, OnField onField) {
    std::size_t index = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        if (!onField(index++, line.substr(0, tab))) return;
        if (tab == std::string_view::npos) return;
        line.remove_prefix(tab + 1);
    }
}

std::size_t fieldCount(std::string_view line) {
    return 1 + static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
}

enum class NumberFault { none, empty, notDecimal, leadingZero, outOfRange };

// Plain decimal: digits only, no sign, no leading zero, at most `max`.
NumberFault parseNumber(std::string_view field, unsigned max, unsigned& value) {
    if (field.empty()) return NumberFault::empty;
    for (char digit : field)
        if (digit < '0' || digit > '9') return NumberFault::notDecimal;
    if (field.size() > 1 && field[0] == '0') return NumberFault::leadingZero;
    if (field.size() > 9) return NumberFault::outOfRange;
    unsigned number = 0;
    for (char digit : field) number = number * 10 + static_cast<unsigned>(digit - '0');
    if (number > max) return NumberFault::outOfRange;
    value = number;
    return NumberFault::none;
}

// Built only once a field has failed, so that the good rows cost no formatting.
std::string describeNumberFault(NumberFault fault, std::string_view field, unsigned max, const std::string& what) {
    switch (fault) {
        case NumberFault::none: break;
        case NumberFault::empty: return what + ": empty field";
        case NumberFault::notDecimal: return what + ": " + quote(field) + " is not a plain decimal number";
        case NumberFault::leadingZero: return what + ": " + quote(field) + " has a leading zero";
        case NumberFault::outOfRange:
            return what + ": " + std::string(field.substr(0, 12)) + (field.size() > 12 ? "..." : "") +
                   format(" is out of range (0 to %u)", max);
    }
    return what + ": no fault";
}

// The name of field `index` (from 0) of a row, as the messages give it.
std::string rowFieldName(bool histogram, std::size_t index) {
    if (!histogram) return format("field %zu (CH%02zu)", index + 1, index);
    if (index == 0) return "field 1 (channel)";
    if (index == 1) return "field 2 (range)";
    return format("field %zu (count of code %zu)", index + 1, index - 2);
}

// A header line must match its expected fields exactly; the message names the first that does not.
std::string headerMismatch(std::string_view line, const std::vector<std::string>& expected, const char* kind,
                           const char* layout) {
    std::string reason;
    forEachField(line, [&](std::size_t index, std::string_view field) {
        if (index < expected.size() && field != expected[index]) {
            reason = format("header field %zu is %s where %s belongs", index + 1, quote(field).c_str(),
                            quote(expected[index]).c_str());
            return false;
        }
        return true;
    });
    if (reason.empty())
        reason = format("the header line has %zu fields; a %s header has %zu: %s", fieldCount(line), kind,
                        expected.size(), layout);
    return reason;
}

// ---- Histogram log ----

const std::string& passHeader() {
    static const std::string header = [] {
        std::string text = "Channel\tRange";
        for (int code = 0; code < codeCount; ++code) text += format("\t%d", code);
        return text;
    }();
    return header;
}

bool parseRange(std::string_view field, int& range, std::string& reason) {
    for (std::size_t i = 0; i < inputRanges.size(); ++i) {
        if (field == inputRanges[i].logText) {
            range = static_cast<int>(i);
            return true;
        }
    }
    if (field.find("\xC2\xB1") != std::string_view::npos) {
        reason = "field 2 (range): " + quote(field) +
                 " holds the plus-minus sign in UTF-8 (bytes C2 B1); the log holds it as the one byte F1";
        return false;
    }
    reason = "field 2 (range): " + quote(field) + " is no range text (";
    for (std::size_t i = 0; i < inputRanges.size(); ++i)
        reason += std::string(i ? ", " : "") + inputRanges[i].displayText;
    reason += ", with the plus-minus sign as the byte F1)";
    return false;
}

// Field by field, naming the first field that is wrong.
bool parsePassSlowly(std::string_view line, Pass& pass, std::array<unsigned, codeCount>& counts, unsigned& total,
                     std::string& reason) {
    if (const std::size_t fields = fieldCount(line); fields != passFieldCount) {
        reason = format(
            "the row has %zu fields; a pass row has %zu: channel, range and one count for "
            "each code 0 to %u",
            fields, passFieldCount, highestCode);
        return false;
    }
    total = 0;
    bool good = true;
    forEachField(line, [&](std::size_t index, std::string_view field) {
        if (index == 0) {
            const NumberFault fault = parseNumber(field, channelCount - 1, pass.channel);
            if (fault != NumberFault::none)
                reason = describeNumberFault(fault, field, channelCount - 1, "field 1 (channel)");
            good = fault == NumberFault::none;
        } else if (index == 1) {
            good = parseRange(field, pass.range, reason);
        } else {
            const std::size_t code = index - 2;
            // A single count above the pass size already breaks the sum; say so at the field.
            const NumberFault fault = parseNumber(field, samplesPerPass, counts[code]);
            if (fault != NumberFault::none)
                reason = describeNumberFault(fault, field, samplesPerPass,
                                             format("field %zu (count of code %zu)", index + 1, code));
            good = fault == NumberFault::none;
            total += counts[code];
        }
        return good;
    });
    return good;
}

// The counts of a pass row, after its range field, in one pass over the bytes; false at anything
// unusual, which parsePassSlowly then reads again to say what is wrong.
bool parseCountsFast(std::string_view line, std::array<unsigned, codeCount>& counts, unsigned& total) {
    const char* cursor = line.data();
    const char* const end = cursor + line.size();
    for (unsigned code = 0; code < codeCount; ++code) {
        if (cursor == end) return false;
        unsigned count = static_cast<unsigned>(*cursor++) - '0';
        if (count > 9) return false;
        // A leading zero stops here, and the tab it lacks sends the row to the slow reading.
        if (count != 0) {
            for (unsigned digit; cursor != end && (digit = static_cast<unsigned>(*cursor) - '0') <= 9; ++cursor) {
                count = count * 10 + digit;
                if (count > samplesPerPass) return false;
            }
        }
        counts[code] = count;
        total += count;
        if (code + 1 < codeCount) {
            if (cursor == end || *cursor != '\t') return false;
            ++cursor;
        }
    }
    return cursor == end;
}

// The channel, range and counts of a good row, read fast; false for anything else.
bool parsePassFast(std::string_view line, Pass& pass, std::array<unsigned, codeCount>& counts, unsigned& total) {
    const std::size_t channelEnd = line.find('\t');
    if (channelEnd == std::string_view::npos ||
        parseNumber(line.substr(0, channelEnd), channelCount - 1, pass.channel) != NumberFault::none)
        return false;
    const std::size_t rangeEnd = line.find('\t', channelEnd + 1);
    if (rangeEnd == std::string_view::npos) return false;
    const std::string_view range = line.substr(channelEnd + 1, rangeEnd - channelEnd - 1);
    const auto known = std::find_if(inputRanges.begin(), inputRanges.end(),
                                    [&](const InputRange& candidate) { return range == candidate.logText; });
    if (known == inputRanges.end()) return false;
    pass.range = static_cast<int>(known - inputRanges.begin());
    return parseCountsFast(line.substr(rangeEnd + 1), counts, total);
}

bool parsePass(std::string_view line, Pass& pass, std::string& reason) {
    if (line.empty()) {
        reason = "empty line where a pass row belongs";
        return false;
    }
    std::array<unsigned, codeCount> counts;
    unsigned total = 0;
    if (!parsePassFast(line, pass, counts, total) && !parsePassSlowly(line, pass, counts, total, reason)) return false;
    if (total != samplesPerPass) {
        reason = format("the counts add up to %u; a complete pass has %d samples", total, samplesPerPass);
        return false;
    }

    unsigned low = 0;
    while (counts[low] == 0) ++low;
    unsigned high = highestCode;
    while (counts[high] == 0) --high;
    // Exact integer sums: 1001 samples of codes below 4096 stay far inside 64 bits.
    std::uint64_t sum = 0;
    std::uint64_t sumOfSquares = 0;
    for (unsigned code = low; code <= high; ++code) {
        sum += std::uint64_t{counts[code]} * code;
        sumOfSquares += std::uint64_t{counts[code]} * code * code;
    }
    const std::uint64_t n = samplesPerPass;
    pass.minCode = low;
    pass.maxCode = high;
    pass.mean = static_cast<double>(sum) / n;
    pass.sd = std::sqrt(static_cast<double>(n * sumOfSquares - sum * sum)) / n;
    pass.counts.assign(counts.begin() + low, counts.begin() + high + 1);
    return true;
}

bool readHistLog(LineReader& reader, std::string_view header, HistLog& log, Problem& problem) {
    if (header != passHeader()) {
        return reject(problem, reader.path(), 1,
                      headerMismatch(
                          header,
                          [] {
                              std::vector<std::string> names{"Channel", "Range"};
                              for (int code = 0; code < codeCount; ++code) names.push_back(std::to_string(code));
                              return names;
                          }(),
                          "histogram log", "Channel, Range and the codes 0 to 4095"));
    }
    log.file = reader.path();
    std::string_view line;
    for (;;) {
        switch (reader.next(line, problem)) {
            case LineReader::Result::end: return true;
            case LineReader::Result::error: return false;
            case LineReader::Result::line: break;
        }
        Pass pass;
        pass.line = reader.lineNumber();
        std::string reason;
        if (!parsePass(line, pass, reason)) return reject(problem, reader.path(), pass.line, reason);
        log.passes.push_back(std::move(pass));
    }
}

// ---- 48-channel log ----

std::vector<std::string> scanColumnNames() {
    std::vector<std::string> names;
    for (int channel = 0; channel < channelCount; ++channel) names.push_back(format("CH%02d", channel));
    return names;
}

std::string describeScanRow(std::string_view line) {
    if (line.empty()) return "empty line where a scan row belongs";
    if (const std::size_t fields = fieldCount(line); fields != channelCount)
        return format("the row has %zu fields; a scan row has %d, one code for each of CH00 to CH47", fields,
                      channelCount);
    std::string reason;
    forEachField(line, [&](std::size_t index, std::string_view field) {
        unsigned value = 0;
        const NumberFault fault = parseNumber(field, highestCode, value);
        if (fault == NumberFault::none) return true;
        reason = describeNumberFault(fault, field, highestCode, rowFieldName(false, index));
        return false;
    });
    return reason.empty() ? "the row is not a scan row" : reason;
}

const std::string& scanHeader() {
    static const std::string header = [] {
        std::string text;
        for (const std::string& column : scanColumnNames()) text += (text.empty() ? "" : "\t") + column;
        return text;
    }();
    return header;
}

bool readScanLog(LineReader& reader, std::string_view header, std::size_t seriesPoints, ScanLog& log, Problem& problem,
                 ScanTrace* trace) {
    if (header != scanHeader())
        return reject(problem, reader.path(), 1,
                      headerMismatch(header, scanColumnNames(), "48-channel log", "the column names CH00 to CH47"));
    log.file = reader.path();
    ScanAccumulator accumulator;
    ScanRowWorkers workers;
    // A row that is no scan row comes before any later fault of the file, as it stands before it.
    const auto rejectBadRow = [&] {
        return reject(problem, reader.path(), workers.badLine(), describeScanRow(workers.badRow()));
    };
    std::string_view line;
    for (;;) {
        switch (reader.next(line, problem)) {
            case LineReader::Result::end:
                if (!workers.finish(accumulator)) return rejectBadRow();
                if (!accumulator.finish(log, reader.identity(), seriesPoints, problem)) return false;
                if (trace) *trace = accumulator.takeTrace();
                return true;
            case LineReader::Result::error:
                if (!workers.finish(accumulator)) return rejectBadRow();
                return false;
            case LineReader::Result::line: break;
        }
        if (!workers.add(line, reader.lineOffset(), reader.lineNumber(), accumulator)) return rejectBadRow();
    }
}

// The start of a header line, up to its CR: what a power cut can leave of it.
bool beginsHeader(std::string_view cutLine) {
    if (!cutLine.empty() && cutLine.back() == '\r') cutLine.remove_suffix(1);
    return passHeader().starts_with(cutLine) || scanHeader().starts_with(cutLine);
}

// A power cut leaves a row as it was written up to some byte: every field before the last is
// whole, the last one stops anywhere in its bytes, and a CR comes only after the whole row. So a
// note, a stray text or a row of another kind is no cut row. Returns why the cut line cannot be
// the start of a row of the log, or nothing when it can.
std::string cutRowFault(std::string_view cutLine, bool histogram) {
    if (!cutLine.empty() && cutLine.back() == '\r') {
        const std::string_view row = cutLine.substr(0, cutLine.size() - 1);
        std::string reason;
        if (Pass pass; histogram && !parsePass(row, pass, reason)) return reason;
        if (Scan scan; !histogram && !parseScanFast(row, scan)) return describeScanRow(row);
        return {};
    }
    const std::size_t fields = fieldCount(cutLine);
    const std::size_t rowFields = histogram ? passFieldCount : channelCount;
    if (fields > rowFields)
        return format("it has %zu fields; a %s row has %zu", fields, histogram ? "pass" : "scan", rowFields);
    unsigned total = 0;
    std::string reason;
    forEachField(cutLine, [&](std::size_t index, std::string_view field) {
        const bool whole = index + 1 < fields;
        if (histogram && index == 1) {
            if (int range = 0; whole) return parseRange(field, range, reason);
            for (const InputRange& range : inputRanges)
                if (std::string_view(range.logText).starts_with(field)) return true;
            reason = "field 2 (range): " + quote(field) + " is not the start of a range text";
            return false;
        }
        const unsigned max = !histogram ? highestCode : index == 0 ? channelCount - 1 : samplesPerPass;
        unsigned value = 0;
        // A number cut short is a number all the same, only smaller: the same rules hold for it.
        const NumberFault fault = parseNumber(field, max, value);
        if (fault == NumberFault::empty && !whole) return true;
        if (fault != NumberFault::none) {
            reason = describeNumberFault(fault, field, max, rowFieldName(histogram, index));
            return false;
        }
        if (histogram && index >= 2 && (total += value) > samplesPerPass) {
            reason = format("the counts up to %s add up to %u; a complete pass has %d samples",
                            rowFieldName(histogram, index).c_str(), total, samplesPerPass);
            return false;
        }
        return true;
    });
    return reason;
}

// Takes the cut tail that a power cut left after the last complete line, if any, into `note`;
// false when it is not what a power cut leaves.
bool takeCutTail(const LineReader& reader, bool histogram, CutTailNote& note, Problem& problem) {
    if (reader.cutTailBytes() == 0) return true;
    const auto lines = static_cast<unsigned long long>(reader.lineNumber());
    if (const std::string fault = cutRowFault(reader.cutLine(), histogram); !fault.empty())
        return reject(problem, reader.path(), lines + 1,
                      format("the last line has no CR LF line end, and its bytes are not what a power cut "
                             "leaves (the start of a %s row): %s",
                             histogram ? "pass" : "scan", fault.c_str()));
    note = format("the last %llu bytes after line %llu are cut off, as after a power cut; lines 1 to %llu are reported",
                  static_cast<unsigned long long>(reader.cutTailBytes()), lines, lines);
    return true;
}

}  // namespace

// The hot loop of a large log: no allocation, and no branch on the bytes of a good row but the
// one per field. The row is looked at eight bytes at a time: where its tabs are and whether any
// other byte is not a digit, as one bit per byte. The fields between the tabs then each give
// their value from their digits in two multiplications, independently of one another, so that
// the processor works on several at once. Anything unusual is left to describeScanRow, which
// says what is wrong.
bool parseScanFast(std::string_view line, Scan& scan) {
    static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t lowBits = ones * 0x7F;
    constexpr std::uint64_t topBits = ones * 0x80;
    constexpr std::size_t word = sizeof(std::uint64_t);
    constexpr std::size_t shortest = 2 * channelCount - 1;  // a digit each, tabs between
    constexpr std::size_t longest = 5 * channelCount - 1;   // four digits each
    const std::size_t size = line.size();
    if (size < shortest || size > longest) return false;

    // A copy with a tab after the last field too, then digits to read whole words: they are no
    // stray bytes, and belong to no field.
    std::array<char, longest + 1 + word> row;
    std::memcpy(row.data(), line.data(), size);
    row[size] = '\t';
    std::memset(row.data() + size + 1, '0', word);
    const auto wordAt = [&](std::size_t offset) {
        std::uint64_t bytes;
        std::memcpy(&bytes, row.data() + offset, word);
        return bytes;
    };
    // The top bit of each byte that is zero; adding 0x7F to the low seven bits sets it for any
    // other byte without a carry into the next.
    const auto zeroBytes = [](std::uint64_t bytes) { return ~(((bytes & lowBits) + lowBits) | bytes) & topBits; };
    // A digit byte less '0' is 0 to 9; adding 0x76 sets the top bit from 10 on.
    const auto notDigits = [](std::uint64_t values) { return (((values & lowBits) + ones * 0x76) | values) & topBits; };
    // The top bits of eight bytes as eight bits, the first byte's lowest.
    const auto packed = [](std::uint64_t top) { return ((top >> 7) * 0x0102040810204080) >> 56; };

    std::array<std::uint64_t, (longest + 1 + 63) / 64> tabs{};
    std::uint64_t strays = 0;
    std::uint64_t fields = 0;
    const std::size_t words = (size + word) / word;  // up to the closing tab
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t bytes = wordAt(w * word);
        const std::uint64_t tab = zeroBytes(bytes ^ (ones * '\t'));
        strays |= notDigits(bytes ^ (ones * '0')) & ~tab;
        tabs[w / 8] |= packed(tab) << (8 * (w % 8));
        // The sum of the bytes' top bits in the top byte: no popcnt instruction on every x86-64.
        fields += ((tab >> 7) * ones) >> 56;
    }
    if (strays != 0 || fields != channelCount) return false;

    bool bad = false;
    std::size_t channel = 0;
    std::size_t start = 0;
    for (std::size_t w = 0; w < tabs.size(); ++w) {
        for (std::uint64_t bits = tabs[w]; bits != 0; bits &= bits - 1) {
            const std::size_t tab = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t digits = tab - start;
            // One to four digits, no leading zero.
            bad |= (digits - 1 > 3) | ((digits > 1) & (row[start] == '0'));
            // The digits at the top of four bytes, the first digit lowest: ab cd -> (10a + b) and
            // (10c + d) in bytes 0 and 2, then 100 (10a + b) + (10c + d).
            const auto top = static_cast<std::uint32_t>((wordAt(start) ^ (ones * '0')) << (8 * ((4 - digits) & 3)));
            const std::uint32_t pairs = top * 10 + (top >> 8);
            const std::uint32_t value = (pairs & 0xFF) * 100 + ((pairs >> 16) & 0xFF);
            bad |= value > highestCode;
            scan[channel++] = static_cast<std::uint16_t>(value);
            start = tab + 1;
        }
    }
    return !bad;
}

bool readLog(const std::string& path, Log& log, Problem& problem, std::size_t seriesPoints, ScanTrace* trace) {
    LineReader reader;
    if (!reader.open(path, problem)) return false;
    std::string_view header;
    const auto notALog = [&] {
        return reject(problem, path, 1,
                      "not a log of this bench: the header line begins " + quote(header) +
                          "; a histogram log begins \"Channel\\tRange\", a 48-channel log "
                          "\"CH00\\tCH01\"");
    };
    switch (reader.next(header, problem)) {
        case LineReader::Result::error:
            // A text file of another kind already fails on its first line end: say what it is not.
            if (problem.line == 1 && !header.empty() && !header.starts_with("Channel\t") &&
                !header.starts_with("CH00\t"))
                return notALog();
            return false;
        case LineReader::Result::end:
            if (reader.cutTailBytes() == 0)
                return reject(problem, path, 1, "the file is empty; a log begins with its header line");
            header = reader.cutLine();
            if (!beginsHeader(header)) return notALog();
            return reject(problem, path, 1,
                          format("the header line is cut off, as after a power cut: the file ends after %llu "
                                 "bytes without a line end, so it holds no complete line to report",
                                 static_cast<unsigned long long>(reader.cutTailBytes())));
        case LineReader::Result::line: break;
    }
    const std::string_view first = header.substr(0, header.find('\t'));
    if (first == "Channel") {
        HistLog& hist = log.emplace<HistLog>();
        return readHistLog(reader, header, hist, problem) && takeCutTail(reader, true, hist.cutTail, problem);
    }
    if (first == "CH00") {
        ScanLog& scan = log.emplace<ScanLog>();
        return readScanLog(reader, header, seriesPoints, scan, problem, trace) &&
               takeCutTail(reader, false, scan.cutTail, problem);
    }
    return notALog();
}

}  // namespace report
