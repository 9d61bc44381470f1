// The report's test fixtures: log files built byte for byte as the bench writes them, the report
// program run on them, and its text output taken apart.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/log_format.hpp"
#include "support/run_program.hpp"

namespace report_fixtures {

inline const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";
inline const std::string plusMinus = "\xF1";          // as the logs hold it (code page 437)
inline const std::string plusMinusUtf8 = "\xC2\xB1";  // as the report shows it

// Its status, standard output and standard error.
using ReportRun = testing_support::ProgramRun;

using testing_support::Scan;
using Counts = std::vector<std::pair<unsigned, unsigned>>;

// The report run on arguments split as a shell would (testing_support::shellWords), with no shell.
ReportRun runReport(const std::string& arguments);

void writeFile(const std::string& name, const std::string& bytes);

// The log builders, from the tests' shared vocabulary.
using testing_support::histHeader;
using testing_support::passRow;
using testing_support::scanHeader;
using testing_support::scanLog;
using testing_support::scanRow;

std::vector<std::string> splitLines(const std::string& text);

std::vector<std::string> splitWords(const std::string& line);

// The words of the first output line whose leading words are `key`, or nothing.
std::vector<std::string> rowStartingWith(const std::string& output, const std::vector<std::string>& key);

// The fault, not-judged and warning lines of a text report's verdict block, in order.
std::vector<std::string> flagLines(const std::string& output);

// A text report after its verdict block, with each log's size and modification time taken out of
// its heading.
std::string reportBody(const std::string& output);

// The exit statuses of the verdicts.
inline constexpr int statusPass = 0;
inline constexpr int statusFault = 3;
inline constexpr int statusNotJudged = 4;

// Scans of noise spread over all codes, so that every data bit toggles.
std::vector<Scan> noisyScans(std::size_t count, unsigned seed);

Counts countsOf(const std::vector<unsigned>& codes);

// Pass rows of 1001 samples each, the samples taken in their order.
std::string passRows(unsigned channel, const std::string& range, const std::vector<unsigned>& samples);

// A slow ramp over codes 1000 to 1299 through a converter that never gives code 1110 and gives
// code 1210 over two code widths: the codes between sit one code lower on the input.
std::vector<unsigned> rampThroughFaultyConverter(std::size_t samples);

// A sine sampled at random phases by an ideal converter.
std::vector<unsigned> sineSamples(std::size_t samples, double offset, double amplitude, unsigned seed);

// Passes of a noisy sine sampled by an ideal converter, 1001 samples over `passSeconds` each,
// every pass starting at a random phase: passes that do not last whole periods each see a
// different share of the sine's levels.
std::vector<unsigned> sinePassSamples(unsigned passes, double passSeconds, double periodSeconds, double offset,
                                      double amplitude, double noise, unsigned seed);

// The lines of the code-density block of `name` (channel and range text, "CH03 0-10V") in a text report.
std::vector<std::string> densityBlock(const std::string& output, const std::string& name);

// The number after `label` in the first line of `lines` that holds it, or NaN.
double numberAfter(const std::vector<std::string>& lines, const std::string& label);

// A bell of mean 2000.3 and SD 2 with the counts the normal curve gives, code 2000 (about 200
// expected) folded onto 2001, and code 2007 (under 1 expected) empty below one sample at 2008.
Counts bellWithMissingCode();

// How a bench would see 48 steady inputs at the levels 200 + 82 * channel (on +-5V) with noise;
// at each scan in `rangeChanges` the range flips between +-5V and +-10V, which halves or doubles
// every level's distance from mid-scale. Channel 5 is a moving input, channel 7 is grounded
// (always 0), and channel 0 steps at the edges of the tenths of each stretch between changes,
// so that a tenth one scan off moves its drift.
std::vector<Scan> benchScans(std::size_t count, const std::vector<std::size_t>& rangeChanges);

// The errors of the JSON record at `path` against the repository's schema, as Python's jsonschema
// finds them (one per line), or why it could not look; empty for a valid record.
std::string schemaErrors(const std::string& path);

}  // namespace report_fixtures
