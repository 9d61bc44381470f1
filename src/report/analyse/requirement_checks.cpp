// quelnix-report: what a pass needs: each requirement of the limits file and each step of its
// plan, met or listed as not judged; and each limit that nothing in the logs could be judged against.
#include <algorithm>
#include <array>

#include "analyse/analysis_texts.hpp"
#include "analyse/judging.hpp"
#include "model/text.hpp"

namespace report {
namespace {

// Counts the passes of one channel and range over all histogram logs, split into steady and moving
// by the judgements already made, then lists what falls short. The judgements must therefore be
// complete before this runs.
void passRequirement(Judging& j, const PassRequirement& required) {
    std::uint64_t steady = 0, moving = 0;
    // The logs and passes go by index because judgements[l][p] is laid out in the same order as
    // the logs and their passes. A log that is not a histogram log leaves `log` null, and the
    // inner loop's condition then skips it.
    for (std::size_t l = 0; l < j.in.logs.size(); ++l) {
        const auto* log = std::get_if<HistLog>(&j.in.logs[l]);
        for (std::size_t p = 0; log && p < log->passes.size(); ++p)
            if (log->passes[p].channel == required.channel && log->passes[p].range == required.range)
                ++(j.in.analysis.passes.judgements[l][p].steady ? steady : moving);
    }
    const std::string where = format("CH%02u %s", required.channel, rangeText(required.range));
    const std::string key =
        format(" (limit requirements.channels.%u.\"%s\")", required.channel, rangeText(required.range));
    // Lists a shortfall and stays silent when the need is met. A need of 0 is met by any count, so
    // a requirement for steady passes alone adds no line about moving ones. With 1 steady pass
    // where 3 are needed, the text reads "1 steady pass of the 3 required".
    const auto shortOf = [&](std::uint64_t have, std::uint64_t need, const char* kind) {
        if (have >= need) return;
        j.notJudged({CheckKind::requiredPasses, noLog, where,
                     format("%llu %s pass%s of the %llu required", static_cast<unsigned long long>(have), kind,
                            have == 1 ? "" : "es", static_cast<unsigned long long>(need)) +
                         key,
                     Place{Place::Kind::limits}, static_cast<double>(have), static_cast<double>(need), "passes"},
                    Need::always);
    };
    shortOf(steady, required.steadyPasses, "steady");
    shortOf(moving, required.movingPasses, "moving");
    // The density is looked at only once the moving passes are enough: a shortage has its own line
    // from shortOf, and a second line would restate it. The test for 0 matters where no moving
    // passes are required, since 0 < 0 does not return.
    if (!required.codeDensity || moving < required.movingPasses || moving == 0) return;
    for (const CodeDensity& density : j.in.analysis.passes.densities)
        if (density.channel == required.channel && density.range == required.range && !density.tested)
            j.notJudged({CheckKind::requiredCodeDensity,
                         noLog,
                         where,
                         "the code-density test is required, and " + densityNotTestedText(density) + key,
                         Place{Place::Kind::limits},
                         {},
                         {},
                         ""},
                        Need::always);
}

// The steps of the limits file's own plan are requirements too: each monitor step's passes of its
// channel on its range, steady or moving, and the scans of every scan step together.
void planSteps(Judging& j) {
    // Scan steps are only summed in this loop and compared further down, because the scans of a
    // log are not tied to one step. Monitor steps are settled here one at a time.
    std::uint64_t scansPlanned = 0;
    for (std::size_t s = 0; s < j.limits.plan.size(); ++s) {
        const PlanStep& step = j.limits.plan[s];
        if (step.scan) {
            scansPlanned += step.count;
            continue;
        }
        // Steady and moving passes count alike here: the plan names a channel and a range, not the
        // kind of input.
        std::uint64_t have = 0;
        for (const Log& log : j.in.logs)
            if (const auto* hist = std::get_if<HistLog>(&log))
                have += static_cast<std::uint64_t>(std::count_if(
                    hist->passes.begin(), hist->passes.end(),
                    [&](const Pass& pass) { return pass.channel == step.channel && pass.range == step.range; }));
        if (have >= step.count) continue;
        Check check{CheckKind::plannedPasses,
                    noLog,
                    format("CH%02u %s", step.channel, rangeText(step.range)),
                    format("%s of the %llu the plan takes (limit plan.monitor)", plural(have, "pass", "passes").c_str(),
                           static_cast<unsigned long long>(step.count)),
                    Place{Place::Kind::limits},
                    static_cast<double>(have),
                    static_cast<double>(step.count),
                    "passes"};
        // The index of the step in the plan goes with the check, so that the line can be traced
        // back to the step that is short.
        check.planSteps = {s};
        j.notJudged(std::move(check), Need::always);
    }
    // Without a planned scan the needs below would all be 0, so the logs' stretches need not be
    // gone through.
    if (scansPlanned == 0) return;
    // The scans at each range, where a run record names the stretches' ranges; otherwise all together.
    std::array<std::uint64_t, inputRanges.size()> scansAt{};
    // `scans` is the total over all stretches, and scansOfNoRange the part of it that cannot be
    // put under any range. Together they decide below whether the comparison can be made range by
    // range.
    std::uint64_t scans = 0, scansOfNoRange = 0;
    for (const Log& log : j.in.logs) {
        const auto* scan = std::get_if<ScanLog>(&log);
        if (!scan) continue;
        // The two vectors run in parallel: ranges[s] is the range of stretches[s], as an index
        // into inputRanges, or negative where no range is known. The sign must be tested before
        // the cast to an index.
        const std::vector<Stretch> stretches = stretchesOf(*scan, scan->analysis);
        const std::vector<int> ranges = stretchRanges(j, *scan);
        for (std::size_t s = 0; s < stretches.size(); ++s) {
            // `end` is one past the last scan, so the difference is the count: first 0 and end 100
            // are 100 scans.
            const std::uint64_t count = stretches[s].end - stretches[s].first;
            scans += count;
            (ranges[s] >= 0 ? scansAt[static_cast<std::size_t>(ranges[s])] : scansOfNoRange) += count;
        }
    }
    // The scan steps a count of scans at `range` (-1: at any) is short for.
    const auto scanSteps = [&](int range) {
        // Gives indices into the plan, as the monitor steps' checks do, since several scan steps
        // may share one shortfall.
        std::vector<std::size_t> steps;
        for (std::size_t s = 0; s < j.limits.plan.size(); ++s)
            if (j.limits.plan[s].scan && (range < 0 || j.limits.plan[s].range == range)) steps.push_back(s);
        return steps;
    };
    // `at` is added to the text after the count, and `range` picks the steps the shortfall is laid
    // to; -1 lays it to every scan step of the plan.
    const auto shortOf = [&](std::uint64_t have, std::uint64_t need, const std::string& where, const char* at,
                             int range) {
        if (have >= need) return;
        Check check{CheckKind::plannedScans,
                    noLog,
                    where,
                    format("%s%s of the %llu the plan takes (limit plan.scan)", plural(have, "scan", "scans").c_str(),
                           at, static_cast<unsigned long long>(need)),
                    Place{Place::Kind::limits},
                    static_cast<double>(have),
                    static_cast<double>(need),
                    "scans"};
        check.planSteps = scanSteps(range);
        j.notJudged(std::move(check), Need::always);
    };
    // One stretch without a range makes the counts by range incomplete, and they could show a
    // shortage that is not there. With 600 scans at one range, 400 of no known range and 1000
    // planned, the total of 1000 meets the plan. With no scans at all, one line for the whole plan
    // replaces one for each range.
    if (scansOfNoRange > 0 || scans == 0) {
        shortOf(scans, scansPlanned, "plan", "", -1);
        return;
    }
    for (std::size_t range = 0; range < inputRanges.size(); ++range) {
        // Steps at the same range are added up before comparing, so steps of 300 and 200 scans are
        // met by 500 at that range, however the logs divide them. A surplus at one range does not
        // make up for a shortage at another.
        std::uint64_t planned = 0;
        for (const PlanStep& step : j.limits.plan)
            if (step.scan && step.range == static_cast<int>(range)) planned += step.count;
        if (planned > 0)
            shortOf(scansAt[range], planned, format("plan, scans at %s", inputRanges[range].displayText),
                    " at this range", static_cast<int>(range));
    }
}

// Each level in codes on one range: judged on a stretch that a run record names at that range,
// or listed here (a scan log alone holds no range).
void unusedLevelsOnRanges(Judging& j) {
    for (std::size_t range = 0; range < inputRanges.size(); ++range)
        for (unsigned channel = 0; channel < channelCount; ++channel) {
            // The pair must be built as stretchLimits records it in codeLevelsJudged, channel
            // first and then range index, or a level already judged would be listed again.
            const std::pair<unsigned, int> key{channel, static_cast<int>(range)};
            if (!j.limits.channels[channel].codesOnRange[range] ||
                std::find(j.codeLevelsJudged.begin(), j.codeLevelsJudged.end(), key) != j.codeLevelsJudged.end())
                continue;
            // A range that the plan scans should have been seen, so its unjudged level is listed
            // with Need::always; a range outside the plan's scans gets Need::withoutPlan.
            const bool planned = std::any_of(j.limits.plan.begin(), j.limits.plan.end(), [&](const PlanStep& step) {
                return step.scan && step.range == static_cast<int>(range);
            });
            j.notJudged({CheckKind::levelLimitsInCodes,
                         noLog,
                         format("CH%02u on %s", channel, inputRanges[range].displayText),
                         "no run record names scans at this range (a scan log alone holds no range)",
                         Place{Place::Kind::limits},
                         {},
                         {},
                         ""},
                        planned ? Need::always : Need::withoutPlan);
        }
}

// Each level in volts, of a channel on any range or on one: judged by a steady pass it holds
// for, or listed here.
void unusedLevelsInVolts(Judging& j) {
    // The channels are gathered into one text and listed in a single line at the end; an empty
    // text means that every level in volts was judged.
    std::string unjudged;
    // Range -1 stands for the level that holds on any range; 0 and up are indices into
    // inputRanges.
    const auto judgedOn = [&](unsigned channel, int range) {
        return std::find(j.levelsJudged.begin(), j.levelsJudged.end(), std::pair<unsigned, int>{channel, range}) !=
               j.levelsJudged.end();
    };
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const ChannelLimits& limits = j.limits.channels[channel];
        // A channel's general level and its levels for single ranges are looked up separately, so
        // one channel can appear more than once, as in "CH03, CH03 on" a range.
        if (limits.volts && !judgedOn(channel, -1))
            unjudged += format("%sCH%02u", unjudged.empty() ? "" : ", ", channel);
        for (std::size_t r = 0; r < inputRanges.size(); ++r)
            if (limits.voltsOnRange[r] && !judgedOn(channel, static_cast<int>(r)))
                unjudged += format("%sCH%02u on %s", unjudged.empty() ? "" : ", ", channel, inputRanges[r].displayText);
    }
    if (!unjudged.empty())
        j.notJudged({CheckKind::levelLimitsInVolts,
                     noLog,
                     "limits of " + unjudged,
                     "level_volts: no steady histogram pass of these channels on a range their level holds for "
                     "(a scan row holds no range, so a level in volts cannot be judged on it)",
                     Place{Place::Kind::limits},
                     {},
                     {},
                     ""},
                    Need::withoutPlan);
}

}  // namespace

