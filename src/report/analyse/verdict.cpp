// The card's verdict. Each check either judges (within, or a fault with its figure and bound) or
// says why it cannot; nothing the operator asked for is skipped in silence, since a limit left out
// would pass a card it never looked at. A figure from a few scans is judged with its uncertainty,
// and the report's false-fault rate is shared among all the tests it makes, so that a short run of
// a good card gives "not judged", never "fault".
#include "analyse/verdict.hpp"

#include <algorithm>
#include <cmath>

#include "analyse/analysis_texts.hpp"
#include "analyse/decision.hpp"
#include "analyse/scan_findings.hpp"
#include "analyse/verdict_measured.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"

namespace report {

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::pass: return "pass";
        case Outcome::fault: return "fault";
        case Outcome::notJudged: break;
    }
    return "not judged";
}

std::vector<Stretch> stretchesOf(const ScanLog& log, const ScanAnalysis& analysis) {
    if (analysis.segments.empty()) return {{0, log.scans, log.driftScans, &log.channels}};
    std::vector<Stretch> stretches;
    for (const Segment& segment : analysis.segments)
        stretches.push_back({segment.first, segment.end, segment.driftScans, &segment.channels});
    return stretches;
}

namespace {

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

// A reading that never changed still holds up to the noise of rounding to a code: 1 / sqrt(12).
const double quantisationNoise = 1 / std::sqrt(12.0);
constexpr std::size_t noGroup = static_cast<std::size_t>(-1);

// The largest RMS noise that codes 0 to 4095 can have: half of them at each end.
constexpr double largestNoise = highestCode / 2.0;

// A pass holds this many samples: the standard errors of its mean and RMS noise come from them.
constexpr double passSamples = samplesPerPass;

// The faults that follow from one cause (a range change, a channel over range), shown as one line
// under it instead of one line per channel.
struct CauseGroup {
    VerdictLine line;                  // its `what` opens with the cause; the members follow
    std::vector<std::string> members;  // "CH05 +12.00"
};

// A channel that never changed in a scan log, judged once the share of each test is known.
struct Unchanged {
    VerdictLine line;  // a fault's words; `what` gets the reason
    double noise = 0;  // of the quietest other channel
    std::uint64_t scans = 0;
};

class Judge {
public:
    Judge(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits)
        : logs_(logs), analysis_(analysis), limits_(limits), limited_(!limits.file.empty()) {}

    Verdict run() {
        for (std::size_t l = 0; l < logs_.size(); ++l) {
            if (const auto* hist = std::get_if<HistLog>(&logs_[l]))
                histLog(l, *hist);
            else
                scanLog(l, std::get<ScanLog>(logs_[l]));
        }
        for (std::size_t d = 0; d < analysis_.passes.densities.size(); ++d) density(d);
        if (limited_) {
            requirements();
            unusedLimits();
        }
        decideDeferred();
        putCausesFirst();
        verdict_.coverage = coverage();
        verdict_.falseFaultRateDesign = reportFalseFaultRate;
        verdict_.outcome = !verdict_.faults.empty()            ? Outcome::fault
                           : verdict_.judged > 0 && open_ == 0 ? Outcome::pass
                                                               : Outcome::notJudged;
        return std::move(verdict_);
    }

private:
    // One check judged: a fault when `atFault`.
    void judged(bool atFault, VerdictLine line) {
        ++verdict_.judged;
        ++tests_;
        (atFault ? verdict_.faults : verdict_.passed).push_back(std::move(line));
    }
    // A check judged within that could not have said fault by chance (the card answers, a
    // channel that moved): kept for the record of every check, outside the tests' count.
    void passedCheck(VerdictLine line) {
        ++verdict_.judged;
        verdict_.passed.push_back(std::move(line));
    }
    void notJudged(VerdictLine line) { verdict_.notJudged.push_back(std::move(line)); }
    // A figure of a code density that could not be judged. A jig's DNL or INL limit left undecided
    // is never a pass; nor, where no requirements say what a pass needs, is a density judged on the
    // default tolerances only in part: a bowed converter whose INL the input cannot show must not
    // pass on its missing codes alone.
    void densityNotJudged(VerdictLine line, bool limitAsked) {
        if (limitAsked || !limits_.required.any()) ++open_;
        notJudged(std::move(line));
    }
    // A limit of the file that nothing could be judged against: without requirements, every limit
    // given must be judged for a pass; with them, the requirements say what a pass needs.
    void limitNotJudged(VerdictLine line) {
        if (!limits_.required.any()) ++open_;
        notJudged(std::move(line));
    }
    // A required item missing or short, or a limit that its figure's uncertainty leaves undecided.
    void openItem(VerdictLine line) {
        ++open_;
        notJudged(std::move(line));
    }
    // A figure to judge against its limit once every test of the report is known; a fault of it
    // goes under `group` as `member` when the group's cause explains it.
    // Undecided figures of one check in one place (`where`, the channel or pass as `item`) make
    // one line together.
    void measure(Measured measured, std::string where, std::string item, std::size_t group = noGroup,
                 std::string member = {}) {
        measured_.push_back({std::move(measured), std::move(where), std::move(item), group, std::move(member)});
    }

