// quelnix-report end to end: fixture logs written here, the program run on them, its output read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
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
        // empty codes, missing codes, offset, offset volts (number, unit), input as the text
        // report shows them
        std::vector<std::string> row;
    };
    const std::vector<Case> cases = {
        {"bipolar, a gap inside the span",
         5,
         plusMinus + "5V",
         {{2046, 100}, {2047, 300}, {2048, 400}, {2050, 201}},
         {"1", "2", "5", plusMinusUtf8 + "5V", "2047.90", "1.22", "2.98", "mV", "4", "10.00", "1", "1",
          "-0.10", "-239", "\xC2\xB5V", "steady"}},
        {"unipolar, one code only: 12 noise-free bits, no offset",
         47,
         "0-10V",
         {{1000, 1001}},
         {"2", "3", "47", "0-10V", "1000.00", "0.00", "0", "V", "0", "12.00", "0", "0", "-", "-", "steady"}},
        {"narrowest bipolar range, both ends of the scale: no steady input, and nothing to judge on",
         0,
         plusMinus + "0.625V",
         {{0, 500}, {4095, 501}},
         {"3", "4", "0", plusMinusUtf8 + "0.625V", "2049.55", "2047.50", "625", "mV", "4095", "0.00", "4094",
          "-", "+1.55", "+472", "\xC2\xB5V", "moving"}},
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

TEST(Report, ListsEmptyCodesInsideTheSpanOnly) {
    TemporaryDirectory directory;
    // Codes 2040 to 2050 with 2042 and 2044 to 2046 absent; nothing outside the span is empty.
    // Flat, so no steady input, and one pass is too few to judge its empty codes on.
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
    EXPECT_EQ(row[10], "4") << "empty codes of pass 2";
    EXPECT_EQ(row[11], "-") << "missing codes of pass 2, not judged";
    EXPECT_NE(run.out.find("    pass 2 (line 3): 2042, 2044-2046; moving input, not judged (the passes of "
                           "CH03 0-5V cover too few codes for the code-density test)\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("pass 1 (line 2):"), std::string::npos) << "a single code has no empty code";
}

using Counts = std::vector<std::pair<unsigned, unsigned>>;

Counts countsOf(const std::vector<unsigned>& codes) {
    std::map<unsigned, unsigned> tally;
    for (unsigned code : codes) ++tally[code];
    return {tally.begin(), tally.end()};
}

// Pass rows of 1001 samples each, the samples taken in their order.
std::string passRows(unsigned channel, const std::string& range, const std::vector<unsigned>& samples) {
    std::string rows;
    for (std::size_t first = 0; first + 1001 <= samples.size(); first += 1001)
        rows += passRow(channel, range,
                        countsOf({samples.begin() + static_cast<std::ptrdiff_t>(first),
                                  samples.begin() + static_cast<std::ptrdiff_t>(first + 1001)}));
    return rows;
}

// A slow ramp over codes 1000 to 1299 through a converter that never gives code 1110 and gives
// code 1210 over two code widths: the codes between sit one code lower on the input.
std::vector<unsigned> rampThroughFaultyConverter(std::size_t samples) {
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < samples; ++i) {
        const double input = 999.5 + 300.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(samples);
        const auto ideal = static_cast<unsigned>(std::floor(input + 0.5));
        codes.push_back(input >= 1109.5 && input < 1208.5   ? ideal + 1
                        : input >= 1208.5 && input < 1210.5 ? 1210
                                                            : ideal);
    }
    return codes;
}

// A sine sampled at random phases by an ideal converter.
std::vector<unsigned> sineSamples(std::size_t samples, double offset, double amplitude, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < samples; ++i)
        codes.push_back(
            static_cast<unsigned>(std::floor(offset + amplitude * std::sin(phase(generator)) + 0.5)));
    return codes;
}

// Passes of a noisy sine sampled by an ideal converter, 1001 samples over `passSeconds` each,
// every pass starting at a random phase: passes that do not last whole periods each see a
// different share of the sine's levels.
std::vector<unsigned> sinePassSamples(unsigned passes, double passSeconds, double periodSeconds, double offset,
                                      double amplitude, double noise, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> startPhase(0, 2 * std::numbers::pi);
    std::normal_distribution<double> noiseOf(0, noise);
    std::vector<unsigned> codes;
    for (unsigned pass = 0; pass < passes; ++pass) {
        const double start = startPhase(generator);
        for (int i = 0; i < 1001; ++i) {
            const double phase = start + 2 * std::numbers::pi * (passSeconds * i / 1001) / periodSeconds;
            codes.push_back(static_cast<unsigned>(
                std::floor(offset + amplitude * std::sin(phase) + noiseOf(generator) + 0.5)));
        }
    }
    return codes;
}

// The lines of the code-density block of `name` (channel and range text, "CH03 0-10V") in a text report.
std::vector<std::string> densityBlock(const std::string& output, const std::string& name) {
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string& line : splitLines(output)) {
        if (line.rfind("Code density of ", 0) == 0)
            inside = line.rfind("Code density of " + name + ":", 0) == 0;
        if (line.empty()) inside = false;
        if (inside) block.push_back(line);
    }
    return block;
}