// What a test must have measured for a pass, by the limits file's requirements.
void judgeRequirements(Judging& j) {
    for (const PassRequirement& required : j.limits.required.passes) passRequirement(j, required);
    planSteps(j);
    // A required count of 0 means that no scans are asked for, so the absence of a 48-channel log
    // is then no shortfall. The passes and the plan come before this return because they hold
    // regardless of it.
    if (j.limits.required.scans == 0) return;
    const std::string scansText = plural(j.limits.required.scans, "scan", "scans");
    bool anyScanLog = false;
    for (std::size_t l = 0; l < j.in.logs.size(); ++l) {
        const auto* log = std::get_if<ScanLog>(&j.in.logs[l]);
        if (!log) continue;
        // Set for a log with too few scans as well: its stretches get their own lines, and the
        // line after the loop is kept for the case of no 48-channel log at all.
        anyScanLog = true;
        for (const Stretch& stretch : stretchesOf(*log, log->analysis)) {
            const std::uint64_t scans = stretch.end - stretch.first;
            // The need holds for each stretch by itself, not for their sum: with 100 required, two
            // stretches of 60 scans give two lines although the log holds 120.
            if (scans >= j.limits.required.scans) continue;
            // A stretch of no scans is named by its file alone, since first + 1 to end would read
            // "scans 1 to 0". Otherwise the + 1 turns the index counted from 0 into a scan number
            // counted from 1.
            j.notJudged({CheckKind::requiredScans, l,
                         scans == 0 ? displayName(log->file)
                                    : format("%s, scans %llu to %llu", displayName(log->file).c_str(),
                                             static_cast<unsigned long long>(stretch.first + 1),
                                             static_cast<unsigned long long>(stretch.end)),
                         format("%s of the %llu required in each stretch (limit requirements.scans)",
                                plural(scans, "scan", "scans").c_str(),
                                static_cast<unsigned long long>(j.limits.required.scans)),
                         Place{Place::Kind::checks}, static_cast<double>(scans),
                         static_cast<double>(j.limits.required.scans), "scans"},
                        Need::always);
        }
    }
    if (!anyScanLog)
        j.notJudged({CheckKind::requiredScans, noLog, "requirements",
                     "no 48-channel log, where " + scansText + " are required (limit requirements.scans)",
                     Place{Place::Kind::limits}, 0, static_cast<double>(j.limits.required.scans), "scans"},
                    Need::always);
}

