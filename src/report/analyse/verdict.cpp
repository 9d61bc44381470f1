// The card's verdict. Each checker adds its checks (judged within, at fault, or not judged and
// why), and once every check is in, decideOutcome says pass, fault or not judged: nothing sets the
// outcome anywhere else. A figure from a few scans is judged with its uncertainty, and the report's
// false-fault rate is shared among all the tests it makes, so that a short run of a good card gives
// "not judged", never "fault".
#include "analyse/verdict.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analyse/analysis_texts.hpp"
#include "analyse/decision.hpp"
#include "analyse/history_comparison.hpp"
#include "analyse/judging.hpp"
#include "analyse/pass_judgement.hpp"
#include "analyse/scan_findings.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"
#include "read/limits_file.hpp"
#include "read/run_record_file.hpp"

namespace report {

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::pass: return "pass";
        case Outcome::fault: return "fault";
        case Outcome::notJudged: break;
    }
    return "not judged";
}

const char* checkResultName(CheckResult outcome) {
    switch (outcome) {
        case CheckResult::within: return "within";
        case CheckResult::fault: return "fault";
        case CheckResult::notJudged: break;
    }
    return "not judged";
}

Outcome decideOutcome(const std::vector<Check>& checks) {
    bool anyWithin = false, requiredOpen = false;
    for (const Check& check : checks) {
        if (check.outcome == CheckResult::fault) return Outcome::fault;
        anyWithin = anyWithin || check.outcome == CheckResult::within;
        requiredOpen = requiredOpen || (check.outcome == CheckResult::notJudged && check.required);
    }
    return anyWithin && !requiredOpen ? Outcome::pass : Outcome::notJudged;
}

std::vector<Check> Verdict::withOutcome(CheckResult wanted) const {
    std::vector<Check> chosen;
    for (const Check& check : checks)
        if (check.outcome == wanted) chosen.push_back(check);
    return chosen;
}

std::size_t Verdict::judged() const {
    return static_cast<std::size_t>(std::count_if(
        checks.begin(), checks.end(), [](const Check& check) { return check.outcome != CheckResult::notJudged; }));
}

std::vector<Stretch> stretchesOf(const ScanLog& log, const ScanAnalysis& analysis) {
    if (analysis.segments.empty()) return {{0, log.scans, log.driftScans, &log.channels}};
    std::vector<Stretch> stretches;
    for (const Segment& segment : analysis.segments)
        stretches.push_back({segment.first, segment.end, segment.driftScans, &segment.channels});
    return stretches;
}

std::string channelList(const std::vector<unsigned>& channels) {
    std::string text;
    for (unsigned channel : channels) text += format("%sCH%02u", text.empty() ? "" : ", ", channel);
    return text;
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return format("%llu %s", static_cast<unsigned long long>(count), count == 1 ? one : many);
}

std::string rangeKey(int range, const char* key) {
    return format("ranges.\"%s\".%s", inputRanges[static_cast<std::size_t>(range)].displayText, key);
}

const char* rangeText(int range) { return inputRanges[static_cast<std::size_t>(range)].displayText; }

std::string joinedList(const std::vector<std::string>& items, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < shown; ++i) text += (i ? ", " : "") + items[i];
    if (items.size() > shown) text += format(" and %zu more", items.size() - shown);
    return text;
}

std::vector<int> stretchRanges(const Judging& judging, const ScanLog& log) {
    const std::size_t stretches = std::max<std::size_t>(1, log.analysis.segments.size());
    std::vector<int> ranges(stretches, -1);
    if (!log.analysis.changes.empty() && log.analysis.changes.front().recorded()) {
        ranges[0] = rangeByName(log.analysis.changes.front().fromRange);
        for (std::size_t s = 1; s < stretches && s - 1 < log.analysis.changes.size(); ++s)
            ranges[s] = rangeByName(log.analysis.changes[s - 1].toRange);
        return ranges;
    }
    // One stretch: its range is the run record's, when a record names this log.
    if (!log.analysis.changes.empty()) return ranges;
    for (const RunRecord& run : judging.in.runs) {
        if (run.scanLog.empty() || run.stretches.empty()) continue;
        std::error_code failed;
        if (std::filesystem::equivalent(log.file, runRecordLogPath(run, run.scanLog), failed))
            ranges[0] = rangeByName(run.stretches.front().range);
    }
    return ranges;
}