    void histLog(std::size_t l, const HistLog& log) {
        const std::string file = displayName(log.file);
        if (log.passes.empty()) {
            notJudged({"passes", l, file, "no completed pass", Place{Place::Kind::log}, {}, {}, ""});
            return;
        }
        std::vector<std::string> atAnEnd;  // the lines of steady passes at an end of the scale
        for (std::size_t p = 0; p < log.passes.size(); ++p) {
            const Pass& pass = log.passes[p];
            const PassJudgement& judgement = analysis_.passes.judgements[l][p];
            const std::string where =
                format("%s line %llu (pass %zu), CH%02u %s", file.c_str(), static_cast<unsigned long long>(pass.line),
                       p + 1, pass.channel, rangeText(pass.range));
            const RangeLimits& rangeLimits = limits_.ranges[static_cast<std::size_t>(pass.range)];
            const std::optional<Level>& level = limits_.voltsLevel(pass.channel, pass.range);
            if (!judgement.steady) {
                // Its missing codes are the code density's to judge; noise, span and level are the
                // input's own, not the converter's.
                if (rangeLimits.maxNoiseCodes || rangeLimits.maxSpanCodes || level)
                    movingUnderSteadyLimits_.push_back(judgement.density);
                continue;
            }
            steadyRanges_.push_back(pass.range);
            const Place anchor{Place::Kind::pass, p};
            judged(!judgement.missing.empty(),
                   {"missing codes", l, where,
                    "missing codes " + formatCodes(judgement.missing, 40) +
                        format(" (count 0 where the normal curve of the pass's noise before quantising expects %.1f "
                               "or more samples: an empty code by chance is then within the report's false-fault "
                               "rate over all the steady passes' codes)",
                               analysis_.passes.steadyLeastExpected),
                    anchor, static_cast<double>(judgement.missing.size()), 0, "codes"});
            // A pass that reaches an end of the scale and spreads from it holds an input beyond the
            // range (clipped) or one that jumped through it: that spread is the input's, not the
            // converter's noise. Its level is still judged (a channel stuck at an end must not pass).
            if (pass.span() > 0 && (pass.minCode == 0 || pass.maxCode == highestCode) &&
                (rangeLimits.maxNoiseCodes || rangeLimits.maxSpanCodes))
                atAnEnd.push_back(format("%llu", static_cast<unsigned long long>(pass.line)));
            else
                steadyPassLimits(l, pass, where, anchor);
            if (level) passLevel(l, pass, *level, where, anchor);
        }
        if (!atAnEnd.empty())
            notJudged({"noise and span limits",
                       l,
                       file,
                       format("the steady pass%s on line%s %s reach%s code 0 or 4095 and spread from it: an input "
                              "beyond the range or one that jumped through its end, not the converter's noise, so "
                              "their noise and span are not judged",
                              atAnEnd.size() == 1 ? "" : "es", atAnEnd.size() == 1 ? "" : "s",
                              joinedList(atAnEnd, 20).c_str(), atAnEnd.size() == 1 ? "es" : ""),
                       Place{Place::Kind::log},
                       {},
                       {},
                       ""});
    }

    // "2, 5, 9" and, past `shown`, "and N more".
    static std::string joinedList(const std::vector<std::string>& items, std::size_t shown) {
        std::string text;
        for (std::size_t i = 0; i < items.size() && i < shown; ++i) text += (i ? ", " : "") + items[i];
        if (items.size() > shown) text += format(" and %zu more", items.size() - shown);
        return text;
    }

    // The RMS noise of 1001 samples has a standard error of about SD / sqrt(2 (n - 1)) (the normal
    // approximation of the chi-square); the span is a count of codes, judged as read.
    void steadyPassLimits(std::size_t l, const Pass& pass, const std::string& where, const Place& anchor) {
        const RangeLimits& rangeLimits = limits_.ranges[static_cast<std::size_t>(pass.range)];
        if (rangeLimits.maxNoiseCodes)
            measure({{"noise limit", l, where, "", anchor, pass.sd, *rangeLimits.maxNoiseCodes, "codes"},
                     format("RMS noise %.2f codes", pass.sd),
                     format("above the limit %.2f codes", *rangeLimits.maxNoiseCodes),
                     format("the limit %.2f codes", *rangeLimits.maxNoiseCodes),
                     rangeKey(pass.range, "max_noise_codes"),
                     "codes",
                     pass.sd,
                     pass.sd / std::sqrt(2 * (passSamples - 1)),
                     0,
                     *rangeLimits.maxNoiseCodes,
                     {},
                     1,
                     nullptr,
                     largestNoise,
                     samplesPerPass},
                    passGroup(l, pass), format("line %llu", static_cast<unsigned long long>(pass.line)));
        if (rangeLimits.maxSpanCodes)
            judged(pass.span() > *rangeLimits.maxSpanCodes,
                   {"span limit", l, where,
                    format("peak-to-peak span %u codes, above the limit %g codes (limit ", pass.span(),
                           *rangeLimits.maxSpanCodes) +
                        rangeKey(pass.range, "max_span_codes") + ")",
                    anchor, static_cast<double>(pass.span()), *rangeLimits.maxSpanCodes, "codes"});
    }

    std::string passGroup(std::size_t l, const Pass& pass) const {
        return format("%s, CH%02u %s", displayName(std::get<HistLog>(logs_[l]).file).c_str(), pass.channel,
                      rangeText(pass.range));
    }

    // The mean of 1001 samples, with its standard error SD / sqrt(1001) in volts.
    void passLevel(std::size_t l, const Pass& pass, const Level& level, const std::string& where, const Place& anchor) {
        const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
        const bool onRange =
            limits_.channels[pass.channel].voltsOnRange[static_cast<std::size_t>(pass.range)].has_value();
        levelsJudged_.push_back({pass.channel, onRange ? pass.range : -1});
        // Code k stands for the range's low end plus k LSB.
        const double lsb = lsbVolts(range);
        const double volts = (range.bipolar ? -range.fullScale : 0) + pass.mean * lsb;
        measure({{"level limit", l, where, "", anchor, volts, level.tolerance, "V"},
                 format("mean %.4f V (code %.2f), %+.4f V off the level %.4f V", volts, pass.mean, volts - level.level,
                        level.level),
                 format("beyond the tolerance \xC2\xB1%.4f V", level.tolerance),
                 format("the tolerance \xC2\xB1%.4f V", level.tolerance),
                 onRange ? format("channels.%u.ranges.\"%s\".level_volts", pass.channel, range.displayText)
                         : format("channels.%u.level_volts", pass.channel),
                 "V",
                 volts,
                 pass.sd * lsb / std::sqrt(passSamples),
                 0,
                 level.tolerance,
                 level.level,
                 1,
                 nullptr,
                 HUGE_VAL,
                 samplesPerPass},
                passGroup(l, pass), format("line %llu", static_cast<unsigned long long>(pass.line)));
    }

