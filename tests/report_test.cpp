// quelnix-report end to end: fixture logs written here, the program run on them, its output read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

using testing_support::readFile;
using testing_support::TemporaryDirectory;

const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";
const std::string plusMinus = "\xF1";          // as the logs hold it (code page 437)
const std::string plusMinusUtf8 = "\xC2\xB1";  // as the report shows it

struct ReportRun {
    int status = -1;
    std::string out;
    std::string err;
};

ReportRun runReport(const std::string& arguments) {
    const std::string command = reportProgram + " " + arguments + " >report.out 2>report.err";
    const int raw = std::system(command.c_str());
    ReportRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile("report.out");
    run.err = readFile("report.err");
    return run;
}

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary);
    file << bytes;
}

std::string histHeader() {
    std::string line = "Channel\tRange";
    for (int code = 0; code < 4096; ++code) line += "\t" + std::to_string(code);
    return line + "\r\n";
}

// A pass row from (code, count) pairs; every other code counts 0.
std::string passRow(unsigned channel, const std::string& range,
                    const std::vector<std::pair<unsigned, unsigned>>& counts) {
    std::vector<unsigned> all(4096, 0);
    for (const auto& [code, count] : counts) all[code] = count;
    std::string line = std::to_string(channel) + "\t" + range;
    for (unsigned count : all) line += "\t" + std::to_string(count);
    return line + "\r\n";
}

std::string scanHeader() {
    std::string line;
    for (int channel = 0; channel < 48; ++channel) {
        char name[8];
        std::snprintf(name, sizeof name, "CH%02d", channel);
        line += (channel ? "\t" : "") + std::string(name);
    }
    return line + "\r\n";
}

using Scan = std::array<unsigned, 48>;

std::string scanRow(const Scan& codes) {
    std::string line;
    for (std::size_t channel = 0; channel < codes.size(); ++channel)
        line += (channel ? "\t" : "") + std::to_string(codes[channel]);
    return line + "\r\n";
}

std::string scanLog(const std::vector<Scan>& scans) {
    std::string bytes = scanHeader();
    for (const Scan& scan : scans) bytes += scanRow(scan);
    return bytes;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// The words of the first output line whose leading words are `key`, or nothing.
std::vector<std::string> rowStartingWith(const std::string& output, const std::vector<std::string>& key) {
    for (const std::string& line : splitLines(output)) {
        const std::vector<std::string> words = splitWords(line);
        if (words.size() >= key.size() && std::equal(key.begin(), key.end(), words.begin())) return words;
    }
    return {};
}

// The flag lines of a 48-channel log's text report, in order.
std::vector<std::string> flagLines(const std::string& output) {
    std::vector<std::string> flags;
    for (const std::string& line : splitLines(output))
        if (line.rfind("  FAULT: ", 0) == 0 || line.rfind("  WARNING: ", 0) == 0 ||
            line == "  No fault found.")
            flags.push_back(line.substr(2));
    return flags;
}

// Scans of noise spread over all codes, so that every data bit toggles.
std::vector<Scan> noisyScans(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<Scan> scans(count);
    for (Scan& scan : scans)
        for (unsigned& code : scan) code = generator() % 4096;
    return scans;
}

TEST(Report, StatisticsOfKnownPassRows) {
    TemporaryDirectory directory;
    struct Case {
        const char* name;
        unsigned channel;
        std::string range;
        std::vector<std::pair<unsigned, unsigned>> counts;
        // pass, line, channel, range, mean, SD, SD volts (number, unit), p-p, noise-free bits,
        // missing codes, offset, offset volts (number, unit) as the text report shows them
        std::vector<std::string> row;
    };
    const std::vector<Case> cases = {
        {"bipolar, a gap inside the span",
         5,
         plusMinus + "5V",
         {{2046, 100}, {2047, 300}, {2048, 400}, {2050, 201}},
         {"1", "2", "5", plusMinusUtf8 + "5V", "2047.90", "1.22", "2.98", "mV", "4", "10.00", "1", "-0.10",
          "-239", "\xC2\xB5V"}},
        {"unipolar, one code only: 12 noise-free bits, no offset",
         47,
         "0-10V",
         {{1000, 1001}},
         {"2", "3", "47", "0-10V", "1000.00", "0.00", "0", "V", "0", "12.00", "0", "-", "-"}},
        {"narrowest bipolar range, both ends of the scale",
         0,
         plusMinus + "0.625V",
         {{0, 500}, {4095, 501}},
         {"3", "4", "0", plusMinusUtf8 + "0.625V", "2049.55", "2047.50", "625", "mV", "4095", "0.00", "4094",
          "+1.55", "+472", "\xC2\xB5V"}},
    };
    std::string log = histHeader();
    for (const Case& test : cases) log += passRow(test.channel, test.range, test.counts);
    writeFile("HIST0000.LOG", log);

    const ReportRun run = runReport("HIST0000.LOG");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("HIST0000.LOG: histogram log, 3 passes of 1001 samples"), std::string::npos);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(rowStartingWith(run.out, {test.row[0], test.row[1]}), test.row) << run.out;
    }
    EXPECT_EQ(run.out.find("\xF1"), std::string::npos) << "the report speaks UTF-8 only";
}