namespace {

// One line for the undecided figures of one check in one place: which, and how much more data
// would decide them all.
void undecidedLine(Judging& j, const std::vector<std::size_t>& group) {
    Deferred& first = j.measured[group.front()];
    if (group.size() == 1) {
        j.notJudged(std::move(first.measured.line), Need::always);
        return;
    }
    std::string items;
    double more = 0;
    for (std::size_t m : group) {
        items += (items.empty() ? "" : ", ") + j.measured[m].item;
        more = j.measured[m].more <= 0 || more < 0 ? -1 : std::max(more, j.measured[m].more);
    }
    Check line = std::move(first.measured.line);
    line.where = first.where;
    line.figure.reset();
    line.bound.reset();
    if (line.place.kind == Place::Kind::channel) line.place = Place{Place::Kind::checks};
    line.what = format("the %ss of %s (%zu): each figure lies within its uncertainty of its limit; ",
                       checkKindText(line.kind), items.c_str(), group.size()) +
                moreToDecideText(first.measured, more < 0 ? 0 : more, "them all");
    j.notJudged(std::move(line), Need::always);
}

// A span of 1001 samples is itself random: beyond its limit only past what the pass's noise reaches
// at a test's share of the false-fault rate, within it only short of what it falls short of.
void spanDecided(Judging& j, DeferredSpan& span, double rate) {
    const double limit = *span.check.bound;
    const SpanDecision decision = judgeSpanLimit(*span.pass, limit, rate);
    const unsigned codes = span.pass->span();
    Check& check = span.check;
    switch (decision.outcome) {
        case Conformity::beyond:
            check.what = format(
                "peak-to-peak span %u codes, above the limit %g codes (limit %s), beyond the %.1f codes "
                "that the pass's noise reaches at most",
                codes, limit, span.key.c_str(), decision.medianSpan + decision.upper);
            j.fault(std::move(check));
            return;
        case Conformity::within:
            check.what = format("peak-to-peak span %u codes, within the limit %g codes (limit %s)", codes, limit,
                                span.key.c_str());
            j.passed(std::move(check));
            return;
        case Conformity::undecided: break;
    }
    check.what = format(
        "peak-to-peak span %u codes against the limit %g codes (limit %s): the span of 1001 samples "
        "of this noise lies anywhere from %.1f to %.1f codes, so one pass cannot tell (a jig's "
        "noise limit judges the same noise with its uncertainty)",
        codes, limit, span.key.c_str(), decision.medianSpan - decision.lower, decision.medianSpan + decision.upper);
    j.notJudged(std::move(check), Need::always);
}

void unchangedDecided(Judging& j, Unchanged& unchanged, double rate) {
    const double chance = chanceOfOneCode(unchanged.noise, unchanged.scans);
    const std::string because =
        format(" (the quietest other channel, %.2f codes rms, would read one code over them by a chance of %.2g",
               unchanged.noise, chance);
    if (chance < rate) {
        // It converts to one code without noise: named for what it is, whatever its code.
        unchanged.line.what = "dead channel: " + unchanged.line.what + because + ")";
        j.fault(std::move(unchanged.line));
        return;
    }
    const double each = chanceOfOneCode(unchanged.noise, 1);
    const double needed = each < 1 ? std::ceil(std::log(rate) / std::log(each)) : HUGE_VAL;
    unchanged.line.what += because + (needed <= 1e6 ? format("; about %.0f scans would decide it)", needed)
                                                    : std::string("; so quiet an input can read one code over "
                                                                  "a million scans)"));
    j.notJudged(std::move(unchanged.line), Need::always);
}

// Every figure with an uncertainty, and every channel that never changed, now that the number
// of tests is known. Half of the report's false-fault rate is the code-density tests' (the
// analysis shares it among them); the other half is shared among the verdict's tests here.
void decideDeferred(Judging& j) {
    const std::size_t tests = j.tests + j.measured.size() + j.unchanged.size() + j.spans.size();
    const double rate = rateOfEach(rateOfEach(j.in.analysis.falseFaultRate, 2), tests);
    const double z = oneSidedZ(rate);
    std::vector<std::vector<std::size_t>> undecided;  // by check and place, in the order first met
    for (std::size_t m = 0; m < j.measured.size(); ++m) {
        Deferred& deferred = j.measured[m];
        MeasuredDecision decision = decide(deferred.measured, z);
        deferred.measured.line.what = std::move(decision.what);
        deferred.more = decision.more;
        if (decision.conformity == Conformity::undecided) {
            const auto same = std::find_if(undecided.begin(), undecided.end(), [&](const auto& group) {
                const Deferred& first = j.measured[group.front()];
                return first.measured.line.kind == deferred.measured.line.kind && first.where == deferred.where;
            });
            (same == undecided.end() ? undecided.emplace_back() : *same).push_back(m);
            continue;
        }
        if (decision.conformity == Conformity::within) {
            j.passed(std::move(deferred.measured.line));
            continue;
        }
        if (deferred.group != noGroup)
            j.groups[deferred.group].members.push_back(std::move(deferred.member));
        else
            j.fault(std::move(deferred.measured.line));
    }
    for (const std::vector<std::size_t>& group : undecided) undecidedLine(j, group);
    for (Unchanged& unchanged : j.unchanged) unchangedDecided(j, unchanged, rate);
    for (DeferredSpan& span : j.spans) spanDecided(j, span, rate);
}

// A cause above the checks it explains: its group of faults first, then a channel over range, then
// the rest, each kind in the order met.
void putCausesFirst(Judging& j) {
    std::vector<Check> ordered;
    // An offset or gain common to the channels before any other cause but the two below.
    std::stable_partition(j.groups.begin(), j.groups.end(), [](const CauseGroup& group) {
        return group.line.kind == CheckKind::offset || group.line.kind == CheckKind::gain;
    });
    for (CauseGroup& group : j.groups) {
        if (group.members.empty()) continue;
        std::string members;
        for (const std::string& member : group.members) members += (members.empty() ? "" : ", ") + member;
        group.line.what +=
            format(": %zu channel%s: ", group.members.size(), group.members.size() == 1 ? "" : "s") + members;
        ++j.tests;
        j.fault(std::move(group.line));
        ordered.push_back(std::move(j.checks.back()));
        j.checks.pop_back();
    }
    ordered.insert(ordered.end(), std::make_move_iterator(j.checks.begin()), std::make_move_iterator(j.checks.end()));
    // A card that does not answer before every other fault, then a data bit that never toggles:
    // a stuck bit moves every level it touches by its value, which reads as an offset too. Among
    // the checks not judged, what explains the rest comes first: a plan cut short, then channels
    // over range, then the other required checks, then those a pass does not need.
    const auto rank = [](const Check& check) {
        if (check.outcome == CheckResult::fault && check.kind == CheckKind::cardAbsent) return -2;
        if (check.outcome == CheckResult::fault && check.kind == CheckKind::stuckBit) return -1;
        if (check.outcome != CheckResult::notJudged) return 0;
        if (check.kind == CheckKind::planCoverage) return 1;
        if (check.kind == CheckKind::overRange) return 2;
        return check.required ? 3 : 4;
    };
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Check& a, const Check& b) { return rank(a) < rank(b); });
    j.checks = std::move(ordered);
}

