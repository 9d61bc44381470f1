// The report's test fixtures: log files built byte for byte as the bench writes them, the report
// program run on them, and its text output taken apart.
#include "support/report_fixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

#include "support/test_support.hpp"

namespace report_fixtures {

ReportRun runReport(const std::string& arguments) {
    std::vector<std::string> command = testing_support::shellWords(arguments);
    command.insert(command.begin(), reportProgram);
    return testing_support::runProgram(command);
}

std::string sanitizerOptionsUnderStrace() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options && *options ? std::string(options) + ":" : "") + "detect_leaks=0";
}

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary);
    file << bytes;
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
    for (const std::string& line : splitLines(output.substr(0, output.find("\n\n"))))
        if (line.rfind("  FAULT: ", 0) == 0 || line.rfind("  not judged: ", 0) == 0 ||
            line.rfind("  not judged (not required): ", 0) == 0 || line.rfind("  WARNING: ", 0) == 0)
            flags.push_back(line.substr(2));
    return flags;
}

std::string reportBody(const std::string& output) {
    const std::size_t blank = output.find("\n\n");
    std::string body = blank == std::string::npos ? "" : output.substr(blank + 2);
    // " (NNN bytes, written 2026-12-23 16:45:12 +0000)" after each log's name
    for (std::size_t at = body.find(" bytes, written "); at != std::string::npos;
         at = body.find(" bytes, written ", at)) {
        const std::size_t open = body.rfind(" (", at);
        const std::size_t close = body.find(')', at);
        if (open == std::string::npos || close == std::string::npos) break;
        body.erase(open, close + 1 - open);
        at = open;
    }
    return body;
}

// Scans of noise spread over all codes, so that every data bit toggles.
std::vector<Scan> noisyScans(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<Scan> scans(count);
    for (Scan& scan : scans)
        for (unsigned& code : scan) code = generator() % 4096;
    return scans;
}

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
        codes.push_back(static_cast<unsigned>(std::floor(offset + amplitude * std::sin(phase(generator)) + 0.5)));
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
            codes.push_back(
                static_cast<unsigned>(std::floor(offset + amplitude * std::sin(phase) + noiseOf(generator) + 0.5)));
        }
    }
    return codes;
}

// The lines of the code-density block of `name` (channel and range text, "CH03 0-10V") in a text report.
std::vector<std::string> densityBlock(const std::string& output, const std::string& name) {
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string& line : splitLines(output)) {
        if (line.rfind("Code density of ", 0) == 0) inside = line.rfind("Code density of " + name + ":", 0) == 0;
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
            scans[i][channel] = static_cast<unsigned>(
                std::lround(2048 + scale * (200.0 + 82.0 * static_cast<double>(channel) - 2048) + noise(generator)));
        scans[i][0] = i - stretchStart < tenth ? 100 : i >= stretchEnd - tenth ? 300 : 200;
        scans[i][5] = static_cast<unsigned>(generator() % 4096);
        scans[i][7] = 0;
    }
    return scans;
}

std::string schemaErrors(const std::string& path) {
    const testing_support::ProgramRun run = testing_support::runProgram(
        {"python3", "-c",
         "import json, sys, jsonschema\n"
         "schema = json.load(open(sys.argv[1], encoding='utf-8'))\n"
         "validator = jsonschema.Draft202012Validator(schema)\n"
         "for error in validator.iter_errors(json.load(open(sys.argv[2], encoding='utf-8'))):\n"
         "    print(error.json_path, error.message[:300])\n",
         QUELNIX_SOURCE_DIR "/docs/report.schema.json", path});
    return run.status == 0 ? run.out : "the validator failed: " + run.err;
}

std::vector<Scan> quietScans(std::size_t count) {
    std::vector<Scan> scans(count);
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned channel = 0; channel < 48; ++channel)
            scans[i][channel] = 200 + 82 * channel + static_cast<unsigned>((i + channel) % 3) - 1;
    return scans;
}

std::string cleanPass() {
    return passRow(2, plusMinus + "5V", {{1998, 100}, {1999, 200}, {2000, 400}, {2001, 200}, {2002, 101}});
}

const std::string jigLimits =
    "# the jig of the verdict test\n"
    "[ranges.\"\xC2\xB1"
    "5V\"]\n"
    "max_noise_codes = 2\n"
    "max_span_codes = 8\n"
    "[scan]\n"
    "max_noise_codes = 1.5\n"
    "max_drift_codes = 3\n"
    "[channels.2]\n"
    "level_volts = -0.117\n"
    "tolerance_volts = 0.005\n"
    "[channels.10]\n"
    "level_codes = 1020\n"
    "tolerance_codes = 2\n";

}  // namespace report_fixtures
