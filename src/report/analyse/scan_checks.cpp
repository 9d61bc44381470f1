// quelnix-report: the checks of a 48-channel log: the card answers, every data bit toggles, no
// channel is over range or never changes, and, against a jig's limits, each stretch's noise, drift
// and levels, on the stretch's own range where a run record names it.
#include <algorithm>
#include <cmath>

#include "analyse/judging.hpp"
#include "analyse/scan_findings.hpp"
#include "model/text.hpp"

namespace report {
namespace {

// A reading that never changed still holds up to the noise of rounding to a code: 1 / sqrt(12).
const double quantisationNoise = 1 / std::sqrt(12.0);

// The largest RMS noise that codes 0 to 4095 can have: half of them at each end.
constexpr double largestNoise = highestCode / 2.0;

// A card that does not answer, then nothing else; otherwise each data bit that never toggled.
bool cardAndBits(Judging& j, std::size_t l, const ScanLog& log) {
    const std::string file = displayName(log.file);
    const Place anchor{Place::Kind::checks};
    const std::vector<Finding> found = findings(log, j.limited ? &j.limits : nullptr);
    // A card that does not answer reads one end everywhere: every other check would only restate it.
    if (!found.empty() && found.front().kind == Finding::Kind::cardAbsent) {
        j.judged(true, {CheckKind::cardAbsent, l, file, found.front().text, anchor, {}, {}, ""});
        return false;
    }
    j.passed({CheckKind::cardAbsent, l, file, "the card answers", anchor, {}, {}, ""});
    for (const Finding& finding : found) {
        if (finding.kind == Finding::Kind::stuckBit)
            j.judged(true, {CheckKind::stuckBit, l, file, finding.text, anchor, {}, {}, ""});
        else
            j.notJudged({CheckKind::stuckBit, l, file, finding.text, anchor, {}, {}, ""}, Need::always);
    }
    return true;
}

// The channels at an end of the scale in every scan: one line, and the faults of those whose
// level limit puts them elsewhere under one more, instead of a line for each channel.
void overRangeLines(Judging& j, std::size_t l, const ScanLog& log, const OverRange& over) {
    const std::string file = displayName(log.file);
    std::vector<unsigned> unjudged, misplaced;
    for (const std::vector<unsigned>* end : {&over.atZero, &over.atTop})
        for (unsigned channel : *end) {
            const std::optional<Level>& level = j.limits.channels[channel].codes;
            if (!level)
                unjudged.push_back(channel);
            else if (std::fabs(log.channels[channel].min - level->level) > level->tolerance)
                misplaced.push_back(channel);
            else
                j.passed(levelCheck(
                    {CheckKind::overRange, l, format("%s, CH%02u", file.c_str(), channel),
                     format("code %u in every scan, where the limits put it (limit channels.%u.level_codes)",
                            log.channels[channel].min, channel),
                     Place{Place::Kind::channel, 0, 0, channel}, log.channels[channel].min, level->tolerance, "codes"},
                    level->level));
        }
    std::sort(unjudged.begin(), unjudged.end());
    std::sort(misplaced.begin(), misplaced.end());
    if (!unjudged.empty())
        j.notJudged({CheckKind::overRange,
                     l,
                     file + ", " + channelList(unjudged),
                     "over range: code 0 or 4095 in every scan (an input beyond the range, or a channel stuck at an "
                     "end), so nothing of the converter can be judged on them (a level limit that puts them "
                     "there would)",
                     Place{Place::Kind::checks},
                     {},
                     {},
                     ""},
                    Need::always);
    if (misplaced.empty()) return;
    CauseGroup& group = j.groups.emplace_back();
    group.line = {CheckKind::overRange,
                  l,
                  file,
                  "dead channel: these channels convert to one end code in every scan, without noise, where "
                  "the limits put them at a level in codes (limit channels.N.level_codes)",
                  Place{Place::Kind::checks},
                  {},
                  {},
                  "codes"};
    for (unsigned channel : misplaced)
        group.members.push_back(format("CH%02u at code %u, level %g \xC2\xB1%g", channel, log.channels[channel].min,
                                       j.limits.channels[channel].codes->level,
                                       j.limits.channels[channel].codes->tolerance));
    ++j.tests;
}

// A channel that reads one code in every scan is dead only where noise would have moved it: by
// the quietest other channel of the log, a good one as quiet would read one code over these
// scans only by a chance smaller than a test's share of the false-fault rate.
void unchangedChannels(Judging& j, std::size_t l, const ScanLog& log) {
    const std::string file = displayName(log.file);
    std::vector<unsigned> nothingTells;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& summary = log.channels[channel];
        if (summary.min != summary.max) {
            j.passed({CheckKind::channelNeverChanges,
                      l,
                      format("%s, CH%02u", file.c_str(), channel),
                      format("changes over %s: codes %u to %u", plural(log.scans, "scan", "scans").c_str(), summary.min,
                             summary.max),
                      Place{Place::Kind::channel, 0, 0, channel},
                      {},
                      {},
                      "codes"});
            continue;
        }
        // A level limit does not stand in for noise: a dead channel can read the expected code.
        if (isOverRange(summary)) continue;
        const std::optional<double> noise = quietestOtherNoise(log, channel);
        Check line{
            CheckKind::channelNeverChanges,
            l,
            format("%s, CH%02u", file.c_str(), channel),
            format("never changes over %s: always code %u", plural(log.scans, "scan", "scans").c_str(), summary.min),
            Place{Place::Kind::channel, 0, 0, channel},
            summary.min,
            {},
            "codes"};
        if (noise)
            j.unchanged.push_back({std::move(line), *noise, log.scans});
        else
            nothingTells.push_back(channel);
    }
    if (!nothingTells.empty())
        j.notJudged({CheckKind::channelNeverChanges,
                     l,
                     file + ", " + channelList(nothingTells),
                     "never change, and no other channel changes to tell how much noise a good one would have",
                     Place{Place::Kind::checks},
                     {},
                     {},
                     ""},
                    Need::always);
}

// One channel's RMS noise in a stretch of at least two scans against its limit.
void scanNoise(Judging& j, std::size_t l, const std::string& where, const Place& at, const ChannelSummary& piece,
               double limit, std::uint64_t scans, const std::string& stretchWhere) {
    const unsigned channel = static_cast<unsigned>(at.channel);
    j.measure({{CheckKind::noiseLimit, l, where, "", at, piece.sd, limit, "codes"},
               format("RMS noise %.2f codes", piece.sd),
               format("above the limit %.2f codes", limit),
               format("the limit %.2f codes", limit),
               j.limits.channels[channel].scanMaxNoiseCodes ? format("channels.%u.scan_max_noise_codes", channel)
                                                            : "scan.max_noise_codes",
               "codes",
               piece.sd,
               piece.sd / std::sqrt(2.0 * static_cast<double>(scans - 1)),
               0,
               limit,
               {},
               scans,
               "scans",
               largestNoise,
               scans},
              stretchWhere, format("CH%02u", channel));
}

// The drift, the difference of the means of two tenths of k scans each: its standard error is
// SD sqrt(2 / k).
void scanDrift(Judging& j, std::size_t l, const std::string& where, const Place& at, const ChannelSummary& piece,
               double limit, const Stretch& stretch, std::uint64_t scans, const std::string& stretchWhere) {
    const unsigned channel = static_cast<unsigned>(at.channel);
    // The SD over the stretch holds any drift too: a wider uncertainty, never a false fault.
    const double drift = piece.drift();
    const double sd = std::max(piece.sd, quantisationNoise);
    j.measure({{CheckKind::driftLimit, l, where, "", at, piece.drift(), limit, "codes"},
               format("drift %+.2f codes", piece.drift()),
               format("beyond the limit \xC2\xB1%.2f codes", limit),
               format("the limit \xC2\xB1%.2f codes", limit),
               j.limits.channels[channel].scanMaxDriftCodes ? format("channels.%u.scan_max_drift_codes", channel)
                                                            : "scan.max_drift_codes",
               "codes",
               std::fabs(drift),
               sd * std::sqrt(2.0 / static_cast<double>(stretch.driftScans)),
               0,
               limit,
               {},
               scans,
               "scans",
               highestCode,
               scans},
              stretchWhere, format("CH%02u", channel));
}

// A level's mean over the scans: its standard error is SD / sqrt(n), and, since the scans are a
// series in time, at least half the difference of the two tenths' means, which a slow wander
// or a hum against the scans' timing shows in.
void scanLevel(Judging& j, std::size_t l, const std::string& where, const Place& at, const ChannelSummary& piece,
               const Level& level, const Stretch& stretch, std::uint64_t scans, const std::string& stretchWhere,
               int range, std::size_t group) {
    const unsigned channel = static_cast<unsigned>(at.channel);
    const std::string key = range >= 0 ? format("channels.%u.ranges.\"%s\".level_codes", channel, rangeText(range))
                                       : format("channels.%u.level_codes", channel);
    // An end code in every scan of the stretch is read exactly: clipped, it has no noise to be
    // uncertain by, and a tolerance of 0 is then a level that can be judged.
    if (piece.min == piece.max && isOverRange(piece)) {
        const bool off = std::fabs(piece.min - level.level) > level.tolerance;
        j.judged(off, levelCheck({CheckKind::levelLimit, l, where,
                                  format("code %u in every scan, %s the level %g \xC2\xB1%g codes (limit %s)",
                                         piece.min, off ? "beyond the tolerance of" : "within the tolerance of",
                                         level.level, level.tolerance, key.c_str()),
                                  at, piece.mean, level.tolerance, "codes"},
                                 level.level));
        return;
    }
    const double sd = std::max(piece.sd, quantisationNoise);
    const double wander = stretch.driftScans ? piece.drift() / 2 : 0;
    const double error = std::sqrt(sd * sd / static_cast<double>(scans) + wander * wander);
    const double off = piece.mean - level.level;
    j.measure({{CheckKind::levelLimit, l, where, "", at, piece.mean, level.tolerance, "codes"},
               format("mean code %.2f, %+.2f off the level %g", piece.mean, off, level.level),
               format("beyond the tolerance \xC2\xB1%g codes", level.tolerance),
               format("the tolerance \xC2\xB1%g codes", level.tolerance),
               key,
               "codes",
               piece.mean,
               error,
               0,
               level.tolerance,
               level.level,
               scans,
               "scans",
               HUGE_VAL,
               scans},
              stretchWhere, format("CH%02u", channel), group, format("CH%02u %+.2f", channel, off));
}

// The group for the level faults of the stretch after range change s - 1.
std::size_t rangeChangeGroup(Judging& j, const ScanLog& log, std::size_t s, const std::string& where, std::size_t l) {
    const LevelChange& change = log.analysis.changes[s - 1];
    CauseGroup& group = j.groups.emplace_back();
    const std::string what =
        change.recorded()
            ? format(
                  "after the range change from %s to %s before scan %llu (by the run record), the levels in "
                  "codes, which hold for one range, are off beyond their tolerance",
                  change.fromRange.c_str(), change.toRange.c_str(), static_cast<unsigned long long>(change.scan + 1))
            : format(
                  "after the change of level between scans %llu and %llu (%u of 48 channels changed "
                  "level: a range change?), the levels in codes, which hold for one range, are off "
                  "beyond their tolerance",
                  static_cast<unsigned long long>(change.scan), static_cast<unsigned long long>(change.scan + 1),
                  change.channels);
    group.line = {CheckKind::rangeChange, l, where, what, Place{Place::Kind::checks}, {}, {}, "codes"};
    return j.groups.size() - 1;
}

// An error common to the channels of a stretch: their levels in codes all off by about one amount
// (an offset), or off in proportion to their distance from the range's zero (a gain error). Its
// group leads the faults it explains, so that the first line names the cause, not one channel.
std::size_t commonErrorGroup(Judging& j, const Stretch& stretch, int range, const std::string& where, std::size_t l) {
    const double zero = range >= 0 && !inputRanges[static_cast<std::size_t>(range)].bipolar ? 0 : 2048;
    std::vector<double> offsets, distances;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        const ChannelSummary& piece = (*stretch.channels)[channel];
        const std::optional<Level>& level = j.limits.codesLevel(channel, range);
        if (!level || piece.min == 0 || piece.max == highestCode) continue;
        offsets.push_back(piece.mean - level->level);
        distances.push_back(level->level - zero);
    }
    const std::size_t n = offsets.size();
    if (n < 4) return noGroup;
    const auto mostWithin = [&](auto residual, double within) {
        std::size_t close = 0;
        for (std::size_t i = 0; i < n; ++i) close += std::fabs(residual(i)) <= within;
        return 4 * close >= 3 * n;
    };
    std::vector<double> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n / 2), sorted.end());
    const double median = sorted[n / 2];
    std::string what;
    CheckKind kind = CheckKind::offset;
    if (std::fabs(median) >= 2 &&
        mostWithin([&](std::size_t i) { return offsets[i] - median; }, std::max(1.5, std::fabs(median) / 4))) {
        kind = CheckKind::offset;
        what = format("every channel reads %.1f codes %s its level: an offset common to the channels",
                      std::fabs(median), median > 0 ? "above" : "below");
    } else {
        double product = 0, squares = 0, widest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            product += offsets[i] * distances[i];
            squares += distances[i] * distances[i];
            widest = std::max(widest, std::fabs(distances[i]));
        }
        const double slope = squares > 0 ? product / squares : 0;
        if (std::fabs(slope) * widest < 3 ||
            !mostWithin([&](std::size_t i) { return offsets[i] - slope * distances[i]; }, 1.5))
            return noGroup;
        kind = CheckKind::gain;
        what = format(
            "the channels read off their levels in proportion to their distance from code %.0f: a gain "
            "error of %+.2f%% common to the channels",
            zero, 100 * slope);
    }
    CauseGroup& group = j.groups.emplace_back();
    group.line = {
        kind, l,  where,  what + " (the levels in codes beyond their tolerance follow)", Place{Place::Kind::checks},
        {},   {}, "codes"};
    return j.groups.size() - 1;
}