// The limits that no log gave anything to judge against.
void judgeUnusedLimits(Judging& j) {
    // The lists searched here and the flags read below are filled while the logs are judged, so
    // this function has to run after that; before it, every limit would seem unused.
    const auto has = [](const std::vector<int>& ranges, int range) {
        return std::find(ranges.begin(), ranges.end(), range) != ranges.end();
    };
    for (std::size_t r = 0; r < inputRanges.size(); ++r) {
        const RangeLimits& range = j.limits.ranges[r];
        const std::string where = format("limits of %s", inputRanges[r].displayText);
        const int index = static_cast<int>(r);
        // One line covers both limits, since the same steady pass would serve to judge either. The
        // DNL and INL limits below need a tested code density instead and are looked up in their
        // own list.
        if ((range.maxNoiseCodes || range.maxSpanCodes) && !has(j.steadyRanges, index))
            j.notJudged({CheckKind::noiseAndSpanLimits,
                         noLog,
                         where,
                         format("no steady histogram pass on %s to judge max_noise_codes or max_span_codes against",
                                inputRanges[r].displayText),
                         Place{Place::Kind::limits},
                         {},
                         {},
                         ""},
                        Need::withoutPlan);
        if ((range.maxDnlLsb || range.maxInlLsb) && !has(j.densityRanges, index))
            j.notJudged({CheckKind::dnlAndInlLimits,
                         noLog,
                         where,
                         format("no tested code density of the passes of a moving input on %s to judge "
                                "max_dnl_lsb or max_inl_lsb against",
                                inputRanges[r].displayText),
                         Place{Place::Kind::limits},
                         {},
                         {},
                         ""},
                        Need::withoutPlan);
    }
    unusedLevelsInVolts(j);
    unusedLevelsOnRanges(j);
    std::vector<unsigned> codes;
    // True if any noise or drift limit for scans is set, for all channels or for a single one.
    // Levels in codes are gathered apart, but either is enough to call for a 48-channel log.
    bool scanLimits = j.limits.scanMaxNoiseCodes || j.limits.scanMaxDriftCodes;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const ChannelLimits& limits = j.limits.channels[channel];
        if (limits.codes) codes.push_back(channel);
        scanLimits = scanLimits || limits.scanMaxNoiseCodes || limits.scanMaxDriftCodes;
    }
    // stretchLimits sets scanLimitsJudged, which judgeScanLog reaches only when the card answers,
    // while scanLogsRead is set before that check. The two flags thus tell a card that does not
    // answer from logs without a completed scan.
    if (!j.scanLimitsJudged && (!codes.empty() || scanLimits))
        j.notJudged({CheckKind::scanLimits,
                     noLog,
                     "limits for 48-channel logs",
                     j.scanLogsRead ? "the card of the 48-channel logs does not answer, so the scan limits and the "
                                      "levels in codes are not judged"
                                    : "no 48-channel log with a completed scan to judge the scan limits and the "
                                      "levels in codes against",
                     Place{Place::Kind::limits},
                     {},
                     {},
                     ""},
                    Need::withoutPlan);
}

}  // namespace report