// The number after `label` in the first line of `lines` that holds it, or NaN.
double numberAfter(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& line : lines)
        if (const std::size_t at = line.find(label); at != std::string::npos)
            return std::stod(line.substr(at + label.size()));
    return std::nan("");
}

// A bell of mean 2000.3 and SD 2 with the counts the normal curve gives, code 2000 (about 200
// expected) folded onto 2001, and code 2007 (under 1 expected) empty below one sample at 2008.
Counts bellWithMissingCode() {
    std::map<unsigned, unsigned> counts;
    for (unsigned code = 1990; code <= 2010; ++code) {
        const double below = 0.5 * std::erfc(-(code - 0.5 - 2000.3) / (2 * std::numbers::sqrt2));
        const double above = 0.5 * std::erfc(-(code + 0.5 - 2000.3) / (2 * std::numbers::sqrt2));
        counts[code] = static_cast<unsigned>(std::lround(1001 * (above - below)));
    }
    counts[2001] += counts[2000];
    counts[2000] = 0;
    counts[2006] += counts[2007];
    counts[2007] = 0;
    counts[2008] = 1;
    unsigned total = 0;
    for (const auto& [code, count] : counts) total += count;
    counts[2001] += 1001 - total;
    Counts bell;
    for (const auto& [code, count] : counts)
        if (count) bell.emplace_back(code, count);
    return bell;
}