TEST(Report, ListsMissingCodesInsideTheSpanOnly) {
    TemporaryDirectory directory;
    // Codes 2040 to 2050 with 2042 and 2044 to 2046 absent; nothing outside the span is missing.
    std::vector<std::pair<unsigned, unsigned>> counts;
    unsigned total = 0;
    for (unsigned code = 2040; code <= 2050; ++code) {
        if (code == 2042 || (code >= 2044 && code <= 2046)) continue;
        counts.emplace_back(code, 100);
        total += 100;
    }
    counts.back().second += 1001 - total;
    writeFile("HIST0001.LOG", histHeader() + passRow(3, "0-5V", {{7, 1001}}) + passRow(3, "0-5V", counts));

    const ReportRun run = runReport("HIST0001.LOG");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> row = rowStartingWith(run.out, {"2", "3"});
    ASSERT_GT(row.size(), 10u) << run.out;
    EXPECT_EQ(row[10], "4") << "missing codes of pass 2";
    EXPECT_NE(run.out.find("    pass 2 (line 3): 2042, 2044-2046\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("pass 1 (line 2):"), std::string::npos) << "a single code misses nothing";
}

TEST(Report, FlagsFaultsOfTheScanLog) {
    TemporaryDirectory directory;
    const std::vector<Scan> healthy = noisyScans(200, 1);

    // Bit 2 always 0 and bit 11 always 1 on every channel, CH05 fixed at 2048.
    std::vector<Scan> stuck = healthy;
    for (Scan& scan : stuck) {
        for (unsigned& code : scan) code = (code & ~4u) | 0x800u;
        scan[5] = 2048;
    }

    std::vector<Scan> absent(30);
    for (Scan& scan : absent) scan.fill(4095);

    // One code that is not 4095 is a card that answers: no absent-card flag, but bits 1 to 11
    // never toggle and 47 channels never change.
    std::vector<Scan> almostAbsent = absent;
    almostAbsent[17][9] = 4094;

    struct Case {
        const char* name;
        const std::vector<Scan>& scans;
        std::vector<std::string> flags;
    };
    const std::vector<Case> cases = {
        {"healthy", healthy, {"No fault found."}},
        {"stuck bits and a channel that never changes",
         stuck,
         {"FAULT: data bit 11 (value 2048) never toggles: it is 1 in every code of every channel (stuck bit)",
          "FAULT: data bit 2 (value 4) never toggles: it is 0 in every code of every channel (stuck bit)",
          "WARNING: one channel never changes over 200 scans: CH05 (always 2048)"}},
        {"card absent",
         absent,
         {"FAULT: every code on every channel is 4095: card absent or set to another base address (the "
          "empty bus reads 0xFF)"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("CH480000.LOG", scanLog(test.scans));
        const ReportRun run = runReport("CH480000.LOG");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(flagLines(run.out), test.flags) << run.out;
    }

    writeFile("CH480000.LOG", scanLog(almostAbsent));
    const ReportRun run = runReport("CH480000.LOG");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> flags = flagLines(run.out);
    ASSERT_EQ(flags.size(), 12u) << run.out;
    EXPECT_EQ(flags[0].find("every code on every channel is 4095"), std::string::npos);
    EXPECT_EQ(
        flags[10],
        "FAULT: data bit 1 (value 2) never toggles: it is 1 in every code of every channel (stuck bit)");
    EXPECT_EQ(flags[11].rfind("WARNING: 47 channels never change over 30 scans: CH00 (always 4095), ", 0),
              0u);
}

// Means, SDs, extremes and drift of every channel against a plain computation, for scan counts
// around the sizes where the summary changes its bucket size and across several read buffers.
TEST(Report, ScanLogFiguresAndDriftAreExact) {
    TemporaryDirectory directory;
    for (const std::size_t count : {9u, 10u, 1024u, 1025u, 5003u, 20011u}) {
        SCOPED_TRACE("scans: " + std::to_string(count));
        const std::size_t tenth = count / 10;
        std::vector<Scan> scans = noisyScans(count, static_cast<unsigned>(count));
        for (std::size_t i = 0; i < count; ++i) {
            // A step at each edge of the tenths: one scan too many or too few moves the drift.
            scans[i][0] = i < tenth ? 100 : i >= count - tenth ? 300 : 200;
            scans[i][1] = i % 2 ? 2049 : 2047;
            scans[i][2] = static_cast<unsigned>(i / 5 % 4096);
            scans[i][3] = 1000 + static_cast<unsigned>(i % 7);
        }
        writeFile("CH480001.LOG", scanLog(scans));
        const ReportRun run = runReport("CH480001.LOG");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("CH480001.LOG: 48-channel log, " + std::to_string(count) + " scans"),
                  std::string::npos);

        for (std::size_t channel = 0; channel < 48; ++channel) {
            double sum = 0, first = 0, last = 0;
            unsigned low = 4095, high = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const unsigned code = scans[i][channel];
                sum += code;
                low = std::min(low, code);
                high = std::max(high, code);
                if (i < tenth) first += code;
                if (i >= count - tenth) last += code;
            }
            const double mean = sum / count;
            double squares = 0;
            for (const Scan& scan : scans) squares += (scan[channel] - mean) * (scan[channel] - mean);
            char name[8];
            std::snprintf(name, sizeof name, "CH%02zu", channel);
            const std::vector<std::string> row = rowStartingWith(run.out, {name});
            ASSERT_EQ(row.size(), 7u) << run.out;
            SCOPED_TRACE(name);
            EXPECT_NEAR(std::stod(row[1]), mean, 0.006);
            EXPECT_NEAR(std::stod(row[2]), std::sqrt(squares / count), 0.006);
            EXPECT_EQ(row[3], std::to_string(low));
            EXPECT_EQ(row[4], std::to_string(high));
            EXPECT_EQ(row[5], std::to_string(high - low));
            if (tenth == 0) {
                EXPECT_EQ(row[6], "-");
            } else {
                EXPECT_NEAR(std::stod(row[6]), (last - first) / tenth, 0.006);
            }
        }
    }
}

TEST(Report, HeaderOnlyLogsAreReportedEmpty) {
    TemporaryDirectory directory;
    writeFile("HIST0002.LOG", histHeader());
    writeFile("CH480002.LOG", scanHeader());
    ASSERT_EQ(readFile("CH480002.LOG").size(), 241u);
    const ReportRun run = runReport("HIST0002.LOG CH480002.LOG");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "HIST0002.LOG: histogram log, 0 passes of 1001 samples\n  no completed pass\n\n"
              "CH480002.LOG: 48-channel log, 0 scans\n  no completed scan\n");
}

TEST(Report, RejectsMalformedLogsNamingFileLineAndFault) {
    TemporaryDirectory directory;
    const std::vector<std::pair<unsigned, unsigned>> fullPass = {{2048, 1001}};
    const std::string goodPass = passRow(1, plusMinus + "5V", fullPass);
    const std::string goodScan = scanRow(noisyScans(1, 9)[0]);
    std::string histHeaderWrong = histHeader();
    histHeaderWrong.replace(histHeaderWrong.find("\t2\t"), 3, "\t3\t");
    std::string histHeaderShort = histHeader();
    histHeaderShort.erase(histHeaderShort.find("\t4095\r\n"), 5);
    std::string scanHeaderWrong = scanHeader();
    scanHeaderWrong.replace(scanHeaderWrong.find("CH05"), 4, "CH5");
    std::string passShort = goodPass;
    passShort.erase(passShort.rfind("\t0"), 2);
    std::string leadingZeroPass = passRow(1, "0-5V", {{0, 1}, {2048, 1000}});
    leadingZeroPass.replace(leadingZeroPass.find("\t1\t"), 3, "\t01\t");
    Scan tooHigh = noisyScans(1, 3)[0];
    tooHigh[12] = 4096;
    std::string scanLeadingZero = goodScan;
    scanLeadingZero.replace(0, scanLeadingZero.find('\t'), "0123");
    std::string scanSigned = goodScan;
    scanSigned.replace(0, scanSigned.find('\t'), "+12");
    std::string scanEmptyField = goodScan;
    scanEmptyField.erase(0, scanEmptyField.find('\t'));
    std::string scanTrailingTab = goodScan;
    scanTrailingTab.insert(scanTrailingTab.size() - 2, "\t");
    std::string scanShort = goodScan;
    scanShort.erase(0, scanShort.find('\t') + 1);
    std::string manyScans = scanHeader();
    for (const Scan& scan : noisyScans(6000, 4)) manyScans += scanRow(scan);

    struct Case {
        const char* name;
        std::string bytes;
        std::string where;   // the message's file:line
        std::string reason;  // the heart of the message
    };
    const std::vector<Case> cases = {
        {"empty file", "", "bad.LOG:1", "the file is empty"},
        {"unknown header", "Hello\tworld\r\n", "bad.LOG:1", "not a log of this bench"},
        {"wrong histogram header field", histHeaderWrong, "bad.LOG:1",
         "header field 5 is \"3\" where \"2\" belongs"},
        {"histogram header one field short", histHeaderShort, "bad.LOG:1",
         "the header line has 4097 fields; a histogram log header has 4098"},
        {"wrong 48-channel header field", scanHeaderWrong, "bad.LOG:1",
         "header field 6 is \"CH5\" where \"CH05\" belongs"},
        {"pass row one field short", histHeader() + goodPass + passShort, "bad.LOG:3",
         "the row has 4097 fields; a pass row has 4098"},
        {"scan row one field short", scanHeader() + goodScan + goodScan + scanShort, "bad.LOG:4",
         "the row has 47 fields; a scan row has 48"},
        {"scan row with a trailing tab", scanHeader() + scanTrailingTab, "bad.LOG:2",
         "the row has 49 fields"},
        {"code out of range", scanHeader() + scanRow(tooHigh), "bad.LOG:2",
         "field 13 (CH12): 4096 is out of range (0 to 4095)"},
        {"channel out of range", histHeader() + passRow(48, "0-5V", fullPass), "bad.LOG:2",
         "field 1 (channel): 48 is out of range (0 to 47)"},
        {"counts that do not make a pass", histHeader() + passRow(2, "0-5V", {{9, 1000}}), "bad.LOG:2",
         "the counts add up to 1000; a complete pass has 1001 samples"},
        {"count with a leading zero", histHeader() + leadingZeroPass, "bad.LOG:2",
         "field 3 (count of code 0): \"01\" has a leading zero"},
        {"code with a leading zero", scanHeader() + scanLeadingZero, "bad.LOG:2",
         "field 1 (CH00): \"0123\" has a leading zero"},
        {"code with a sign", scanHeader() + scanSigned, "bad.LOG:2",
         "field 1 (CH00): \"+12\" is not a plain decimal number"},
        {"empty field", scanHeader() + scanEmptyField, "bad.LOG:2", "field 1 (CH00): empty field"},
        {"empty line", scanHeader() + goodScan + "\r\n", "bad.LOG:3", "empty line"},
        {"plus-minus in UTF-8", histHeader() + passRow(1, plusMinusUtf8 + "5V", fullPass), "bad.LOG:2",
         "holds the plus-minus sign in UTF-8"},
        {"unknown range", histHeader() + passRow(1, plusMinus + "7V", fullPass), "bad.LOG:2",
         "field 2 (range): \"\\xF17V\" is no range text"},
        {"bare LF", scanHeader() + goodScan.substr(0, goodScan.size() - 2) + "\n", "bad.LOG:2",
         "the line ends in a bare LF"},
        {"header with a bare LF", scanHeader().substr(0, 239) + "\n", "bad.LOG:1",
         "the line ends in a bare LF"},
        {"text file of another kind", "<!DOCTYPE html>\n<html>\n", "bad.LOG:1", "not a log of this bench"},
        {"fault far into a large log", manyScans + scanShort, "bad.LOG:6002", "the row has 47 fields"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("bad.LOG", test.bytes);
        const ReportRun run = runReport("bad.LOG");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "") << "no report from a rejected log";
        EXPECT_EQ(run.err.rfind("quelnix-report: " + test.where + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(test.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// A power cut can leave a cut line, NUL bytes, or both after the last complete line: the complete
// lines are reported and the cut is named. Anything else stays a fault, and so does a cut header.
TEST(Report, ReportsTheCompleteLinesBeforeWhatAPowerCutLeavesAndRejectsEveryOtherFault) {
    TemporaryDirectory directory;
    const std::string goodPass = passRow(1, plusMinus + "5V", {{2047, 500}, {2048, 501}});
    const std::vector<Scan> scans = noisyScans(3, 5);
    const std::string scanRows = scanRow(scans[0]) + scanRow(scans[1]) + scanRow(scans[2]);
    const std::string cutScan = scanRow(scans[0]).substr(0, 77);
    const std::string nulBlock(4096, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string heading;  // the text report's first line when the log is taken; empty when rejected
        std::string message;  // the cut's note after the file name, or the fault after file:line
    };
    const std::vector<Case> cases = {
        {"cut scan row", scanHeader() + scanRows + cutScan, "cut.LOG: 48-channel log, 3 scans",
         "the last 77 bytes after line 4 are cut off, as after a power cut; lines 1 to 4 are reported"},
        {"NUL bytes", scanHeader() + scanRows + nulBlock, "cut.LOG: 48-channel log, 3 scans",
         "the last 4096 bytes after line 4 are cut off, as after a power cut; lines 1 to 4 are reported"},
        {"cut scan row, then NUL bytes", scanHeader() + scanRows + cutScan + nulBlock,
         "cut.LOG: 48-channel log, 3 scans",
         "the last 4173 bytes after line 4 are cut off, as after a power cut; lines 1 to 4 are reported"},
        {"scan row cut between its CR and LF", scanHeader() + scanRows.substr(0, scanRows.size() - 1),
         "cut.LOG: 48-channel log, 2 scans",
         "the last " + std::to_string(scanRow(scans[2]).size() - 1) +
             " bytes after line 3 are cut off, as after a power cut; lines 1 to 3 are reported"},
        {"cut pass row", histHeader() + goodPass + goodPass.substr(0, 5000),
         "cut.LOG: histogram log, 1 pass of 1001 samples",
         "the last 5000 bytes after line 2 are cut off, as after a power cut; lines 1 to 2 are reported"},
        {"header alone, then NUL bytes", histHeader() + nulBlock, "cut.LOG: histogram log, 0 passes of 1001 samples",
         "the last 4096 bytes after line 1 are cut off, as after a power cut; lines 1 to 1 are reported"},
        {"cut header", scanHeader().substr(0, 100), "",
         "cut.LOG:1: the header line is cut off, as after a power cut: the file ends after 100 bytes"},
        {"cut header, then NUL bytes", histHeader().substr(0, 9000) + nulBlock, "",
         "cut.LOG:1: the header line is cut off, as after a power cut: the file ends after 13096 bytes"},
        {"NUL bytes alone", nulBlock, "",
         "cut.LOG:1: the header line is cut off, as after a power cut: the file ends after 4096 bytes"},
        {"cut line of another kind of file", "Hello\tworld", "", "cut.LOG:1: not a log of this bench"},
        {"bad row in the middle", scanHeader() + scanRow(scans[0]) + "1\t2\r\n" + scanRow(scans[1]) + cutScan, "",
         "cut.LOG:3: the row has 2 fields"},
        {"bare LF before the cut", scanHeader() + scanRow(scans[0]).substr(0, 50) + "\n" + cutScan, "",
         "cut.LOG:2: the line ends in a bare LF"},
        {"NUL bytes, then a complete line", scanHeader() + nulBlock + scanRow(scans[0]), "",
         "cut.LOG:2: field 1 (CH00): \"\\x00\\x00"},
        {"NUL bytes, then a cut line", scanHeader() + nulBlock + cutScan, "",
         "cut.LOG:2: the last line has no CR LF line end, and its bytes are not what a power cut leaves"},
        {"cut line with a CR inside", scanHeader() + "12\r34", "",
         "cut.LOG:2: the last line has no CR LF line end, and its bytes are not what a power cut leaves"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("cut.LOG", test.bytes);
        const ReportRun text = runReport("cut.LOG");
        const ReportRun html = runReport("-o page.html cut.LOG");
        if (test.heading.empty()) {
            EXPECT_EQ(text.status, 1);
            EXPECT_EQ(text.out, "");
            EXPECT_EQ(text.err.rfind("quelnix-report: " + test.message, 0), 0u) << text.err;
            EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << text.err;
            EXPECT_EQ(html.status, 1);
            continue;
        }
        const std::string note = "cut.LOG: " + test.message;
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.err, "quelnix-report: " + note + "\n");
        EXPECT_EQ(text.out.rfind(test.heading + "\n  " + note + "\n", 0), 0u) << text.out.substr(0, 300);
        EXPECT_EQ(html.status, 0);
        EXPECT_EQ(html.err, text.err);
        EXPECT_NE(readFile("page.html").find("<li class=\"warning\">" + note + "</li>"), std::string::npos);
    }
}

TEST(Report, OneRejectedLogStopsTheWholeReport) {
    TemporaryDirectory directory;
    writeFile("HIST0003.LOG", histHeader() + passRow(1, "0-5V", {{5, 1001}}));
    writeFile("CH480003.LOG", scanHeader() + "1\t2\r\n");
    const ReportRun run = runReport("HIST0003.LOG CH480003.LOG missing.LOG -o page.html");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quelnix-report: CH480003.LOG:2: the row has 2 fields; a scan row has 48, one code for each of "
              "CH00 to CH47\n"
              "quelnix-report: missing.LOG: cannot open: No such file or directory\n");
    EXPECT_EQ(access("page.html", F_OK), -1) << "no page from a partial set of logs";
}

TEST(Report, CommandLine) {
    TemporaryDirectory directory;
    writeFile("HIST0004.LOG", histHeader());
    struct Case {
        const char* arguments;
        int status;
        const char* out;  // expected at the start of standard output
        const char* err;  // expected at the start of standard error
    };
    const std::vector<Case> cases = {
        {"--help", 0, "Usage: quelnix-report [-o REPORT.html] LOG...\n", ""},
        {"-h HIST0004.LOG", 0, "Usage: quelnix-report", ""},
        {"", 2, "", "quelnix-report: no log file given\nTry 'quelnix-report --help'.\n"},
        {"--frobnicate HIST0004.LOG", 2, "", "quelnix-report: unknown option --frobnicate\n"},
        {"HIST0004.LOG -o", 2, "", "quelnix-report: -o needs a file name\n"},
        {"--output= HIST0004.LOG", 2, "", "quelnix-report: --output= needs a file name\n"},
        {"-o a.html -o b.html HIST0004.LOG", 2, "", "quelnix-report: only one output file, please\n"},
        {"-o no/such/dir/page.html HIST0004.LOG", 1, "",
         "quelnix-report: cannot create no/such/dir/page.html: No such file or directory\n"},
        {"-- HIST0004.LOG", 0, "HIST0004.LOG: histogram log, 0 passes", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments);
        const ReportRun run = runReport(test.arguments);
        EXPECT_EQ(run.status, test.status);
        EXPECT_EQ(run.out.rfind(test.out, 0), 0u) << run.out;
        EXPECT_EQ(run.err.rfind(test.err, 0), 0u) << run.err;
        if (*test.err == '\0') {
            EXPECT_EQ(run.err, "");
        }
    }
}

// Both logs of a small run in one page, for the checks of the HTML output.
void writeSmallRun() {
    writeFile("HIST0005.LOG", histHeader() + passRow(5, plusMinus + "5V", {{2047, 400}, {2048, 601}}) +
                                  passRow(6, "0-10V", {{100, 1}, {102, 1000}}));
    std::vector<Scan> scans = noisyScans(50, 5);
    for (Scan& scan : scans) scan[0] = 7;  // a flag, so that the page shows one
    writeFile("CH480005.LOG", scanLog(scans));
}

std::string xmllint(const std::string& arguments) {
    const std::string command = "/usr/bin/xmllint " + arguments + " >xmllint.out 2>&1";
    const int status = std::system(command.c_str());
    return (status == 0 ? "" : "failed: ") + readFile("xmllint.out");
}

TEST(Report, HtmlPageIsWellFormedAndSelfContained) {
    TemporaryDirectory directory;
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    writeSmallRun();
    const ReportRun run = runReport("-o page.html HIST0005.LOG CH480005.LOG");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(xmllint("--noout page.html"), "");
    // Two pass plots; for the scan log the level and noise overviews and one plot per channel.
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"svg\"])' page.html"), "52\n");
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"svg\" and "
                      "namespace-uri()=\"http://www.w3.org/2000/svg\"])' page.html"),
              "52\n");
    // Nothing to fetch and nothing to run: no script, no external source, only links inside the page.
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"script\"] | //@src | //@href[not(starts-with(., "
                      "\"#\"))])' page.html"),
              "0\n");
    const std::string page = readFile("page.html");
    EXPECT_EQ(page.find("\xF1"), std::string::npos);
    EXPECT_NE(page.find(plusMinusUtf8 + "5V"), std::string::npos);
    EXPECT_NE(page.find("one channel never changes over 50 scans: CH00 (always 7)"), std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
}