// What the verdict rests on, in one line: so that nobody takes one pass for a card test.
std::string coverageText(const Judging& j) {
    std::vector<std::pair<unsigned, int>> channelRanges;
    std::uint64_t steady = 0, moving = 0, scans = 0, scanLogs = 0;
    for (std::size_t l = 0; l < j.in.logs.size(); ++l) {
        if (const auto* scan = std::get_if<ScanLog>(&j.in.logs[l])) {
            ++scanLogs;
            scans += scan->scans;
            continue;
        }
        const HistLog& hist = std::get<HistLog>(j.in.logs[l]);
        for (std::size_t p = 0; p < hist.passes.size(); ++p) {
            ++(j.in.analysis.passes.judgements[l][p].steady ? steady : moving);
            const std::pair<unsigned, int> key{hist.passes[p].channel, hist.passes[p].range};
            if (std::find(channelRanges.begin(), channelRanges.end(), key) == channelRanges.end())
                channelRanges.push_back(key);
        }
    }
    std::string where;
    for (std::size_t i = 0; i < channelRanges.size() && i < 6; ++i)
        where += format("%sCH%02u %s", i ? ", " : "", channelRanges[i].first, rangeText(channelRanges[i].second));
    if (channelRanges.size() > 6) where += ", ...";
    std::string text = "covers: " + plural(steady + moving, "pass", "passes") +
                       format(" (%llu steady, %llu moving)", static_cast<unsigned long long>(steady),
                              static_cast<unsigned long long>(moving));
    if (!channelRanges.empty())
        text += " of " + plural(channelRanges.size(), "channel and range", "channels and ranges") + " (" + where + ")";
    text += "; " + plural(scans, "scan", "scans") + " of 48 channels in " + plural(scanLogs, "log", "logs");
    return text;
}

}  // namespace

Verdict judge(const VerdictInputs& inputs) {
    Judging j(inputs);
    for (std::size_t l = 0; l < inputs.logs.size(); ++l) {
        if (const auto* hist = std::get_if<HistLog>(&inputs.logs[l]))
            judgeHistLog(j, l, *hist);
        else
            judgeScanLog(j, l, std::get<ScanLog>(inputs.logs[l]));
    }
    for (std::size_t d = 0; d < inputs.analysis.passes.densities.size(); ++d) judgeDensity(j, d);
    if (j.limited) {
        judgeRequirements(j);
        judgeUnusedLimits(j);
    }
    judgeCoverage(j);
    decideDeferred(j);
    judgeHistory(j);
    putCausesFirst(j);
    Verdict verdict;
    verdict.coverage = coverageText(j);
    verdict.falseFaultRateDesign = inputs.analysis.falseFaultRate;
    verdict.checks = std::move(j.checks);
    if (inputs.history) verdict.changes = inputs.history->changes;
    verdict.outcome = decideOutcome(verdict.checks);
    verdict.steps = stepResults(inputs, verdict.checks);
    return verdict;
}

Verdict judge(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits) {
    const std::vector<RunRecord> runs;
    const std::vector<std::vector<std::string>> missingLogs;
    return judge(VerdictInputs{logs, analysis, limits, runs, missingLogs});
}

}  // namespace report
