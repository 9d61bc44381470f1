// quelnix-report: the card's verdict: every check the logs allow, each one judged within, at
// fault, or not judged and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyse/analysis.hpp"
#include "model/check_kind.hpp"
#include "model/limits.hpp"
#include "model/model.hpp"
#include "model/run_record.hpp"

namespace report {

// The report's verdict, decided once from its checks by decideOutcome: fault if any check is at
// fault; otherwise not judged if any required check could not be judged, or if nothing was judged
// within; otherwise pass.
enum class Outcome { pass, fault, notJudged };
const char* outcomeName(Outcome outcome);  // "pass", "fault", "not judged"

// One check's own outcome.
enum class CheckResult { within, fault, notJudged };
const char* checkResultName(CheckResult outcome);  // "within", "fault", "not judged"

inline constexpr std::size_t noLog = static_cast<std::size_t>(-1);

// Where a check's figure stands in the report, as data: a writer turns it into its own kind of
// reference (the HTML page into an id).
struct Place {
    enum class Kind {
        log,      // a log as a whole
        pass,     // one pass of a histogram log
        density,  // one code-density test, of the passes added up on one channel and range
        checks,   // the checks of a 48-channel log as a whole
        channel,  // one channel in one stretch of a 48-channel log
        limits,   // the limits file: a limit or a requirement, as a whole
        plan,     // a bench run's record: a step of its plan that was not run whole
        history,  // the card's previous test in the database
    };
    Kind kind = Kind::log;
    std::size_t index = 0;    // the pass in its log, the code density in Analysis::passes.densities, the run
    std::size_t stretch = 0;  // with channel: the stretch of scans (stretchesOf)
    std::size_t channel = 0;  // with channel
};

// One check the report made: judged within, at fault, or not judged and why. `required` says
// whether a check left not judged holds the verdict back from a pass (the rule is the manual
// page's: a jig's requirements and plan say what a pass needs; without them every check does).
struct Check {
    CheckKind kind;                // what was checked
    std::size_t log = noLog;       // the log it belongs to; noLog for a code density or a limit
    std::string where;             // log, line or scans, channel, range, code, as far as they apply
    std::string what;              // what is wrong with its figure and bound, or why it is not judged
    Place place;                   // where the report shows it
    std::optional<double> figure;  // the figure and the bound or limit it broke, in `unit`
    std::optional<double> bound;
    std::string unit;                             // "codes", "LSB", "V"
    std::optional<unsigned> code = std::nullopt;  // the code a DNL or INL check names
    CheckResult outcome = CheckResult::notJudged;
    bool required = true;
    std::optional<double> level = std::nullopt;  // a level's check: the level its bound is about
    // The steps of the plan (from 0) that it judges as a whole: their counts, their coverage.
    std::vector<std::size_t> planSteps = {};

    std::string text() const { return where.empty() ? what : where + ": " + what; }
};

// How the outputs label a check not judged: "not judged:", or "not judged (not required):" for one
// that does not hold back a pass.
inline const char* notJudgedLabel(const Check& check) {
    return check.required ? "not judged:" : "not judged (not required):";
}

// The verdict's outcome from its checks: the one place it is decided.
Outcome decideOutcome(const std::vector<Check>& checks);

// A row of a step's limits table: a check with a figure and a bound, and the bound as the range a
// good figure lies in (either end may be open).
struct LimitRow {
    std::size_t check;   // into Verdict::checks
    std::string figure;  // the check and, within the step, its item: "noise limit, CH05", "span limit, pass 3"
    std::optional<double> low, high;
};

// One step of a bench run's plan, as the report judges it: a view of the verdict's checks, those
// that came from the rows the step wrote or that judge the step as a whole, with their outcome by
// the verdict's own rule. A step the run never reached (aborted, cut short, stopped at the first
// fault) is skipped, whatever its checks say.
struct StepResult {
    std::size_t run = 0;  // into VerdictInputs::runs
    unsigned number = 0;  // from 1, as the record counts them
    bool scan = false;
    int channel = -1;   // the monitor's steps only
    std::string range;  // the range text, UTF-8
    std::uint64_t planned = 0, done = 0;
    bool skipped = false;
    Outcome outcome = Outcome::notJudged;  // decideOutcome of its checks
    std::vector<std::size_t> checks = {};  // into Verdict::checks, in its order
    std::vector<LimitRow> limits = {};     // those of `checks` with a figure and a bound
};
// "pass", "fault", "not judged", or "skipped".
const char* stepOutcomeName(const StepResult& step);

struct Verdict {
    Outcome outcome = Outcome::notJudged;  // decideOutcome(checks), set once every check is in
    std::vector<Check> checks;             // every check, causes first, in the order the text lists them
    std::vector<StepResult> steps;         // with a limits file's [plan] and a run record's steps: each step
    std::vector<Check> changes;            // findings: figures changed since the card's last test
    std::string coverage;                  // what the verdict rests on: passes, channels and ranges, scans
    // The chance, by design, that the report of a good card says fault: the share of each test
    // follows from it (Analysis::falseFaultRate: reportFalseFaultRate, or --false-fault-rate).
    double falseFaultRateDesign = 0;

    std::vector<Check> withOutcome(CheckResult outcome) const;
    std::vector<Check> faults() const { return withOutcome(CheckResult::fault); }
    std::vector<Check> notJudged() const { return withOutcome(CheckResult::notJudged); }
    std::vector<Check> passed() const { return withOutcome(CheckResult::within); }
    std::size_t judged() const;  // within or at fault
};

struct HistoryComparison;

// Everything the verdict is judged on: the logs and their analyses, the limits, the bench's run
// records of the logs (and, for each, the logs it names that were not given), and the comparison
// with the card's previous test when its record is kept.
struct VerdictInputs {
    const std::vector<Log>& logs;
    const Analysis& analysis;
    const Limits& limits;
    const std::vector<RunRecord>& runs;
    const std::vector<std::vector<std::string>>& missingLogs;
    const HistoryComparison* history = nullptr;
};

// Every check the inputs allow, then the outcome, once.
Verdict judge(const VerdictInputs& inputs);
// The steps of the run records, each with the checks that belong to it and its outcome.
std::vector<StepResult> stepResults(const VerdictInputs& inputs, const std::vector<Check>& checks);
// The same for logs alone, without run records or history.
Verdict judge(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits);

// The stretches of scans with figures of their own: the whole log, or each segment between range
// changes.
struct Stretch {
    std::uint64_t first, end, driftScans;
    const std::array<ChannelSummary, channelCount>* channels;
};
std::vector<Stretch> stretchesOf(const ScanLog& log, const ScanAnalysis& analysis);

}  // namespace report
