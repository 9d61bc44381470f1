// quelnix-report: what the two logs hold once read, and the two ways of showing it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace report {

inline constexpr int codeCount = 4096;  // a 12-bit converter
inline constexpr int channelCount = 48;
inline constexpr int samplesPerPass = 1001;  // every complete pass counts this many samples
inline constexpr int dataBits = 12;

// The card's input ranges. The logs write the range text in code page 437 (0xF1 for the
// plus-minus sign); the report speaks UTF-8.
struct InputRange {
    const char* logText;
    const char* displayText;
    double fullScale;  // volts
    bool bipolar;      // -fullScale..+fullScale onto codes 0..4095, otherwise 0..fullScale
};

inline constexpr std::array<InputRange, 9> inputRanges{{
    {"\xF1"
     "5V",
     "\xC2\xB1"
     "5V",
     5.0, true},
    {"0-10V", "0-10V", 10.0, false},
    {"\xF1"
     "2.5V",
     "\xC2\xB1"
     "2.5V",
     2.5, true},
    {"0-5V", "0-5V", 5.0, false},
    {"\xF1"
     "1.25V",
     "\xC2\xB1"
     "1.25V",
     1.25, true},
    {"0-2.5V", "0-2.5V", 2.5, false},
    {"\xF1"
     "0.625V",
     "\xC2\xB1"
     "0.625V",
     0.625, true},
    {"0-1.25V", "0-1.25V", 1.25, false},
    {"\xF1"
     "10V",
     "\xC2\xB1"
     "10V",
     10.0, true},
}};

// Volts per code step.
double lsbVolts(const InputRange& range);

// Why a file was rejected. Line 0 stands for the file as a whole (it cannot be opened or read).
struct Problem {
    std::string file;
    std::uint64_t line = 0;
    std::string reason;
};

// One row of a histogram log: one completed pass of the single-channel monitor.
struct Pass {
    std::uint64_t line = 0;  // where the row stands in its file
    unsigned channel = 0;
    int range = 0;    // index into inputRanges
    double mean = 0;  // codes
    double sd = 0;    // codes, population standard deviation: the RMS noise
    unsigned minCode = 0;
    unsigned maxCode = 0;
    std::vector<std::uint16_t> counts;  // entry i is the count of code minCode + i

    unsigned span() const { return maxCode - minCode; }
    unsigned countOf(unsigned code) const {
        return code < minCode || code > maxCode ? 0 : counts[code - minCode];
    }
};

// What a power cut took off the end of a log, in the words the report uses; empty for a whole log.
using CutTailNote = std::string;

struct HistLog {
    std::string file;
    CutTailNote cutTail;
    std::vector<Pass> passes;
};

struct ChannelSummary {
    double mean = 0;
    double sd = 0;  // population standard deviation over the scans
    unsigned min = 0;
    unsigned max = 0;
    // The means of the first and the last tenth of the scans; the drift is their difference.
    double firstTenthMean = 0;
    double lastTenthMean = 0;
    double drift() const { return lastTenthMean - firstTenthMean; }
};

// One point of a decimated series: the scans of one bucket on one channel.
struct SeriesPoint {
    std::uint16_t min;
    std::uint16_t max;
    float mean;
};

// Exact sums over a run of scans on one channel.
struct ScanSums {
    std::int64_t sum = 0;
    std::int64_t sumOfSquares = 0;
    std::uint16_t min = codeCount - 1;
    std::uint16_t max = 0;
};
using ScanBucket = std::array<ScanSums, channelCount>;

// The change of every channel from one scan to the next, kept for the steps at which several
// channels moved at once: where a range change may have happened.
inline constexpr unsigned smallestJump = 3;  // codes; a step under this is noise on any channel
struct ScanStep {
    std::uint64_t scan = 0;      // index of the scan after the step, from 0
    unsigned channelsMoved = 0;  // channels whose code changed by smallestJump or more
    std::array<std::int16_t, channelCount> change{};
};