TEST(Report, JudgesEmptyCodesAndCodeDensityOfCraftedPasses) {
    TemporaryDirectory directory;
    const Counts bell = bellWithMissingCode();
    // Three flat passes over codes 1000 to 1499, two samples each and one more on 1250: 997
    // samples inside the end codes per pass, where 498 codes need 16 each, 7968 in all: 8 passes.
    std::vector<unsigned> flat;
    for (int pass = 0; pass < 3; ++pass) {
        for (unsigned code = 1000; code < 1500; ++code) flat.insert(flat.end(), {code, code});
        flat.push_back(1250);
    }

    struct Figure {
        unsigned code;
        double dnl, inl;  // LSB, as listed among the worst codes
    };
    struct Case {
        const char* name;
        std::string rows;
        // Empty codes ("many": over 100), missing codes and input of the first pass.
        std::vector<std::string> firstRow;
        std::vector<std::string> lines;  // whole lines of the report
        std::string density;             // the code-density block to look at, if any
        std::string model;               // the start of its model line
        std::vector<Figure> worst;       // codes among its worst, within 0.05 LSB
        bool withinBound;                // every DNL and INL inside the bounds the report states
        // Then the sine's amplitude 300 and offset 2048.3 codes are found within this: passes that
        // see uneven shares of its levels tilt and shift the best line through them.
        double sineTolerance;
    };
    const std::vector<Case> cases = {
        {"steady bell with its middle code missing and a tail code empty",
         passRow(2, plusMinus + "5V", bell),
         {"2", "1", "steady"},
         {"    pass 1 (line 2): 2000, 2007; significant, so missing: 2000"},
         "",
         "",
         {},
         false,
         0},
        {"wide sine pass: many empty codes, none missing",
         passRows(9, plusMinus + "10V", sineSamples(1001, 2048, 410, 1)),
         {"many", "-", "moving"},
         {},
         "CH09 " + plusMinusUtf8 + "10V",
         "  too few samples for the code-density test",
         {},
         false,
         0},
        {"ramp passes through a converter with a missing and a wide code",
         passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)),
         {"0", "0", "moving"},
         {"  missing codes: 1110",
          "    pass 5 (line 6): 1110; moving input, judged on the code density of CH03 0-10V: missing: 1110"},
         "CH03 0-10V",
         "  model: ramp (flat)",
         // INL -1 on the transitions 1111 to 1210 and 0 on the others of 1001 to 1299, less their
         // best straight line.
         {{1110, -1, -0.68}, {1210, 1, 0.36}},
         false,
         0},
        {"sine passes from an ideal converter",
         passRows(5, plusMinus + "5V", sineSamples(20 * 1001, 2048.3, 300, 2)),
         {"many", "0", "moving"},
         {"  missing codes: none"},
         "CH05 " + plusMinusUtf8 + "5V",
         "  model: sine of amplitude ",
         {},
         true,
         3},
        {"noisy sine passes from an ideal converter, each 0.75 of a period from a random phase",
         passRows(5, plusMinus + "5V", sinePassSamples(40, 3.003, 4, 2048.3, 300, 0.7, 3)),
         {"many", "0", "moving"},
         {"  missing codes: none"},
         "CH05 " + plusMinusUtf8 + "5V",
         "  model: sine of amplitude ",
         {},
         true,
         40},
        {"too few passes",
         passRows(12, "0-5V", flat),
         {"0", "-", "moving"},
         {"  too few samples for the code-density test (16 per code on average): needs 5 more passes"},
         "CH12 0-5V",
         "",
         {},
         false,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("HIST0006.LOG", histHeader() + test.rows);
        const ReportRun run = runReport("HIST0006.LOG");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> row = rowStartingWith(run.out, {"1", "2"});
        ASSERT_GE(row.size(), 15u) << run.out;
        if (test.firstRow[0] == "many") {
            EXPECT_GT(std::stoi(row[10]), 100) << "empty codes";
        } else {
            EXPECT_EQ(row[10], test.firstRow[0]) << "empty codes";
        }
        EXPECT_EQ(row[11], test.firstRow[1]) << "missing codes";
        EXPECT_EQ(row.back(), test.firstRow[2]);
        const std::vector<std::string> lines = splitLines(run.out);
        for (const std::string& line : test.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.out;
        if (test.density.empty()) {
            EXPECT_EQ(run.out.find("Code density of "), std::string::npos)
                << "a steady pass adds to no density";
            continue;
        }
        const std::vector<std::string> block = densityBlock(run.out, test.density);
        ASSERT_GE(block.size(), 2u) << run.out;
        EXPECT_EQ(block[1].rfind(test.model, 0), 0u) << block[1];
        for (const Figure& figure : test.worst) {
            const std::string label = "    code " + std::to_string(figure.code) + ": DNL ";
            const auto line = std::find_if(block.begin(), block.end(), [&](const std::string& text) {
                return text.rfind(label, 0) == 0;
            });
            ASSERT_NE(line, block.end()) << figure.code << " is not among the worst codes\n" << run.out;
            EXPECT_NEAR(numberAfter({*line}, label), figure.dnl, 0.05) << *line;
            EXPECT_NEAR(numberAfter({*line}, ", INL "), figure.inl, 0.05) << *line;
        }
        if (test.withinBound) {
            const double bound = numberAfter(block, "stays within \xC2\xB1");
            EXPECT_GT(bound, 0.3);
            EXPECT_LT(bound, 2);
            EXPECT_LE(std::fabs(numberAfter(block, "DNL: max ")), bound) << run.out;
            EXPECT_LE(std::fabs(numberAfter(block, ", min ")), bound) << run.out;
            const auto inl = std::find_if(block.begin(), block.end(), [](const std::string& line) {
                return line.find("max |INL| ") != std::string::npos;
            });
            ASSERT_NE(inl, block.end()) << run.out;
            EXPECT_LE(numberAfter({*inl}, "max |INL| "), numberAfter({*inl}, "stays within \xC2\xB1")) << *inl;
            EXPECT_NEAR(numberAfter(block, "sine of amplitude "), 300, test.sineTolerance);
            EXPECT_NEAR(numberAfter(block, "codes about code "), 2048.3, test.sineTolerance);
        }
    }
}