// The scan limits of one stretch: noise, drift and level of each channel but those over range,
// whose level alone is judged (overRangeLines). After a range change the levels in codes are
// grouped under it: the limits' levels hold for one range.
void stretchLimits(Judging& j, std::size_t l, const ScanLog& log, std::size_t s, const Stretch& stretch, int range) {
    j.scanLimitsJudged = true;
    const std::string file = displayName(log.file);
    const std::uint64_t scans = stretch.end - stretch.first;
    const std::string stretchText =
        s > 0 || !log.analysis.segments.empty()
            ? format(", scans %llu to %llu", static_cast<unsigned long long>(stretch.first + 1),
                     static_cast<unsigned long long>(stretch.end))
            : "";
    // After a range change the codes show, the levels of one range are off by the change; otherwise
    // levels off together are one cause.
    const bool changeFound = s > 0 && !log.analysis.changes[s - 1].recorded();
    const std::size_t group = changeFound ? rangeChangeGroup(j, log, s, file + stretchText, l)
                                          : commonErrorGroup(j, stretch, range, file + stretchText, l);
    std::vector<unsigned> driftUnjudged, noiseUnjudged;
    for (unsigned channel = 0; channel < channelCount; ++channel) {
        if (isOverRange(log.channels[channel])) continue;
        const ChannelSummary& piece = (*stretch.channels)[channel];
        const std::string where = format("%s%s, CH%02u", file.c_str(), stretchText.c_str(), channel);
        const Place at{Place::Kind::channel, 0, s, channel};
        if (const auto noise = j.limits.scanNoise(channel)) {
            if (scans < 2)
                noiseUnjudged.push_back(channel);
            else
                scanNoise(j, l, where, at, piece, *noise, scans, file + stretchText);
        }
        if (const auto drift = j.limits.scanDrift(channel)) {
            if (!stretch.driftScans)
                driftUnjudged.push_back(channel);
            else
                scanDrift(j, l, where, at, piece, *drift, stretch, scans, file + stretchText);
        }
        const bool onRange = j.limits.hasCodesOnRange(channel, range);
        if (onRange) j.codeLevelsJudged.push_back({channel, range});
        if (const std::optional<Level>& level = j.limits.codesLevel(channel, range))
            scanLevel(j, l, where, at, piece, *level, stretch, scans, file + stretchText, onRange ? range : -1,
                      onRange && changeFound ? noGroup : group);
    }
    const std::string where = file + stretchText;
    if (!driftUnjudged.empty())
        j.notJudged(
            {CheckKind::driftLimit,
             l,
             where,
             "the drift limits of " + channelList(driftUnjudged) +
                 format(": %llu scans, and the drift needs at least 10", static_cast<unsigned long long>(scans)),
             Place{Place::Kind::checks},
             {},
             {},
             ""},
            Need::withoutPlan);
    if (!noiseUnjudged.empty())
        j.notJudged({CheckKind::noiseLimit,
                     l,
                     where,
                     "the noise limits of " + channelList(noiseUnjudged) + ": one scan holds no noise",
                     Place{Place::Kind::checks},
                     {},
                     {},
                     ""},
                    Need::withoutPlan);
}

}  // namespace

void judgeScanLog(Judging& j, std::size_t l, const ScanLog& log) {
    if (log.scans == 0) {
        j.notJudged(
            {CheckKind::scans, l, displayName(log.file), "no completed scan", Place{Place::Kind::log}, {}, {}, ""},
            Need::withoutPlan);
        return;
    }
    j.scanLogsRead = true;
    if (!cardAndBits(j, l, log)) return;
    const OverRange over = overRangeChannels(log);
    overRangeLines(j, l, log, over);
    unchangedChannels(j, l, log);
    if (!j.limited) return;
    const std::vector<Stretch> stretches = stretchesOf(log, log.analysis);
    const std::vector<int> ranges = stretchRanges(j, log);
    for (std::size_t s = 0; s < stretches.size(); ++s) stretchLimits(j, l, log, s, stretches[s], ranges[s]);
}

}  // namespace report
