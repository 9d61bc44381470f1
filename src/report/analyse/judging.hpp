// quelnix-report: what the verdict's checkers share while they judge: the inputs, the checks made so
// far and the figures waiting for the number of tests. Each checker (passes, scans, code density,
// requirements, the plan's coverage, history) adds checks here; none of them decides the outcome.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "analyse/verdict.hpp"
#include "analyse/verdict_measured.hpp"

namespace report {

inline constexpr std::size_t noGroup = static_cast<std::size_t>(-1);

// The faults that follow from one cause (a range change, a channel over range), shown as one check
// under it instead of one per channel.
struct CauseGroup {
    Check line;                        // its `what` opens with the cause; the members follow
    std::vector<std::string> members;  // "CH05 +12.00"
};

// A channel that never changed in a scan log, judged once the share of each test is known.
struct Unchanged {
    Check line;        // a fault's words; `what` gets the reason
    double noise = 0;  // of the quietest other channel
    std::uint64_t scans = 0;
};

// A figure to judge against its limit once every test of the report is known.
struct Deferred {
    Measured measured;
    std::string where, item;      // the place its undecided check shares, and its own name there
    std::size_t group = noGroup;  // the cause its fault goes under, as `member`
    std::string member;
    double more = 0;
};

// A steady pass's span against its limit, judged once the share of each test is known.
struct DeferredSpan {
    Check check;  // everything but `what`
    const Pass* pass;
    std::string key;  // the limit's key in the limits file
};

// Whether a check that could not be judged holds back a pass.
enum class Need {
    always,       // a requirement, a plan's step, a limit the data was there for, the card's integrity
    withoutPlan,  // only where the limits file says neither what a pass needs nor its plan
    never,        // a note beside the checks: nothing a pass needs
};

struct Judging {
    explicit Judging(const VerdictInputs& inputs)
        : in(inputs),
          limits(inputs.limits),
          limited(!inputs.limits.file.empty()),
          everyCheckRequired(!limited || (!inputs.limits.required.any() && inputs.limits.plan.empty())) {}

    const VerdictInputs& in;
    const Limits& limits;
    const bool limited;             // a limits file was given
    const bool everyCheckRequired;  // no limits file, or one without requirements and plan

    std::vector<Check> checks;
    std::size_t tests = 0;  // judged at once: tests that could have said fault
    std::vector<Deferred> measured;
    std::vector<Unchanged> unchanged;
    std::vector<DeferredSpan> spans;
    std::vector<CauseGroup> groups;
    std::vector<std::size_t> movingUnderSteadyLimits;  // densities
    std::vector<int> steadyRanges, densityRanges;
    std::vector<std::pair<unsigned, int>> levelsJudged;      // channel and range; -1 for its level on any range
    std::vector<std::pair<unsigned, int>> codeLevelsJudged;  // the same for levels in codes on a range
    bool scanLogsRead = false;                               // a 48-channel log with a scan
    bool scanLimitsJudged = false;                           // and a card that answers in it

    // A test judged: a fault when `atFault`; it counts in the share of the false-fault rate.
    void judged(bool atFault, Check check) {
        ++tests;
        add(std::move(check), atFault ? CheckResult::fault : CheckResult::within);
    }
    // A check judged within that could not have said fault by chance (the card answers, a channel
    // that moved): kept in the list, outside the tests' count.
    void passed(Check check) { add(std::move(check), CheckResult::within); }
    void fault(Check check) { add(std::move(check), CheckResult::fault); }
    void notJudged(Check check, Need need) {
        check.required = need == Need::always || (need == Need::withoutPlan && everyCheckRequired);
        add(std::move(check), CheckResult::notJudged);
    }
    void add(Check check, CheckResult outcome) {
        check.outcome = outcome;
        if (outcome != CheckResult::notJudged) check.required = true;
        checks.push_back(std::move(check));
    }
    // Undecided figures of one check in one place (`where`, the channel or pass as `item`) make one
    // check together; a fault of it goes under `group` as `member` when the group's cause explains it.
    // A figure with a tolerance about a level makes a check of that level.
    void measure(Measured figure, std::string where, std::string item, std::size_t group = noGroup,
                 std::string member = {}) {
        if (figure.target) figure.line.level = figure.target;
        measured.push_back({std::move(figure), std::move(where), std::move(item), group, std::move(member)});
    }
};

// A check of a level: its figure within `bound` of `level`.
inline Check levelCheck(Check check, double level) {
    check.level = level;
    return check;
}

// The checkers, each in a file of its own, in the order the verdict calls them.
void judgeHistLog(Judging& judging, std::size_t l, const HistLog& log);
void judgeScanLog(Judging& judging, std::size_t l, const ScanLog& log);
void judgeDensity(Judging& judging, std::size_t d);
void judgeRequirements(Judging& judging);
void judgeUnusedLimits(Judging& judging);
void judgeCoverage(Judging& judging);
void judgeHistory(Judging& judging);

// Shared words.
std::string channelList(const std::vector<unsigned>& channels);
std::string plural(std::uint64_t count, const char* one, const char* many);
std::string rangeKey(int range, const char* key);
const char* rangeText(int range);
// "2, 5, 9" and, past `shown`, "and N more".
std::string joinedList(const std::vector<std::string>& items, std::size_t shown);

// The range of each stretch of the scan log (stretchesOf), where a run record names it; -1 where not.
std::vector<int> stretchRanges(const Judging& judging, const ScanLog& log);

}  // namespace report