    void scanLog(std::size_t l, const ScanLog& log) {
        if (log.scans == 0) {
            notJudged({"scans", l, displayName(log.file), "no completed scan", Place{Place::Kind::log}, {}, {}, ""});
            return;
        }
        scanLogsRead_ = true;
        if (!cardAndBits(l, log)) return;
        const OverRange over = overRangeChannels(log);
        overRangeLines(l, log, over);
        unchangedChannels(l, log);
        if (!limited_) return;
        const std::vector<Stretch> stretches = stretchesOf(log, log.analysis);
        for (std::size_t s = 0; s < stretches.size(); ++s) stretchLimits(l, log, s, stretches[s]);
    }

    // A card that does not answer, then nothing else; otherwise each data bit that never toggled.
    bool cardAndBits(std::size_t l, const ScanLog& log) {
        const std::string file = displayName(log.file);
        const Place anchor{Place::Kind::checks};
        const std::vector<Finding> found = findings(log);
        // A card that does not answer reads one end everywhere: every other check would only restate it.
        if (!found.empty() && found.front().kind == Finding::Kind::cardAbsent) {
            judged(true, {"card absent", l, file, found.front().text, anchor, {}, {}, ""});
            return false;
        }
        passedCheck({"card absent", l, file, "the card answers", anchor, {}, {}, ""});
        for (const Finding& finding : found) {
            if (finding.kind == Finding::Kind::stuckBit)
                judged(true, {"stuck bit", l, file, finding.text, anchor, {}, {}, ""});
            else
                notJudged({"stuck bit", l, file, finding.text, anchor, {}, {}, ""});
        }
        return true;
    }

    // The channels at an end of the scale in every scan: one line, and the faults of those whose
    // level limit puts them elsewhere under one more, instead of a line for each channel.
    void overRangeLines(std::size_t l, const ScanLog& log, const OverRange& over) {
        const std::string file = displayName(log.file);
        std::vector<unsigned> unjudged, misplaced;
        for (const std::vector<unsigned>* end : {&over.atZero, &over.atTop})
            for (unsigned channel : *end) {
                const std::optional<Level>& level = limits_.channels[channel].codes;
                if (!level)
                    unjudged.push_back(channel);
                else if (std::fabs(log.channels[channel].min - level->level) > level->tolerance)
                    misplaced.push_back(channel);
                else
                    ++verdict_.judged;  // where the jig's level puts it
            }
        std::sort(unjudged.begin(), unjudged.end());
        std::sort(misplaced.begin(), misplaced.end());
        if (!unjudged.empty())
            notJudged({"over range",
                       l,
                       file + ", " + channelList(unjudged),
                       "over range: code 0 or 4095 in every scan (an input beyond the range, or a channel stuck at an "
                       "end), so nothing of the converter can be judged on them",
                       Place{Place::Kind::checks},
                       {},
                       {},
                       ""});
        if (misplaced.empty()) return;
        CauseGroup& group = groups_.emplace_back();
        group.line = {"over range",
                      l,
                      file,
                      "over range: these channels read an end code in every scan where the limits put them at a "
                      "level in codes (limit channels.N.level_codes)",
                      Place{Place::Kind::checks},
                      {},
                      {},
                      "codes"};
        for (unsigned channel : misplaced)
            group.members.push_back(format("CH%02u at code %u, level %g \xC2\xB1%g", channel, log.channels[channel].min,
                                           limits_.channels[channel].codes->level,
                                           limits_.channels[channel].codes->tolerance));
        ++tests_;
        ++verdict_.judged;
    }

    // A channel that reads one code in every scan is dead only where noise would have moved it: by
    // the quietest other channel of the log, a good one as quiet would read one code over these
    // scans only by a chance smaller than a test's share of the false-fault rate.
    void unchangedChannels(std::size_t l, const ScanLog& log) {
        const std::string file = displayName(log.file);
        std::vector<unsigned> nothingTells;
        for (unsigned channel = 0; channel < channelCount; ++channel) {
            const ChannelSummary& summary = log.channels[channel];
            const std::optional<Level>& level = limits_.channels[channel].codes;
            // A jig that feeds a channel a clipped or grounded level expects it never to change:
            // the level check judges that channel instead.
            const bool expected = level && std::fabs(summary.min - level->level) <= level->tolerance;
            if (summary.min != summary.max) {
                passedCheck({"channel never changes",
                             l,
                             format("%s, CH%02u", file.c_str(), channel),
                             format("changes over %s: codes %u to %u", plural(log.scans, "scan", "scans").c_str(),
                                    summary.min, summary.max),
                             Place{Place::Kind::channel, 0, 0, channel},
                             {},
                             {},
                             "codes"});
                continue;
            }
            if (expected || isOverRange(summary)) continue;
            const std::optional<double> noise = quietestOtherNoise(log, channel);
            VerdictLine line{"channel never changes",
                             l,
                             format("%s, CH%02u", file.c_str(), channel),
                             format("never changes over %s: always code %u", plural(log.scans, "scan", "scans").c_str(),
                                    summary.min),
                             Place{Place::Kind::channel, 0, 0, channel},
                             summary.min,
                             {},
                             "codes"};
            if (noise)
                unchanged_.push_back({std::move(line), *noise, log.scans});
            else
                nothingTells.push_back(channel);
        }
        if (!nothingTells.empty())
            notJudged({"channel never changes",
                       l,
                       file + ", " + channelList(nothingTells),
                       "never change, and no other channel changes to tell how much noise a good one would have",
                       Place{Place::Kind::checks},
                       {},
                       {},
                       ""});
    }