struct ScanLog {
    std::string file;
    CutTailNote cutTail;
    std::uint64_t scans = 0;
    std::uint64_t driftScans = 0;  // scans in each tenth; 0 when there are too few scans for a drift
    std::array<ChannelSummary, channelCount> channels{};
    unsigned bitsEverSet = 0;         // OR of every code
    unsigned bitsAlwaysSet = 0;       // AND of every code
    std::uint64_t scansPerPoint = 1;  // the last point may cover fewer
    std::vector<std::array<SeriesPoint, channelCount>> series;

    // The scans in buckets of scansPerPoint each (the series above is made of them), with the
    // file offset and line of each bucket's first scan, so that any run of scans can be summed
    // exactly: whole buckets from here, the edges read again from the file (sumScans).
    std::vector<ScanBucket> buckets;
    std::vector<std::uint64_t> bucketOffsets;
    std::vector<std::uint64_t> bucketLines;

    // How often each channel's code changed by 0, 1, ... codes from one scan to the next; the
    // last entry counts every larger step.
    static constexpr std::size_t stepSizeCount = 64;
    std::array<std::array<std::uint64_t, stepSizeCount>, channelCount> stepSizes{};
    // The steps at which the most channels moved, at most maxLargeSteps of them, in no order.
    static constexpr std::size_t maxLargeSteps = 1024;
    std::vector<ScanStep> largeSteps;
};

using Log = std::variant<HistLog, ScanLog>;

// Reads one log of either kind, told by its header line. On failure, `problem` says where and why.
bool readLog(const std::string& path, Log& log, Problem& problem);

void addSums(ScanSums& total, const ScanSums& part);
void addCode(ScanSums& sums, std::uint16_t code);
// Mean, RMS noise, min and max of `scans` scans of one channel; no drift.
ChannelSummary summarise(const ScanSums& sums, std::uint64_t scans);

// The sums of scans first to end - 1 (counted from 0) of a 48-channel log that readLog read;
// reads the file again for the scans at the edges that fill only part of a bucket.
bool sumScans(const ScanLog& log, std::uint64_t first, std::uint64_t end,
              std::array<ScanSums, channelCount>& sums, Problem& problem);

// What the report has to say about a 48-channel log beyond its figures.
enum class Severity { fault, warning };
struct Finding {
    Severity severity;
    std::string text;
};
std::vector<Finding> findings(const ScanLog& log);

// ---- Missing codes and code density of the histogram passes ----

// A pass is a steady input when its codes spread like noise about one level: its span is under
// steadySpanLimit codes, or at least steadySpanPerSd times its RMS noise (1001 normal samples span
// about 6.5 SD; a sine spans 2.8 SD, a ramp 3.5 SD).
inline constexpr unsigned steadySpanLimit = 8;
inline constexpr double steadySpanPerSd = 4.5;
// An empty code is a missing code only where at least this many samples were expected: an empty
// code by chance then has a probability of e^-5, under 1%.
inline constexpr double leastExpectedCount = 5;

// The passes of one channel and range that are no steady input, added up over all logs given.
struct CodeDensity {
    unsigned channel = 0;
    int range = 0;
    unsigned passes = 0;
    std::array<std::uint64_t, codeCount> counts{};
    std::uint64_t samples = 0;
    unsigned minCode = 0;  // the observed span of the sum
    unsigned maxCode = 0;

    // The test needs a span of minimumSpan codes and samplesPerCode on average inside it.
    static constexpr unsigned minimumSpan = 64;
    static constexpr double samplesPerCode = 16;
    bool tested = false;
    unsigned morePassesNeeded = 0;  // when untested; 0 when more passes of this input cannot help

