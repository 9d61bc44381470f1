// The card's verdict. Each check either judges (within, or a fault with its figure and bound) or
// says why it cannot; nothing the operator asked for is skipped in silence, since a limit left out
// would pass a card it never looked at.
#include "analyse/verdict.hpp"

#include <algorithm>
#include <cmath>

#include "analyse/scan_findings.hpp"
#include "model/text.hpp"
#include "model/number_text.hpp"
#include "analyse/analysis_texts.hpp"

namespace report {

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::pass:
            return "pass";
        case Outcome::fault:
            return "fault";
        case Outcome::notJudged:
            break;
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

// A steady input of 0.3 codes rms sitting mid-code reads the same code 9 times in 10: over 100
// scans all alike by chance about 3 times in 100,000. Fewer scans cannot tell a dead channel.
constexpr std::uint64_t leastScansForAChange = 100;

std::string channelList(const std::vector<unsigned>& channels) {
    std::string text;
    for (unsigned channel : channels) text += format("%sCH%02u", text.empty() ? "" : ", ", channel);
    return text;
}

// The limit's key in the limits file, which the verdict block names once at its top.
std::string limitsKey(const Limits&, const std::string& key) { return "limit " + key; }

std::string rangeKey(int range, const char* key) {
    return format("ranges.\"%s\".%s", inputRanges[static_cast<std::size_t>(range)].displayText, key);
}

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
        if (limited_) unusedLimits();
        verdict_.outcome = !verdict_.faults.empty() ? Outcome::fault
                           : verdict_.judged > 0    ? Outcome::pass
                                                    : Outcome::notJudged;
        return std::move(verdict_);
    }

