// quelnix-report: the card's verdict: every check the logs allow, each one judged within, at
// fault, or not judged and why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analyse/analysis.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"

namespace report {

// pass: something was judged, nothing is at fault, and everything a pass needs was judged (each
// requirement of the limits file, or without requirements each limit it gives); fault: at least
// one fault; notJudged: otherwise.
enum class Outcome { pass, fault, notJudged };
const char* outcomeName(Outcome outcome);  // "pass", "fault", "not judged"

inline constexpr std::size_t noLog = static_cast<std::size_t>(-1);

// Where a verdict line's figure stands in the report, as data: a writer turns it into its own kind
// of reference (the HTML page into an id).
struct Place {
    enum class Kind {
        log,      // a log as a whole
        pass,     // one pass of a histogram log
        density,  // one code-density test, of the passes added up on one channel and range
        checks,   // the checks of a 48-channel log as a whole
        channel,  // one channel in one stretch of a 48-channel log
        limits,   // the limits file: a limit that nothing in the logs could be judged against
        plan,     // a bench run's record: a step of its plan that was not run whole
    };
    Kind kind = Kind::log;
    std::size_t index = 0;    // the pass in its log, or the code density in Analysis::passes.densities
    std::size_t stretch = 0;  // with channel: the stretch of scans (stretchesOf)
    std::size_t channel = 0;  // with channel
};

// One line of the verdict: a check judged (within or at fault), or one that could not be judged.
struct VerdictLine {
    std::string check;             // what was checked, in a few words: "missing codes", "DNL", "noise limit"
    std::size_t log = noLog;       // the log it belongs to; noLog for a code density or a limit
    std::string where;             // log, line or scans, channel, range, code, as far as they apply
    std::string what;              // what is wrong with its figure and bound, or why it is not judged
    Place place;                   // where the report shows it
    std::optional<double> figure;  // the figure and the bound or limit it broke, in `unit`
    std::optional<double> bound;
    std::string unit;                             // "codes", "LSB", "V"
    std::optional<unsigned> code = std::nullopt;  // the code a DNL or INL line names

    std::string text() const { return where.empty() ? what : where + ": " + what; }
};

struct Verdict {
    Outcome outcome = Outcome::notJudged;
    std::vector<VerdictLine> faults;
    std::vector<VerdictLine> notJudged;
    std::vector<VerdictLine> passed;   // the checks judged within, for a record of every check
    std::vector<VerdictLine> changes;  // figures changed since the card's last test (history_comparison)
    std::size_t judged = 0;            // checks judged, the faults among them
    std::string coverage;              // what the verdict rests on: passes, channels and ranges, scans
    // The chance, by design, that the report of a good card says fault: the share of each test
    // follows from it (reportFalseFaultRate).
    double falseFaultRateDesign = 0;
};

// Judges the logs on the checks the report makes, and on `limits` when they hold a file.
Verdict judge(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits);

// The stretches of scans with figures of their own: the whole log, or each segment between range
// changes.
struct Stretch {
    std::uint64_t first, end, driftScans;
    const std::array<ChannelSummary, channelCount>* channels;
};
std::vector<Stretch> stretchesOf(const ScanLog& log, const ScanAnalysis& analysis);

}  // namespace report