    // The scan limits of one stretch: noise, drift and level of each channel but those over range,
    // whose level alone is judged (overRangeLines). After a range change the levels in codes are
    // grouped under it: the limits' levels hold for one range.
    void stretchLimits(std::size_t l, const ScanLog& log, std::size_t s, const Stretch& stretch) {
        scanLimitsJudged_ = true;
        const std::string file = displayName(log.file);
        const std::uint64_t scans = stretch.end - stretch.first;
        const std::string stretchText =
            s > 0 || !log.analysis.segments.empty()
                ? format(", scans %llu to %llu", static_cast<unsigned long long>(stretch.first + 1),
                         static_cast<unsigned long long>(stretch.end))
                : "";
        const std::size_t group = s > 0 ? rangeChangeGroup(l, log, s, file + stretchText) : noGroup;
        std::vector<unsigned> driftUnjudged, noiseUnjudged;
        for (unsigned channel = 0; channel < channelCount; ++channel) {
            if (isOverRange(log.channels[channel])) continue;
            const ChannelSummary& piece = (*stretch.channels)[channel];
            const std::string where = format("%s%s, CH%02u", file.c_str(), stretchText.c_str(), channel);
            const Place at{Place::Kind::channel, 0, s, channel};
            if (const auto noise = limits_.scanNoise(channel)) {
                if (scans < 2)
                    noiseUnjudged.push_back(channel);
                else
                    measure({{"noise limit", l, where, "", at, piece.sd, *noise, "codes"},
                             format("RMS noise %.2f codes", piece.sd),
                             format("above the limit %.2f codes", *noise),
                             format("the limit %.2f codes", *noise),
                             limits_.channels[channel].scanMaxNoiseCodes
                                 ? format("channels.%u.scan_max_noise_codes", channel)
                                 : "scan.max_noise_codes",
                             "codes",
                             piece.sd,
                             piece.sd / std::sqrt(2.0 * static_cast<double>(scans - 1)),
                             0,
                             *noise,
                             {},
                             scans,
                             "scans",
                             largestNoise,
                             scans},
                            file + stretchText, format("CH%02u", channel));
            }
            if (const auto drift = limits_.scanDrift(channel)) {
                if (!stretch.driftScans)
                    driftUnjudged.push_back(channel);
                else
                    scanDrift(l, where, at, piece, *drift, stretch, scans, file + stretchText);
            }
            if (const std::optional<Level>& level = limits_.channels[channel].codes)
                scanLevel(l, where, at, piece, *level, stretch, scans, file + stretchText, group);
        }
        const std::string where = file + stretchText;
        if (!driftUnjudged.empty())
            limitNotJudged(
                {"drift limit",
                 l,
                 where,
                 "the drift limits of " + channelList(driftUnjudged) +
                     format(": %llu scans, and the drift needs at least 10", static_cast<unsigned long long>(scans)),
                 Place{Place::Kind::checks},
                 {},
                 {},
                 ""});
        if (!noiseUnjudged.empty())
            limitNotJudged({"noise limit",
                            l,
                            where,
                            "the noise limits of " + channelList(noiseUnjudged) + ": one scan holds no noise",
                            Place{Place::Kind::checks},
                            {},
                            {},
                            ""});
    }