private:
    // One check judged: a fault when `atFault`.
    void judged(bool atFault, VerdictLine line) {
        ++verdict_.judged;
        if (atFault) verdict_.faults.push_back(std::move(line));
    }
    void notJudged(VerdictLine line) { verdict_.notJudged.push_back(std::move(line)); }

    void histLog(std::size_t l, const HistLog& log) {
        const std::string file = displayName(log.file);
        if (log.passes.empty()) {
            notJudged({"passes", l, file, "no completed pass", Place{Place::Kind::log}, {}, {}, ""});
            return;
        }
        for (std::size_t p = 0; p < log.passes.size(); ++p) {
            const Pass& pass = log.passes[p];
            const PassJudgement& judgement = analysis_.passes.judgements[l][p];
            const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
            const std::string where = format("%s line %llu (pass %zu), CH%02u %s", file.c_str(),
                                             static_cast<unsigned long long>(pass.line), p + 1, pass.channel,
                                             range.displayText);
            const Place anchor{Place::Kind::pass, p};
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
            judged(!judgement.missing.empty(),
                   {"missing codes", l, where,
                    "missing codes " + formatCodes(judgement.missing, 40) +
                        format(" (count 0 where the pass's normal curve expects %.1f or more samples: an empty "
                               "code by chance is then under 1%% likely over all the steady passes' codes)",
                               analysis_.passes.steadyLeastExpected),
                    anchor, static_cast<double>(judgement.missing.size()), 0, "codes"});
            if (rangeLimits.maxNoiseCodes)
                judged(pass.sd > *rangeLimits.maxNoiseCodes,
                       {"noise limit", l, where,
                        format("RMS noise %.2f codes, above the limit %.2f codes (", pass.sd, *rangeLimits.maxNoiseCodes) +
                            limitsKey(limits_, rangeKey(pass.range, "max_noise_codes")) + ")",
                        anchor, pass.sd, *rangeLimits.maxNoiseCodes, "codes"});
            if (rangeLimits.maxSpanCodes)
                judged(pass.span() > *rangeLimits.maxSpanCodes,
                       {"span limit", l, where,
                        format("peak-to-peak span %u codes, above the limit %g codes (", pass.span(),
                               *rangeLimits.maxSpanCodes) +
                            limitsKey(limits_, rangeKey(pass.range, "max_span_codes")) + ")",
                        anchor, static_cast<double>(pass.span()), *rangeLimits.maxSpanCodes, "codes"});
            if (level) {
                levelVoltsJudged_.push_back(pass.channel);
                // Code k stands for the range's low end plus k LSB.
                const double lsb = lsbVolts(range);
                const double volts = (range.bipolar ? -range.fullScale : 0) + pass.mean * lsb;
                const double off = volts - level->level;
                judged(std::fabs(off) > level->tolerance,
                       {"level limit", l, where,
                        format("mean %.4f V (code %.2f), %+.4f V off the level %.4f V, beyond the tolerance "
                               "\xC2\xB1%.4f V (",
                               volts, pass.mean, off, level->level, level->tolerance) +
                            limitsKey(limits_, limits_.channels[pass.channel].voltsOnRange[static_cast<std::size_t>(pass.range)]
                                                  ? format("channels.%u.ranges.\"%s\".level_volts", pass.channel,
                                                           range.displayText)
                                                  : format("channels.%u.level_volts", pass.channel)) + ")",
                        anchor, volts, level->tolerance, "V"});
            }
        }
    }

    void scanLog(std::size_t l, const ScanLog& log) {
        const std::string file = displayName(log.file);
        haveScanLog_ = true;
        if (log.scans == 0) {
            notJudged({"scans", l, file, "no completed scan", Place{Place::Kind::log}, {}, {}, ""});
            return;
        }
        const Place anchor{Place::Kind::checks};
        const std::vector<Finding> found = findings(log);
        // An absent card reads 4095 everywhere: every other check would only restate it.
        if (!found.empty() && found.front().kind == Finding::Kind::cardAbsent) {
            judged(true, {"card absent", l, file, found.front().text, anchor, {}, {}, ""});
            return;
        }
        ++verdict_.judged;  // the card answers
        bool stuck = false;
        for (const Finding& finding : found) {
            if (finding.kind != Finding::Kind::stuckBit) continue;
            stuck = true;
            judged(true, {"stuck bit", l, file, finding.text, anchor, {}, {}, ""});
        }
        if (!stuck) ++verdict_.judged;

        const std::vector<Stretch> stretches = stretchesOf(log, log.analysis);
        for (std::size_t channel = 0; channel < channelCount && log.scans >= leastScansForAChange; ++channel) {
            const ChannelSummary& summary = log.channels[channel];
            const std::optional<Level>& level = limits_.channels[channel].codes;
            // A jig that feeds a channel a clipped or grounded level expects it never to change:
            // the level check judges that channel instead.
            const bool expected = summary.min == summary.max && level &&
                                  std::fabs(summary.min - level->level) <= level->tolerance;
            if (expected) continue;
            judged(summary.min == summary.max,
                   {"channel never changes", l, format("%s, CH%02zu", file.c_str(), channel),
                    format("never changes over %llu scans: always code %u", static_cast<unsigned long long>(log.scans),
                           summary.min),
                    Place{Place::Kind::channel, 0, 0, channel}, summary.min, {}, "codes"});
        }
        if (log.scans < leastScansForAChange)
            notJudged({"channel never changes", l, file,
                       format("%llu scan%s: whether a channel never changes needs at least %llu (a quiet input, or a "
                              "clipped one for a while, reads one code over a few scans)",
                              static_cast<unsigned long long>(log.scans), log.scans == 1 ? "" : "s",
                              static_cast<unsigned long long>(leastScansForAChange)),
                       anchor, {}, {}, ""});
        if (!limited_) return;

        for (std::size_t s = 0; s < stretches.size(); ++s) {
            const Stretch& stretch = stretches[s];
            const std::string scans =
                stretches.size() > 1 ? format(", scans %llu to %llu", static_cast<unsigned long long>(stretch.first + 1),
                                              static_cast<unsigned long long>(stretch.end))
                                     : "";
            std::vector<unsigned> driftUnjudged;
            for (std::size_t channel = 0; channel < channelCount; ++channel) {
                const ChannelSummary& piece = (*stretch.channels)[channel];
                const std::string where = format("%s%s, CH%02zu", file.c_str(), scans.c_str(), channel);
                const Place at{Place::Kind::channel, 0, s, channel};
                if (const auto noise = limits_.scanNoise(static_cast<unsigned>(channel)))
                    judged(piece.sd > *noise,
                           {"noise limit", l, where,
                            format("RMS noise %.2f codes, above the limit %.2f codes (", piece.sd, *noise) +
                                limitsKey(limits_, limits_.channels[channel].scanMaxNoiseCodes
                                                       ? format("channels.%zu.scan_max_noise_codes", channel)
                                                       : "scan.max_noise_codes") +
                                ")",
                            at, piece.sd, *noise, "codes"});
                if (const auto drift = limits_.scanDrift(static_cast<unsigned>(channel))) {
                    if (!stretch.driftScans)
                        driftUnjudged.push_back(static_cast<unsigned>(channel));
                    else
                        judged(std::fabs(piece.drift()) > *drift,
                               {"drift limit", l, where,
                                format("drift %+.2f codes, beyond the limit \xC2\xB1%.2f codes (", piece.drift(), *drift) +
                                    limitsKey(limits_, limits_.channels[channel].scanMaxDriftCodes
                                                           ? format("channels.%zu.scan_max_drift_codes", channel)
                                                           : "scan.max_drift_codes") +
                                    ")",
                                at, piece.drift(), *drift, "codes"});
                }
                if (const std::optional<Level>& level = limits_.channels[channel].codes) {
                    const double off = piece.mean - level->level;
                    judged(std::fabs(off) > level->tolerance,
                           {"level limit", l, where,
                            format("mean code %.2f, %+.2f off the level %g, beyond the tolerance \xC2\xB1%g codes (",
                                   piece.mean, off, level->level, level->tolerance) +
                                limitsKey(limits_, format("channels.%zu.level_codes", channel)) + ")",
                            at, piece.mean, level->tolerance, "codes"});
                }
            }
            if (!driftUnjudged.empty())
                notJudged({"drift limit", l, format("%s%s", file.c_str(), scans.c_str()),
                           "the drift limits of " + channelList(driftUnjudged) +
                               format(": %llu scans, and the drift needs at least 10",
                                      static_cast<unsigned long long>(stretch.end - stretch.first)),
                           anchor, {}, {}, ""});
        }
    }

    void density(std::size_t d) {
        const CodeDensity& density = analysis_.passes.densities[d];
        const std::string where =
            format("code density of %s (%u pass%s)", densityName(density).c_str(), density.passes,
                   density.passes == 1 ? "" : "es");
        const Place anchor{Place::Kind::density, d};
        const RangeLimits& rangeLimits = limits_.ranges[static_cast<std::size_t>(density.range)];
        densityRanges_.push_back(density.range);
        if (std::find(movingUnderSteadyLimits_.begin(), movingUnderSteadyLimits_.end(), d) !=
            movingUnderSteadyLimits_.end())
            notJudged({"noise, span and level limits", noLog, where,
                       "passes of a moving input: the noise, span and level limits hold for steady passes only",
                       anchor, {}, {}, ""});
        if (!density.tested) {
            notJudged({"code density", noLog, where,
                       densityNotTestedText(density) + "; so the missing codes, DNL and INL of these passes are not judged",
                       anchor, {}, {}, ""});
            return;
        }
        judged(!density.missing.empty(),
               {"missing codes", noLog, where,
                "missing codes " + formatCodes(density.missing, 40) +
                    " (count 0 where the model expects so many samples that an empty code by chance is under 1% "
                    "likely over all the tested codes, allowing for samples that hang together)",
                anchor, static_cast<double>(density.missing.size()), 0, "codes"});
        const auto worstDnl = std::max_element(density.dnl.begin(), density.dnl.end(),
                                               [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        const unsigned worstDnlCode = density.firstCode + static_cast<unsigned>(worstDnl - density.dnl.begin());
        std::vector<unsigned> beyond;
        for (std::size_t i = 0; i < density.dnl.size(); ++i)
            if (std::fabs(density.dnl[i]) > density.dnlBound) beyond.push_back(density.firstCode + static_cast<unsigned>(i));
        judged(!beyond.empty(),
               {"DNL", noLog, format("%s, code %u", where.c_str(), worstDnlCode),
                format("DNL %+.2f LSB, beyond the bound \xC2\xB1%.2f LSB that a converter without fault stays within",
                       *worstDnl, density.dnlBound) +
                    (beyond.size() > 1 ? "; all codes beyond it: " + formatCodes(beyond, 20) : ""),
                anchor, *worstDnl, density.dnlBound, "LSB"});
        const auto worstInl = std::max_element(density.inl.begin(), density.inl.end(),
                                               [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        const unsigned worstInlCode = density.firstCode + static_cast<unsigned>(worstInl - density.inl.begin());
        const std::string inlWhere = format("%s, code %u", where.c_str(), worstInlCode);
        if (density.inlJudged)
            judged(std::fabs(*worstInl) > density.inlBound,
                   {"INL", noLog, inlWhere,
                    format("|INL| %.2f LSB after a best straight line, beyond the bound \xC2\xB1%.2f LSB",
                           std::fabs(*worstInl), density.inlBound),
                    anchor, std::fabs(*worstInl), density.inlBound, "LSB"});
        else
            notJudged({"INL", noLog, where, "INL: " + density.inlNotJudged, anchor, {}, {}, ""});
        if (!limited_) return;
        if (rangeLimits.maxDnlLsb)
            judged(std::fabs(*worstDnl) > *rangeLimits.maxDnlLsb,
                   {"DNL limit", noLog, format("%s, code %u", where.c_str(), worstDnlCode),
                    format("|DNL| %.2f LSB, above the limit %.2f LSB (", std::fabs(*worstDnl), *rangeLimits.maxDnlLsb) +
                        limitsKey(limits_, rangeKey(density.range, "max_dnl_lsb")) + ")",
                    anchor, std::fabs(*worstDnl), *rangeLimits.maxDnlLsb, "LSB"});
        if (rangeLimits.maxInlLsb) {
            if (density.inlJudged)
                judged(std::fabs(*worstInl) > *rangeLimits.maxInlLsb,
                       {"INL limit", noLog, inlWhere,
                        format("|INL| %.2f LSB, above the limit %.2f LSB (", std::fabs(*worstInl), *rangeLimits.maxInlLsb) +
                            limitsKey(limits_, rangeKey(density.range, "max_inl_lsb")) + ")",
                        anchor, std::fabs(*worstInl), *rangeLimits.maxInlLsb, "LSB"});
            else
                notJudged({"INL limit", noLog, where, "the INL limit: " + density.inlNotJudged, anchor, {}, {}, ""});
        }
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
                notJudged({"noise and span limits", noLog, where,
                           format("no steady histogram pass on %s to judge max_noise_codes or max_span_codes against",
                                  inputRanges[r].displayText),
                           Place{Place::Kind::limits}, {}, {}, ""});
            if ((range.maxDnlLsb || range.maxInlLsb) && !has(densityRanges_, index))
                notJudged({"DNL and INL limits", noLog, where,
                           format("no passes of a moving input on %s for a code density to judge max_dnl_lsb or "
                                  "max_inl_lsb against",
                                  inputRanges[r].displayText),
                           Place{Place::Kind::limits}, {}, {}, ""});
        }
        std::vector<unsigned> volts, codes;
        bool scanLimits = limits_.scanMaxNoiseCodes || limits_.scanMaxDriftCodes;
        for (unsigned channel = 0; channel < channelCount; ++channel) {
            const ChannelLimits& limits = limits_.channels[channel];
            const bool anyVolts = limits.volts || std::any_of(limits.voltsOnRange.begin(), limits.voltsOnRange.end(),
                                                              [](const auto& level) { return level.has_value(); });
            if (anyVolts && std::find(levelVoltsJudged_.begin(), levelVoltsJudged_.end(), channel) ==
                                levelVoltsJudged_.end())
                volts.push_back(channel);
            if (limits.codes) codes.push_back(channel);
            scanLimits = scanLimits || limits.scanMaxNoiseCodes || limits.scanMaxDriftCodes;
        }
        if (!volts.empty())
            notJudged({"level limits in volts", noLog, "limits of " + channelList(volts),
                       "level_volts: no steady histogram pass of these channels on a range their level holds for "
                       "(a scan row holds no range, so a level in volts cannot be judged on it)",
                       Place{Place::Kind::limits}, {}, {}, ""});
        if (!haveScanLog_ && (!codes.empty() || scanLimits))
            notJudged({"scan limits", noLog, "limits for 48-channel logs",
                       "no 48-channel log to judge the scan limits and the levels in codes against", Place{Place::Kind::limits}, {},
                       {}, ""});
    }

    const std::vector<Log>& logs_;
    const Analysis& analysis_;
    const Limits& limits_;
    const bool limited_;
    Verdict verdict_;
    std::vector<std::size_t> movingUnderSteadyLimits_;  // densities
    std::vector<int> steadyRanges_, densityRanges_;
    std::vector<unsigned> levelVoltsJudged_;
    bool haveScanLog_ = false;
};

}  // namespace

Verdict judge(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits) {
    return Judge(logs, analysis, limits).run();
}

}  // namespace report