// The second card of the sample logs, as the README shows it: a bench session of a ramp through a
// faulty converter, a sine on two ranges, and a scan with a range change halfway.
TEST(Report, SampleConverterCardShowsItsFaultsAndNoFalseOnes) {
    TemporaryDirectory directory;
    ASSERT_EQ(std::system("python3 " QUELNIX_SOURCE_DIR
                          "/src/report/make_sample_logs.py . --scans 2000 >make.out 2>&1"),
              0)
        << readFile("make.out");
    const ReportRun run = runReport("HIST0001.LOG CH480001.LOG");
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<std::string> ramp = densityBlock(run.out, "CH03 0-10V");
    ASSERT_GE(ramp.size(), 2u) << run.out;
    EXPECT_EQ(ramp[1].rfind("  model: ramp", 0), 0u);
    EXPECT_NE(std::find(ramp.begin(), ramp.end(), "  missing codes: 850"), ramp.end()) << run.out;
    EXPECT_NEAR(numberAfter(ramp, "    code 850: DNL "), -1, 0.01);
    EXPECT_NEAR(numberAfter(ramp, "    code 950: DNL "), 1, 0.5)
        << "twice as wide, within its Poisson spread";

    const std::vector<std::string> sine = densityBlock(run.out, "CH05 " + plusMinusUtf8 + "5V");
    ASSERT_GE(sine.size(), 2u) << run.out;
    EXPECT_EQ(sine[1].rfind("  model: sine", 0), 0u);
    EXPECT_NE(std::find(sine.begin(), sine.end(), "  missing codes: none"), sine.end()) << run.out;
    EXPECT_NE(run.out.find("needs 11 more passes"), std::string::npos) << "CH05 at +-10V";
    // Every sine pass leaves hundreds of codes empty, and none of them is called missing.
    unsigned sinePasses = 0;
    for (const std::string& line : splitLines(run.out)) {
        const std::vector<std::string> row = splitWords(line);
        if (row.size() < 15 || row[2] != "5") continue;
        ++sinePasses;
        EXPECT_GT(std::stoi(row[10]), 100) << line;
        EXPECT_TRUE(row[11] == "0" || row[11] == "-") << line;
    }
    EXPECT_EQ(sinePasses, 33u);

    EXPECT_NE(
        run.out.find("  between scans 1000 and 1001, 46 of 48 channels changed level: a range change?\n"),
        std::string::npos)
        << run.out;
    // CH11 sits at 1102 on +-5V and 1575 on +-10V: its drift over the whole log would be +473.
    const std::size_t second = run.out.find("  Segment 2: scans 1001 to 2000\n");
    ASSERT_NE(second, std::string::npos) << run.out;
    for (const std::string& table : {run.out.substr(0, second), run.out.substr(second)}) {
        const std::vector<std::string> row = rowStartingWith(table, {"CH11"});
        ASSERT_EQ(row.size(), 7u) << table;
        EXPECT_LT(std::fabs(std::stod(row[6])), 1) << "drift within a segment";
    }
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
// The channel table in `table` against a plain computation over scans first to end - 1.
void expectChannelFigures(const std::string& table, const std::vector<Scan>& scans, std::size_t first,
                          std::size_t end) {
    const std::size_t count = end - first;
    const std::size_t tenth = count / 10;
    for (std::size_t channel = 0; channel < 48; ++channel) {
        double sum = 0, firstTenth = 0, lastTenth = 0;
        unsigned low = 4095, high = 0;
        for (std::size_t i = first; i < end; ++i) {
            const unsigned code = scans[i][channel];
            sum += code;
            low = std::min(low, code);
            high = std::max(high, code);
            if (i < first + tenth) firstTenth += code;
            if (i >= end - tenth) lastTenth += code;
        }
        const double mean = sum / count;
        double squares = 0;
        for (std::size_t i = first; i < end; ++i)
            squares += (scans[i][channel] - mean) * (scans[i][channel] - mean);
        char name[8];
        std::snprintf(name, sizeof name, "CH%02zu", channel);
        const std::vector<std::string> row = rowStartingWith(table, {name});
        ASSERT_EQ(row.size(), 7u) << table;
        SCOPED_TRACE(name);
        EXPECT_NEAR(std::stod(row[1]), mean, 0.006);
        EXPECT_NEAR(std::stod(row[2]), std::sqrt(squares / count), 0.006);
        EXPECT_EQ(row[3], std::to_string(low));
        EXPECT_EQ(row[4], std::to_string(high));
        EXPECT_EQ(row[5], std::to_string(high - low));
        if (tenth == 0) {
            EXPECT_EQ(row[6], "-");
        } else {
            EXPECT_NEAR(std::stod(row[6]), (lastTenth - firstTenth) / tenth, 0.006);
        }
    }
}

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

        expectChannelFigures(run.out, scans, 0, count);
    }
}