    // The drift, the difference of the means of two tenths of k scans each: its standard error is
    // SD sqrt(2 / k).
    void scanDrift(std::size_t l, const std::string& where, const Place& at, const ChannelSummary& piece, double limit,
                   const Stretch& stretch, std::uint64_t scans, const std::string& stretchWhere) {
        const unsigned channel = static_cast<unsigned>(at.channel);
        // The SD over the stretch holds any drift too: a wider uncertainty, never a false fault.
        const double drift = piece.drift();
        const double sd = std::max(piece.sd, quantisationNoise);
        measure({{"drift limit", l, where, "", at, piece.drift(), limit, "codes"},
                 format("drift %+.2f codes", piece.drift()),
                 format("beyond the limit \xC2\xB1%.2f codes", limit),
                 format("the limit \xC2\xB1%.2f codes", limit),
                 limits_.channels[channel].scanMaxDriftCodes ? format("channels.%u.scan_max_drift_codes", channel)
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
    void scanLevel(std::size_t l, const std::string& where, const Place& at, const ChannelSummary& piece,
                   const Level& level, const Stretch& stretch, std::uint64_t scans, const std::string& stretchWhere,
                   std::size_t group) {
        const unsigned channel = static_cast<unsigned>(at.channel);
        const double sd = std::max(piece.sd, quantisationNoise);
        const double wander = stretch.driftScans ? piece.drift() / 2 : 0;
        const double error = std::sqrt(sd * sd / static_cast<double>(scans) + wander * wander);
        const double off = piece.mean - level.level;
        measure({{"level limit", l, where, "", at, piece.mean, level.tolerance, "codes"},
                 format("mean code %.2f, %+.2f off the level %g", piece.mean, off, level.level),
                 format("beyond the tolerance \xC2\xB1%g codes", level.tolerance),
                 format("the tolerance \xC2\xB1%g codes", level.tolerance),
                 format("channels.%u.level_codes", channel),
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
    std::size_t rangeChangeGroup(std::size_t l, const ScanLog& log, std::size_t s, const std::string& where) {
        const LevelChange& change = log.analysis.changes[s - 1];
        CauseGroup& group = groups_.emplace_back();
        const std::string what =
            change.recorded()
                ? format(
                      "after the range change from %s to %s before scan %llu (by the run record), the levels in "
                      "codes, which hold for one range, are off beyond their tolerance",
                      change.fromRange.c_str(), change.toRange.c_str(),
                      static_cast<unsigned long long>(change.scan + 1))
                : format(
                      "after the change of level between scans %llu and %llu (%u of 48 channels changed "
                      "level: a range change?), the levels in codes, which hold for one range, are off "
                      "beyond their tolerance",
                      static_cast<unsigned long long>(change.scan), static_cast<unsigned long long>(change.scan + 1),
                      change.channels);
        group.line = {"range change", l, where, what, Place{Place::Kind::checks}, {}, {}, "codes"};
        return groups_.size() - 1;
    }

    void density(std::size_t d) {
        const CodeDensity& density = analysis_.passes.densities[d];
        const std::string where = format("code density of %s (%u pass%s)", densityName(density).c_str(), density.passes,
                                         density.passes == 1 ? "" : "es");
        const Place anchor{Place::Kind::density, d};
        const RangeLimits& rangeLimits = limits_.ranges[static_cast<std::size_t>(density.range)];
        if (std::find(movingUnderSteadyLimits_.begin(), movingUnderSteadyLimits_.end(), d) !=
            movingUnderSteadyLimits_.end())
            notJudged({"noise, span and level limits",
                       noLog,
                       where,
                       "passes of a moving input: the noise, span and level limits hold for steady passes only",
                       anchor,
                       {},
                       {},
                       ""});
        if (!density.tested) {
            notJudged(
                {"code density",
                 noLog,
                 where,
                 densityNotTestedText(density) + "; so the missing codes, DNL and INL of these passes are not judged",
                 anchor,
                 {},
                 {},
                 ""});
            return;
        }
        densityRanges_.push_back(density.range);
        if (density.samePhases) {
            densityNotJudged(
                {"code density",
                 noLog,
                 where,
                 format("every pass seems to sample the same phases of a periodic input: the passes are alike and "
                        "their counts show a pattern of %.2f LSB rms from code to code that repeats in every "
                        "pass, as a period that the pass of 3.003 s holds a whole number of times (or nearly) "
                        "leaves; so the missing codes, DNL and INL are not judged (feed a period that is no "
                        "simple fraction of 3.003 s or of 3 ms, or let the generator run free of the card's clock)",
                        density.commonPattern),
                 anchor,
                 {},
                 {},
                 ""},
                limited_ && (rangeLimits.maxDnlLsb || rangeLimits.maxInlLsb));
            return;
        }
        for (const CodeDensity::StuckBit& stuck : density.stuckBits)
            judged(true, {"stuck bit",
                          noLog,
                          where,
                          format("bit %u stuck at %u: every tested code with bit %u at %u is empty", stuck.bit,
                                 stuck.level, stuck.bit, 1 - stuck.level),
                          anchor,
                          {},
                          {},
                          ""});
        if (density.stuckBits.empty())
            passedCheck({"stuck bit",
                         noLog,
                         where,
                         "no data bit stuck: the empty codes follow no bit's pattern",
                         anchor,
                         {},
                         {},
                         ""});
        densityDnl(density, where, anchor, rangeLimits);
        densityInl(density, where, anchor, rangeLimits);
    }

    // More passes of the same input that would shrink `bound` below the figure's distance from the
    // tolerance, the bound shrinking with the root of the passes and the figure taken as it is.
    static unsigned passesToDecide(const CodeDensity& density, double figure, double bound, double tolerance) {
        const double gap = std::max(std::fabs(tolerance - figure), 0.05 * tolerance);
        const double ratio = bound / gap;
        return static_cast<unsigned>(std::ceil(density.passes * ratio * ratio)) - density.passes;
    }

    static std::string misfitText(const CodeDensity& density, const char* what, const std::string& source) {
        return format(
            "%s (%s): the DNL averages %+.2f LSB over codes %u to %u, as no converter's does: neither a "
            "ramp nor a sine describes the sum (passes of more than one input on this channel and range, "
            "or an input of another shape), so the %s is not judged; log each input on its own range or "
            "channel",
            what, source.c_str(), density.misfit, density.misfitCode,
            density.misfitCode + CodeDensity::misfitWindow - 1, what);
    }

    // The tolerance of the limits file, or the default, with where it comes from.
    std::pair<double, std::string> toleranceOf(const std::optional<double>& limit, int range, const char* key,
                                               double fallback) const {
        if (limited_ && limit) return {*limit, "limit " + rangeKey(range, key)};
        return {fallback, "the default tolerance"};
    }

    // Missing codes and the DNL, judged against the tolerance with the DNL bound as the guard band.
    void densityDnl(const CodeDensity& density, const std::string& where, const Place& anchor,
                    const RangeLimits& rangeLimits) {
        const bool dnlLimitAsked = limited_ && rangeLimits.maxDnlLsb;
        const std::string check = dnlLimitAsked ? "DNL limit" : "DNL";
        // An empty code where the model expects plenty is missing whatever the DNL's bound; none
        // missing says something only where every code could have shown it.
        if (!density.missing.empty() || density.thinCodes == 0)
            judged(!density.missing.empty(),
                   {"missing codes", noLog, where,
                    "missing codes " + formatCodes(density.missing, 40) +
                        " (count 0 where the model expects so many samples that an empty code by chance is within "
                        "the report's false-fault rate, allowing for samples that hang together)",
                    anchor, static_cast<double>(density.missing.size()), 0, "codes"});
        else
            densityNotJudged({"missing codes",
                              noLog,
                              where,
                              format("missing codes: %u of the tested codes expect too few samples for an empty one to "
                                     "tell (more passes of this input would)",
                                     density.thinCodes),
                              anchor,
                              {},
                              {},
                              ""},
                             false);
        if (density.dnlBound > CodeDensity::dnlBoundTooWide) {
            densityNotJudged(
                {check,
                 noLog,
                 where,
                 format("DNL: each code's DNL could be off by \xC2\xB1%.2f LSB at these passes, too wide to "
                        "tell a missing code from a good one (a judgement needs at most %.0f LSB: about %u "
                        "more passes of this input)",
                        density.dnlBound, CodeDensity::dnlBoundTooWide,
                        passesToDecide(density, 0, density.dnlBound, CodeDensity::dnlBoundTooWide)),
                 anchor,
                 {},
                 {},
                 ""},
                dnlLimitAsked);
            return;
        }
        const auto [tolerance, source] =
            toleranceOf(rangeLimits.maxDnlLsb, density.range, "max_dnl_lsb", defaultDnlTolerance);
        if (std::fabs(density.misfit) > CodeDensity::misfitLimit) {
            densityNotJudged({check, noLog, where, misfitText(density, "DNL", source), anchor, {}, {}, ""},
                             dnlLimitAsked);
            return;
        }
        const double worst = std::fabs(density.worstDnl);
        std::vector<unsigned> beyond;
        for (std::size_t i = 0; i < density.dnl.size(); ++i)
            if (judgeUpperLimit(std::fabs(density.dnl[i]), density.dnlBound, tolerance) == Conformity::beyond)
                beyond.push_back(density.firstCode + static_cast<unsigned>(i));
        const std::string dnlWhere = format("%s, code %u", where.c_str(), density.worstDnlCode);
        const std::string figures = format("|DNL| %.2f LSB \xC2\xB1%.2f, against the tolerance %.2f LSB (%s)", worst,
                                           density.dnlBound, tolerance, source.c_str());
        const std::string allBeyond = beyond.size() > 1 ? "; all codes so: " + formatCodes(beyond, 20) : "";
        judgeFigure(density, {check, noLog, dnlWhere, figures, anchor, worst, tolerance, "LSB"}, density.dnlBound,
                    "DNL", allBeyond, dnlLimitAsked);
    }

    // `line` holds the figure against its tolerance, `bound` its uncertainty: a fault, a pass, or not
    // judged with the passes that would tell; `limitAsked` when a limit of the file asked for it.
    void judgeFigure(const CodeDensity& density, VerdictLine line, double bound, const char* what,
                     const std::string& moreWhenBeyond, bool limitAsked) {
        switch (judgeUpperLimit(*line.figure, bound, *line.bound)) {
            case Conformity::beyond:
                line.what += ": beyond it by more than its uncertainty" + moreWhenBeyond;
                judged(true, std::move(line));
                break;
            case Conformity::within: judged(false, std::move(line)); break;
            case Conformity::undecided:
                line.what += format(
                    ": too close to tell (about %u more passes of this input would tell, were the "
                    "%s as it is)",
                    passesToDecide(density, *line.figure, bound, *line.bound), what);
                densityNotJudged(std::move(line), limitAsked);
                break;
        }
    }

    // The INL against the tolerance with its bound as the guard band, where the passes can tell it.
    void densityInl(const CodeDensity& density, const std::string& where, const Place& anchor,
                    const RangeLimits& rangeLimits) {
        const auto [tolerance, source] =
            toleranceOf(rangeLimits.maxInlLsb, density.range, "max_inl_lsb", defaultInlTolerance);
        const bool inlLimitAsked = limited_ && rangeLimits.maxInlLsb;
        const std::string check = inlLimitAsked ? "INL limit" : "INL";
        if (!density.inlJudged) {
            densityNotJudged({check, noLog, where, "INL (" + source + "): " + density.inlNotJudged, anchor, {}, {}, ""},
                             inlLimitAsked);
            return;
        }
        if (std::fabs(density.misfit) > CodeDensity::misfitLimit) {
            densityNotJudged({check, noLog, where, misfitText(density, "INL", source), anchor, {}, {}, ""},
                             inlLimitAsked);
            return;
        }
        const double worst = std::fabs(density.worstInl);
        const std::string inlWhere = format("%s, code %u", where.c_str(), density.worstInlCode);
        const std::string figures =
            format("|INL| %.2f LSB \xC2\xB1%.2f after a best straight line, against the tolerance %.2f LSB (%s)", worst,
                   density.inlBound, tolerance, source.c_str());
        judgeFigure(density, {check, noLog, inlWhere, figures, anchor, worst, tolerance, "LSB"}, density.inlBound,
                    "INL", "", inlLimitAsked);
    }

    // What a test must have measured for a pass, by the limits file's requirements.
    void requirements() {
        for (const PassRequirement& required : limits_.required.passes) passRequirement(required);
        if (limits_.required.scans == 0) return;
        const std::string scansText = plural(limits_.required.scans, "scan", "scans");
        bool anyScanLog = false;
        for (std::size_t l = 0; l < logs_.size(); ++l) {
            const auto* log = std::get_if<ScanLog>(&logs_[l]);
            if (!log) continue;
            anyScanLog = true;
            for (const Stretch& stretch : stretchesOf(*log, log->analysis)) {
                const std::uint64_t scans = stretch.end - stretch.first;
                if (scans >= limits_.required.scans) continue;
                openItem({"required scans", l,
                          format("%s, scans %llu to %llu", displayName(log->file).c_str(),
                                 static_cast<unsigned long long>(stretch.first + 1),
                                 static_cast<unsigned long long>(stretch.end)),
                          format("%s of the %llu required in each stretch (limit requirements.scans)",
                                 plural(scans, "scan", "scans").c_str(),
                                 static_cast<unsigned long long>(limits_.required.scans)),
                          Place{Place::Kind::checks}, static_cast<double>(scans),
                          static_cast<double>(limits_.required.scans), "scans"});
            }
        }
        if (!anyScanLog)
            openItem({"required scans", noLog, "requirements",
                      "no 48-channel log, where " + scansText + " are required (limit requirements.scans)",
                      Place{Place::Kind::limits}, 0, static_cast<double>(limits_.required.scans), "scans"});
    }

    void passRequirement(const PassRequirement& required) {
        std::uint64_t steady = 0, moving = 0;
        for (std::size_t l = 0; l < logs_.size(); ++l) {
            const auto* log = std::get_if<HistLog>(&logs_[l]);
            for (std::size_t p = 0; log && p < log->passes.size(); ++p)
                if (log->passes[p].channel == required.channel && log->passes[p].range == required.range)
                    ++(analysis_.passes.judgements[l][p].steady ? steady : moving);
        }
        const std::string where = format("CH%02u %s", required.channel, rangeText(required.range));
        const std::string key =
            format(" (limit requirements.channels.%u.\"%s\")", required.channel, rangeText(required.range));
        const auto shortOf = [&](std::uint64_t have, std::uint64_t need, const char* kind) {
            if (have >= need) return;
            openItem({"required passes", noLog, where,
                      format("%llu %s pass%s of the %llu required", static_cast<unsigned long long>(have), kind,
                             have == 1 ? "" : "es", static_cast<unsigned long long>(need)) +
                          key,
                      Place{Place::Kind::limits}, static_cast<double>(have), static_cast<double>(need), "passes"});
        };
        shortOf(steady, required.steadyPasses, "steady");
        shortOf(moving, required.movingPasses, "moving");
        if (!required.codeDensity || moving < required.movingPasses || moving == 0) return;
        for (const CodeDensity& density : analysis_.passes.densities)
            if (density.channel == required.channel && density.range == required.range && !density.tested)
                openItem({"required code density",
                          noLog,
                          where,
                          "the code-density test is required, and " + densityNotTestedText(density) + key,
                          Place{Place::Kind::limits},
                          {},
                          {},
                          ""});
    }

    // The limits that no log gave anything to judge against.
    void unusedLimits() {
        const auto has = [](const std::vector<int>& ranges, int range) {
            return std::find(ranges.begin(), ranges.end(), range) != ranges.end();
        };
        for (std::size_t r = 0; r < inputRanges.size(); ++r) {
            const RangeLimits& range = limits_.ranges[r];
            const std::string where = format("limits of %s", inputRanges[r].displayText);
            const int index = static_cast<int>(r);
            if ((range.maxNoiseCodes || range.maxSpanCodes) && !has(steadyRanges_, index))
                limitNotJudged(
                    {"noise and span limits",
                     noLog,
                     where,
                     format("no steady histogram pass on %s to judge max_noise_codes or max_span_codes against",
                            inputRanges[r].displayText),
                     Place{Place::Kind::limits},
                     {},
                     {},
                     ""});
            if ((range.maxDnlLsb || range.maxInlLsb) && !has(densityRanges_, index))
                limitNotJudged({"DNL and INL limits",
                                noLog,
                                where,
                                format("no tested code density of the passes of a moving input on %s to judge "
                                       "max_dnl_lsb or max_inl_lsb against",
                                       inputRanges[r].displayText),
                                Place{Place::Kind::limits},
                                {},
                                {},
                                ""});
        }
        unusedLevelsInVolts();
        std::vector<unsigned> codes;
        bool scanLimits = limits_.scanMaxNoiseCodes || limits_.scanMaxDriftCodes;
        for (unsigned channel = 0; channel < channelCount; ++channel) {
            const ChannelLimits& limits = limits_.channels[channel];
            if (limits.codes) codes.push_back(channel);
            scanLimits = scanLimits || limits.scanMaxNoiseCodes || limits.scanMaxDriftCodes;
        }
        if (!scanLimitsJudged_ && (!codes.empty() || scanLimits))
            limitNotJudged({"scan limits",
                            noLog,
                            "limits for 48-channel logs",
                            scanLogsRead_
                                ? "the card of the 48-channel logs does not answer, so the scan limits and the "
                                  "levels in codes are not judged"
                                : "no 48-channel log with a completed scan to judge the scan limits and the "
                                  "levels in codes against",
                            Place{Place::Kind::limits},
                            {},
                            {},
                            ""});
    }

    // Each level in volts, of a channel on any range or on one: judged by a steady pass it holds
    // for, or listed here.
    void unusedLevelsInVolts() {
        std::string unjudged;
        const auto judgedOn = [&](unsigned channel, int range) {
            return std::find(levelsJudged_.begin(), levelsJudged_.end(), std::pair<unsigned, int>{channel, range}) !=
                   levelsJudged_.end();
        };
        for (unsigned channel = 0; channel < channelCount; ++channel) {
            const ChannelLimits& limits = limits_.channels[channel];
            if (limits.volts && !judgedOn(channel, -1))
                unjudged += format("%sCH%02u", unjudged.empty() ? "" : ", ", channel);
            for (std::size_t r = 0; r < inputRanges.size(); ++r)
                if (limits.voltsOnRange[r] && !judgedOn(channel, static_cast<int>(r)))
                    unjudged +=
                        format("%sCH%02u on %s", unjudged.empty() ? "" : ", ", channel, inputRanges[r].displayText);
        }
        if (!unjudged.empty())
            limitNotJudged({"level limits in volts",
                            noLog,
                            "limits of " + unjudged,
                            "level_volts: no steady histogram pass of these channels on a range their level holds for "
                            "(a scan row holds no range, so a level in volts cannot be judged on it)",
                            Place{Place::Kind::limits},
                            {},
                            {},
                            ""});
    }

    // Every figure with an uncertainty, and every channel that never changed, now that the number
    // of tests is known. Half of the report's false-fault rate is the code-density tests' (the
    // analysis shares it among them); the other half is shared among the verdict's tests here.
    void decideDeferred() {
        const std::size_t tests = tests_ + measured_.size() + unchanged_.size();
        const double rate = rateOfEach(rateOfEach(reportFalseFaultRate, 2), tests);
        const double z = oneSidedZ(rate);
        std::vector<std::vector<std::size_t>> undecided;  // by check and place, in the order first met
        for (std::size_t m = 0; m < measured_.size(); ++m) {
            Deferred& deferred = measured_[m];
            MeasuredDecision decision = decide(deferred.measured, z);
            deferred.measured.line.what = std::move(decision.what);
            deferred.more = decision.more;
            if (decision.conformity == Conformity::undecided) {
                const auto same = std::find_if(undecided.begin(), undecided.end(), [&](const auto& group) {
                    const Deferred& first = measured_[group.front()];
                    return first.measured.line.check == deferred.measured.line.check && first.where == deferred.where;
                });
                (same == undecided.end() ? undecided.emplace_back() : *same).push_back(m);
                continue;
            }
            if (decision.conformity == Conformity::within) {
                passedCheck(std::move(deferred.measured.line));
                continue;
            }
            ++verdict_.judged;
            if (deferred.group != noGroup)
                groups_[deferred.group].members.push_back(std::move(deferred.member));
            else
                verdict_.faults.push_back(std::move(deferred.measured.line));
        }
        for (const std::vector<std::size_t>& group : undecided) undecidedLine(group);
        for (Unchanged& unchanged : unchanged_) unchangedDecided(unchanged, rate);
    }

    // One line for the undecided figures of one check in one place: which, and how much more data
    // would decide them all.
    void undecidedLine(const std::vector<std::size_t>& group) {
        Deferred& first = measured_[group.front()];
        if (group.size() == 1) {
            openItem(std::move(first.measured.line));
            return;
        }
        std::string items;
        double more = 0;
        for (std::size_t m : group) {
            items += (items.empty() ? "" : ", ") + measured_[m].item;
            more = measured_[m].more <= 0 || more < 0 ? -1 : std::max(more, measured_[m].more);
        }
        VerdictLine line = std::move(first.measured.line);
        line.where = first.where;
        line.figure.reset();
        line.bound.reset();
        if (line.place.kind == Place::Kind::channel) line.place = Place{Place::Kind::checks};
        line.what = format("the %ss of %s (%zu): each figure lies within its uncertainty of its limit; ",
                           line.check.c_str(), items.c_str(), group.size()) +
                    moreToDecideText(first.measured, more < 0 ? 0 : more, "them all");
        openItem(std::move(line));
    }

    void unchangedDecided(Unchanged& unchanged, double rate) {
        const double chance = chanceOfOneCode(unchanged.noise, unchanged.scans);
        const std::string because =
            format(" (the quietest other channel, %.2f codes rms, would read one code over them by a chance of %.2g",
                   unchanged.noise, chance);
        if (chance < rate) {
            ++verdict_.judged;
            unchanged.line.what += because + ")";
            verdict_.faults.push_back(std::move(unchanged.line));
            return;
        }
        const double each = chanceOfOneCode(unchanged.noise, 1);
        const double needed = each < 1 ? std::ceil(std::log(rate) / std::log(each)) : HUGE_VAL;
        unchanged.line.what += because + (needed <= 1e6 ? format("; about %.0f scans would decide it)", needed)
                                                        : std::string("; so quiet an input can read one code over "
                                                                      "a million scans)"));
        notJudged(std::move(unchanged.line));
    }

    // A cause above the lines it explains: its group of faults first, and a channel over range
    // before the rest of what could not be judged.
    void putCausesFirst() {
        std::vector<VerdictLine> causes;
        for (CauseGroup& group : groups_) {
            if (group.members.empty()) continue;
            std::string members;
            for (const std::string& member : group.members) members += (members.empty() ? "" : ", ") + member;
            group.line.what +=
                format(": %zu channel%s: ", group.members.size(), group.members.size() == 1 ? "" : "s") + members;
            causes.push_back(std::move(group.line));
        }
        verdict_.faults.insert(verdict_.faults.begin(), std::make_move_iterator(causes.begin()),
                               std::make_move_iterator(causes.end()));
        std::stable_partition(verdict_.notJudged.begin(), verdict_.notJudged.end(),
                              [](const VerdictLine& line) { return line.check == "over range"; });
    }

    // What the verdict rests on, in one line: so that nobody takes one pass for a card test.
    std::string coverage() const {
        std::vector<std::pair<unsigned, int>> channelRanges;
        std::uint64_t steady = 0, moving = 0, scans = 0, scanLogs = 0;
        for (std::size_t l = 0; l < logs_.size(); ++l) {
            if (const auto* scan = std::get_if<ScanLog>(&logs_[l])) {
                ++scanLogs;
                scans += scan->scans;
                continue;
            }
            const HistLog& hist = std::get<HistLog>(logs_[l]);
            for (std::size_t p = 0; p < hist.passes.size(); ++p) {
                ++(analysis_.passes.judgements[l][p].steady ? steady : moving);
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
            text +=
                " of " + plural(channelRanges.size(), "channel and range", "channels and ranges") + " (" + where + ")";
        text += "; " + plural(scans, "scan", "scans") + " of 48 channels in " + plural(scanLogs, "log", "logs");
        return text;
    }

    struct Deferred {
        Measured measured;
        std::string where, item;      // the place its undecided line shares, and its own name there
        std::size_t group = noGroup;  // the cause its fault goes under, as `member`
        std::string member;
        double more = 0;
    };

    const std::vector<Log>& logs_;
    const Analysis& analysis_;
    const Limits& limits_;
    const bool limited_;
    Verdict verdict_;
    std::size_t tests_ = 0;  // judged at once: tests that could have said fault
    std::size_t open_ = 0;   // lines that keep the verdict from a pass
    std::vector<Deferred> measured_;
    std::vector<Unchanged> unchanged_;
    std::vector<CauseGroup> groups_;
    std::vector<std::size_t> movingUnderSteadyLimits_;  // densities
    std::vector<int> steadyRanges_, densityRanges_;
    std::vector<std::pair<unsigned, int>> levelsJudged_;  // channel and range; -1 for its level on any range
    bool scanLogsRead_ = false;                           // a 48-channel log with a scan
    bool scanLimitsJudged_ = false;                       // and a card that answers in it
};

}  // namespace

Verdict judge(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits) {
    return Judge(logs, analysis, limits).run();
}

}  // namespace report