    // When tested: the codes minCode + 1 to maxCode - 1 (the end codes hold the clipped ends and
    // the peaks of the input), for a sine without the noise tails beyond its turning points; the
    // model and how well each one fitted (chi-square per degree of freedom: about 1 for a
    // converter with no fault), the expected count, DNL and INL per code. Both come from the
    // transition levels less a best straight line through them, whose slope is the LSB: a gain or
    // offset, and for a sine its amplitude and offset, are taken off with it.
    enum class Model { ramp, sine };
    Model model = Model::ramp;
    double rampFit = 0;
    double sineFit = 0;
    double sineAmplitude = 0;  // codes, from the sine's best straight line
    double sineOffset = 0;     // codes
    unsigned firstCode = 0;
    std::vector<double> expected;
    std::vector<double> dnl;  // LSB
    std::vector<double> inl;  // LSB, at each code's upper transition: it changes by the code's DNL
    // The |DNL| that a converter with no fault stays within at every code, 99 times in 100.
    double dnlBound = 0;
    // The same for the largest |INL|, from the spread of the passes' own transition levels.
    double inlBound = 0;
    std::vector<unsigned> missing;  // count 0 where the model expects leastExpectedCount or more
    unsigned lastCode() const { return firstCode + static_cast<unsigned>(dnl.size()) - 1; }
};

// How the empty codes of one pass were judged.
struct PassJudgement {
    bool steady = true;
    std::vector<std::pair<unsigned, unsigned>> empty;  // code ranges inside the span that never occurred
    unsigned emptyCount = 0;
    // Steady: judged on the normal distribution of the pass's mean and RMS noise. Moving: judged
    // on the code density of its channel and range when that was tested, otherwise not at all.
    std::size_t density = 0;  // index into PassAnalysis::densities, for a moving pass
    bool judged = true;
    std::vector<unsigned> missing;  // the empty codes that are significant
};

struct PassAnalysis {
    std::vector<std::vector<PassJudgement>> judgements;  // [log][pass]; empty for a 48-channel log
    std::vector<CodeDensity> densities;                  // in the order of their first pass
};
PassAnalysis analysePasses(const std::vector<Log>& logs);

// Samples that the normal distribution of `mean` and `sd` puts on `code`, out of `samples`.
double normalCount(double samples, double mean, double sd, double code);

// ---- Segments of a 48-channel log ----

// A step at which most steady channels changed level at once: a range key, most likely.
struct LevelChange {
    std::uint64_t scan = 0;  // the first scan after the change, from 0
    unsigned channels = 0;   // channels that changed level
};

struct Segment {
    std::uint64_t first = 0;  // scans first to end - 1, from 0
    std::uint64_t end = 0;
    std::uint64_t driftScans = 0;  // scans in each tenth of the segment, 0 when too few
    std::array<ChannelSummary, channelCount> channels{};
};

struct ScanAnalysis {
    std::vector<LevelChange> changes;  // in scan order
    std::vector<Segment> segments;     // empty without a change: the log's own figures hold
};
bool analyseScanLog(const ScanLog& log, ScanAnalysis& analysis, Problem& problem);

struct Analysis {
    PassAnalysis passes;
    std::vector<ScanAnalysis> scans;  // [log]; empty for a histogram log
};

// The code ranges inside a pass's observed span that never occurred, first and last code each.
std::vector<std::pair<unsigned, unsigned>> emptyCodes(const Pass& pass);

double noiseFreeBits(unsigned span);

// Text helpers shared by both outputs.
std::string formatVolts(double volts, bool withSign);
std::string formatCodeRanges(const std::vector<std::pair<unsigned, unsigned>>& ranges, std::size_t limit);
std::string formatCodes(const std::vector<unsigned>& codes, std::size_t limit);  // ascending codes
std::string densityName(const CodeDensity& density);                             // "CH05 " and the range text
// Why the code-density test did not run on these passes: one sentence, without a full stop.
std::string densityNotTestedText(const CodeDensity& density);
[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);

// Both return false when writing failed (errno tells why).
bool writeTextReport(std::FILE* out, const std::vector<Log>& logs, const Analysis& analysis);
bool writeHtmlReport(std::FILE* out, const std::vector<Log>& logs, const Analysis& analysis);

}  // namespace report