// How a bench would see 48 steady inputs at the levels 200 + 82 * channel (on +-5V) with noise;
// at each scan in `rangeChanges` the range flips between +-5V and +-10V, which halves or doubles
// every level's distance from mid-scale. Channel 5 is a moving input, channel 7 is grounded
// (always 0), and channel 0 steps at the edges of the tenths of each stretch between changes,
// so that a tenth one scan off moves its drift.
std::vector<Scan> benchScans(std::size_t count, const std::vector<std::size_t>& rangeChanges) {
    std::mt19937 generator(static_cast<unsigned>(count));
    std::normal_distribution<double> noise(0, 0.7);
    std::vector<Scan> scans(count);
    double scale = 1;
    std::size_t stretchStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::find(rangeChanges.begin(), rangeChanges.end(), i) != rangeChanges.end()) {
            scale = scale == 1 ? 0.5 : 1;
            stretchStart = i;
        }
        const auto next =
            std::find_if(rangeChanges.begin(), rangeChanges.end(), [&](std::size_t at) { return at > i; });
        const std::size_t stretchEnd = next == rangeChanges.end() ? count : *next;
        const std::size_t tenth = (stretchEnd - stretchStart) / 10;
        for (std::size_t channel = 0; channel < 48; ++channel)
            scans[i][channel] = static_cast<unsigned>(std::lround(
                2048 + scale * (200.0 + 82.0 * static_cast<double>(channel) - 2048) + noise(generator)));
        scans[i][0] = i - stretchStart < tenth ? 100 : i >= stretchEnd - tenth ? 300 : 200;
        scans[i][5] = static_cast<unsigned>(generator() % 4096);
        scans[i][7] = 0;
    }
    return scans;
}