TEST(Report, ChromiumRendersTheHtmlPage) {
    const char* const chromium = "/usr/bin/chromium";
    if (access(chromium, X_OK) != 0) GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
    TemporaryDirectory directory;
    writeSmallRun();
    ASSERT_EQ(runReport("-o page.html HIST0005.LOG CH480005.LOG").status, 0);
    const std::string flags =
        " --headless --disable-gpu --no-sandbox --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --user-data-dir=" +
        directory.path() + "/profile";
    const std::string page = " file://" + directory.path() + "/page.html";
    ASSERT_EQ(std::system(("timeout 120 " + std::string(chromium) + flags + " --dump-dom" + page +
                           " >dom.html 2>chromium.err")
                              .c_str()),
              0)
        << readFile("chromium.err");
    // Parsed as a page by the browser: every plot is an SVG element of the document it built.
    const std::string dom = readFile("dom.html");
    std::size_t plots = 0;
    for (std::size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) ++plots;
    EXPECT_EQ(plots, 52u);
    EXPECT_NE(dom.find("Bench noise report"), std::string::npos);

    ASSERT_EQ(std::system(("timeout 120 " + std::string(chromium) + flags +
                           " --window-size=1200,900 --screenshot=" + directory.path() + "/shot.png" + page +
                           " >>chromium.err 2>&1")
                              .c_str()),
              0)
        << readFile("chromium.err");
    const std::string png = readFile("shot.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    const auto bigEndian = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(bigEndian(16), 1200u);
    EXPECT_EQ(bigEndian(20), 900u);
}

}  // namespace