TEST(Report, SplitsScanLogsWhereMostChannelsChangeLevel) {
    TemporaryDirectory directory;
    std::vector<Scan> oneChannelJumps = benchScans(300, {});
    for (std::size_t i = 150; i < oneChannelJumps.size(); ++i) oneChannelJumps[i][10] += 500;
    struct Case {
        const char* name;
        std::vector<Scan> scans;
        std::vector<std::string> changes;                           // the lines that name them
        std::vector<std::pair<std::size_t, std::size_t>> segments;  // scans first to end - 1, from 0
    };
    // 2500 scans fill buckets of 4: the changes fall inside buckets, whose edges are read again.
    const std::vector<Case> cases = {
        {"no jump", benchScans(300, {}), {}, {}},
        {"one range change",
         benchScans(2500, {1337}),
         {"  between scans 1337 and 1338, 46 of 48 channels changed level: a range change?"},
         {{0, 1337}, {1337, 2500}}},
        {"two range changes",
         benchScans(2500, {702, 1901}),
         {"  between scans 702 and 703, 46 of 48 channels changed level: a range change?",
          "  between scans 1901 and 1902, 46 of 48 channels changed level: a range change?"},
         {{0, 702}, {702, 1901}, {1901, 2500}}},
        {"a single channel jumps: no range change", oneChannelJumps, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("CH480007.LOG", scanLog(test.scans));
        const ReportRun run = runReport("CH480007.LOG");
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> changes;
        for (const std::string& line : splitLines(run.out))
            if (line.rfind("  between scans ", 0) == 0) changes.push_back(line);
        EXPECT_EQ(changes, test.changes) << run.out;
        if (test.segments.empty()) {
            EXPECT_EQ(run.out.find("  Segment "), std::string::npos) << run.out;
            expectChannelFigures(run.out, test.scans, 0, test.scans.size());
            continue;
        }
        for (std::size_t i = 0; i < test.segments.size(); ++i) {
            const auto [first, end] = test.segments[i];
            const std::string heading = "  Segment " + std::to_string(i + 1) + ": scans " +
                                        std::to_string(first + 1) + " to " + std::to_string(end) + "\n";
            const std::size_t at = run.out.find(heading);
            ASSERT_NE(at, std::string::npos) << heading << run.out;
            const std::size_t next = run.out.find("  Segment ", at + heading.size());
            SCOPED_TRACE(heading);
            expectChannelFigures(run.out.substr(at, next == std::string::npos ? next : next - at), test.scans,
                                 first, end);
        }
        EXPECT_EQ(run.out.find("  Segment " + std::to_string(test.segments.size() + 1) + ":"),
                  std::string::npos);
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
        {"", 2, "", "quelnix-report: no log file given (see quelnix-report --help)\n"},
        {"--frobnicate HIST0004.LOG", 2, "", "quelnix-report: unknown option --frobnicate (see quelnix-report --help)\n"},
        {"HIST0004.LOG -o", 2, "", "quelnix-report: -o needs a file name (see quelnix-report --help)\n"},
        {"--output= HIST0004.LOG", 2, "", "quelnix-report: --output= needs a file name (see quelnix-report --help)\n"},
        {"-o a.html -o b.html HIST0004.LOG", 2, "", "quelnix-report: only one output file, please (see quelnix-report --help)\n"},
        {"-o no/such/dir/page.html HIST0004.LOG", 1, "",
         "quelnix-report: cannot create no/such/dir/page.html: No such file or directory\n"},
        {"-- HIST0004.LOG", 0, "HIST0004.LOG: histogram log, 0 passes", ""},
        {"-o --help", 2, "", "quelnix-report: no log file given (see quelnix-report --help)\n"},
        {"-- --version", 1, "", "quelnix-report: --version: cannot open: No such file or directory\n"},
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

// Both logs of a small run in one page, for the checks of the HTML output: a pass with a
// missing code and an empty code by chance, a pass with one empty code by chance.
void writeSmallRun() {
    writeFile("HIST0005.LOG", histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()) +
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

// The values of the attribute nodes that `path` selects in page.html, as numbers, in page order.
std::vector<double> attributeNumbers(const std::string& path) {
    const std::string output = xmllint("--xpath '" + path + "' page.html");
    std::vector<double> values;
    for (std::size_t at = output.find("=\""); at != std::string::npos; at = output.find("=\"", at + 1))
        values.push_back(std::stod(output.substr(at + 2)));
    return values;
}

std::string svgPath(const std::string& label, const std::string& element, const std::string& elementClass) {
    return "//*[local-name()=\"svg\"][@aria-label=\"" + label + "\"]/*[local-name()=\"" + element +
           "\"][@class=\"" + elementClass + "\"]";
}

// What the pass plots show: one bar per code that occurred, as tall as its count and at its
// code; the fault mark on the missing code only, the grey mark on the empty codes by chance;
// the mean line at the mean.
TEST(Report, HtmlPassPlotsShowTheCountsMarksAndMean) {
    TemporaryDirectory directory;
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    writeSmallRun();
    ASSERT_EQ(runReport("-o page.html HIST0005.LOG CH480005.LOG").status, 0);

    struct Case {
        const char* label;
        Counts counts;
        std::vector<unsigned> missing, empty;
    };
    const std::vector<Case> cases = {
        {"Code density of pass 1, channel 2", bellWithMissingCode(), {2000}, {2007}},
        {"Code density of pass 2, channel 6", {{100, 1}, {102, 1000}}, {}, {101}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const std::vector<double> x = attributeNumbers(svgPath(test.label, "rect", "bar") + "/@x");
        const std::vector<double> width = attributeNumbers(svgPath(test.label, "rect", "bar") + "/@width");
        const std::vector<double> height = attributeNumbers(svgPath(test.label, "rect", "bar") + "/@height");
        ASSERT_EQ(x.size(), test.counts.size());
        ASSERT_EQ(height.size(), test.counts.size());
        // Code c spans x(c - 0.5) to x(c + 0.5); a bar leaves 0.6 of that free.
        const double step = width[0] + 0.6;
        const auto xOf = [&](double code) { return x[0] + (code - test.counts[0].first) * step; };
        double sum = 0;
        for (std::size_t i = 0; i < test.counts.size(); ++i) {
            const auto [code, count] = test.counts[i];
            EXPECT_NEAR(x[i], xOf(code), 0.02) << "bar of code " << code;
            EXPECT_NEAR(height[i] / count, height[0] / test.counts[0].second, 0.01) << "bar of code " << code;
            sum += static_cast<double>(code) * count;
        }
        const std::vector<double> missing = attributeNumbers(svgPath(test.label, "rect", "missing") + "/@x");
        ASSERT_EQ(missing.size(), test.missing.size());
        for (std::size_t i = 0; i < missing.size(); ++i) EXPECT_NEAR(missing[i], xOf(test.missing[i]), 0.02);
        const std::vector<double> empty = attributeNumbers(svgPath(test.label, "rect", "empty") + "/@x");
        ASSERT_EQ(empty.size(), test.empty.size());
        for (std::size_t i = 0; i < empty.size(); ++i) EXPECT_NEAR(empty[i], xOf(test.empty[i]), 0.02);
        const std::vector<double> mean = attributeNumbers(svgPath(test.label, "line", "mean") + "/@x1");
        ASSERT_EQ(mean.size(), 1u);
        EXPECT_NEAR(mean[0], xOf(sum / 1001 + 0.5), 0.06);
    }
}

// The DNL plot of the ramp through a converter with a missing code at 1110 and a wide code at
// 1210: one bar per tested code, 1 LSB down at 1110 with the fault mark under it, about 1 LSB up
// at 1210, and the INL line through every tested code.
TEST(Report, HtmlCodeDensityPlotsShowDnlInlAndTheMissingCode) {
    TemporaryDirectory directory;
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    writeFile("HIST0008.LOG", histHeader() + passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)));
    ASSERT_EQ(runReport("-o page.html HIST0008.LOG").status, 0);
    const std::string dnl = "DNL of CH03 0-10V";
    const std::vector<double> x = attributeNumbers(svgPath(dnl, "rect", "dnl") + "/@x");
    const std::vector<double> y = attributeNumbers(svgPath(dnl, "rect", "dnl") + "/@y");
    const std::vector<double> height = attributeNumbers(svgPath(dnl, "rect", "dnl") + "/@height");
    const std::vector<double> zero = attributeNumbers(svgPath(dnl, "line", "zero") + "/@y1");
    ASSERT_EQ(x.size(), 1298u - 1001u + 1) << "codes 1001 to 1298, the end codes left out";
    ASSERT_EQ(height.size(), x.size());
    ASSERT_EQ(zero.size(), 1u);
    const std::size_t missing = 1110 - 1001, wide = 1210 - 1001;
    EXPECT_NEAR(y[missing], zero[0], 0.02) << "the missing code's bar hangs down from 0";
    EXPECT_NEAR(y[wide] + height[wide], zero[0], 0.02) << "the wide code's bar stands up from 0";
    EXPECT_NEAR(height[wide] / height[missing], 1, 0.05);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i != missing && i != wide) {
            EXPECT_LT(height[i], height[missing] * 0.1) << "code " << 1001 + i;
        }
    }
    const std::vector<double> mark = attributeNumbers(svgPath(dnl, "rect", "missing") + "/@x");
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_NEAR(mark[0], x[missing], 0.02);
    const std::string inl = xmllint("--xpath 'string(" + svgPath("INL of CH03 0-10V", "polyline", "inl") +
                                    "/@points)' page.html");
    EXPECT_EQ(std::count(inl.begin(), inl.end(), ','), 298) << inl;
}

// A PNG of 8-bit RGB or RGBA pixels, non-interlaced, as Chromium writes its screenshots.
struct Image {
    unsigned width = 0, height = 0;
    std::vector<std::array<unsigned char, 3>> pixels;  // row by row
};

bool decodePng(const std::string& png, Image& image, std::string& why) {
    const auto bigEndian = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0)
        return why = "no PNG signature", false;
    image.width = bigEndian(16);
    image.height = bigEndian(20);
    const int depth = png[24], colour = png[25], interlace = png[28];
    if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
        return why = "PNG of depth " + std::to_string(depth) + ", colour type " + std::to_string(colour) +
                     ", interlace " + std::to_string(interlace),
               false;
    const std::size_t channels = colour == 6 ? 4 : 3;
    std::string compressed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = bigEndian(at);
        if (png.compare(at + 4, 4, "IDAT") == 0) compressed += png.substr(at + 8, length);
        at += length + 12;
    }
    const std::size_t stride = image.width * channels;
    std::vector<unsigned char> raw(image.height * (stride + 1));
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) !=
            Z_OK ||
        size != raw.size())
        return why = "PNG data does not inflate to its size", false;
    std::vector<unsigned char> previous(stride, 0), row(stride);
    for (unsigned y = 0; y < image.height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* line = &raw[y * (stride + 1) + 1];
        for (std::size_t i = 0; i < stride; ++i) {
            const int left = i >= channels ? row[i - channels] : 0;
            const int up = previous[i];
            const int upLeft = i >= channels ? previous[i - channels] : 0;
            int predictor = 0;
            if (filter == 1) predictor = left;
            if (filter == 2) predictor = up;
            if (filter == 3) predictor = (left + up) / 2;
            if (filter == 4) {
                const int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up),
                          pc = std::abs(p - upLeft);
                predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            row[i] = static_cast<unsigned char>(line[i] + predictor);
        }
        for (unsigned x = 0; x < image.width; ++x)
            image.pixels.push_back({row[x * channels], row[x * channels + 1], row[x * channels + 2]});
        previous = row;
    }
    return true;
}

TEST(Report, ChromiumRendersTheHtmlPage) {
    const char* const chromium = "/usr/bin/chromium";
    ASSERT_EQ(access(chromium, X_OK), 0) << "install the Debian package chromium";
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
                           " --window-size=1200,1400 --screenshot=" + directory.path() + "/shot.png" + page +
                           " >>chromium.err 2>&1")
                              .c_str()),
              0)
        << readFile("chromium.err");
    Image shot;
    std::string why;
    ASSERT_TRUE(decodePng(readFile("shot.png"), shot, why)) << why;
    EXPECT_EQ(shot.width, 1200u);
    EXPECT_EQ(shot.height, 1400u);

    // The bars of the first pass plot: the leftmost column of bar colour taller than a legend
    // swatch. Its bottom row is the plot's baseline, where the mark of the missing code 2000 must
    // show in the fault colour, right of that bar and left of the next plot.
    const std::array<unsigned char, 3> barColour{0x4c, 0x78, 0xa8}, faultColour{0xd6, 0x27, 0x28};
    const auto at = [&](unsigned x, unsigned y) { return shot.pixels[std::size_t{y} * shot.width + x]; };
    unsigned left = shot.width, bottom = 0;
    for (unsigned x = 0; x < shot.width && left == shot.width; ++x) {
        for (unsigned y = 0; y < shot.height; ++y) {
            unsigned run = 0;
            while (y + run < shot.height && at(x, y + run) == barColour) ++run;
            if (run >= 20) {
                left = x;
                bottom = y + run - 1;
                break;
            }
            y += run;
        }
    }
    ASSERT_LT(left, shot.width) << "no bar of a pass plot on the screen";
    unsigned marks = 0;
    for (unsigned x = left; x < std::min(shot.width, left + 340); ++x)
        for (unsigned y = bottom - 4; y <= bottom; ++y) marks += at(x, y) == faultColour;
    EXPECT_GE(marks, 10u) << "the missing code's mark at the baseline of the first plot, left " << left
                          << ", baseline " << bottom;
}

}  // namespace
