// The card's verdict. Each check either judges (within, or a fault with its figure and bound) or
// says why it cannot; nothing the operator asked for is skipped in silence, since a limit left out
// would pass a card it never looked at.
#include "analyse/verdict.hpp"

#include <algorithm>
#include <cmath>

#include "analyse/decision.hpp"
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
                        format(" (count 0 where the normal curve of the pass's noise before quantising expects %.1f "
                               "or more samples: an empty code by chance is then within the report's false-fault "
                               "rate over all the steady passes' codes)",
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
        if (density.samePhases) {
            notJudged({"code density", noLog, where,
                       format("every pass seems to sample the same phases of a periodic input: the passes are alike and "
                              "their counts show a pattern of %.2f LSB rms from code to code that repeats in every "
                              "pass, as a period that the pass of 3.003 s holds a whole number of times (or nearly) "
                              "leaves; so the missing codes, DNL and INL are not judged (feed a period that is no "
                              "simple fraction of 3.003 s or of 3 ms, or let the generator run free of the card's clock)",
                              density.commonPattern),
                       anchor, {}, {}, ""});
            return;
        }
        for (const CodeDensity::StuckBit& stuck : density.stuckBits)
            judged(true, {"stuck bit", noLog, where,
                          format("bit %u stuck at %u: every tested code with bit %u at %u is empty", stuck.bit,
                                 stuck.level, stuck.bit, 1 - stuck.level),
                          anchor, {}, {}, ""});
        if (density.stuckBits.empty()) ++verdict_.judged;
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
        return format("%s (%s): the DNL averages %+.2f LSB over codes %u to %u, as no converter's does: neither a "
                      "ramp nor a sine describes the sum (passes of more than one input on this channel and range, "
                      "or an input of another shape), so the %s is not judged; log each input on its own range or "
                      "channel",
                      what, source.c_str(), density.misfit, density.misfitCode,
                      density.misfitCode + CodeDensity::misfitWindow - 1, what);
    }

    // The tolerance of the limits file, or the default, with where it comes from.
    std::pair<double, std::string> toleranceOf(const std::optional<double>& limit, int range, const char* key,
                                               double fallback) const {
        if (limited_ && limit) return {*limit, limitsKey(limits_, rangeKey(range, key))};
        return {fallback, "the default tolerance"};
    }

    // Missing codes and the DNL, judged against the tolerance with the DNL bound as the guard band.
    void densityDnl(const CodeDensity& density, const std::string& where, const Place& anchor,
                    const RangeLimits& rangeLimits) {
        const std::string check = limited_ && rangeLimits.maxDnlLsb ? "DNL limit" : "DNL";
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
            notJudged({"missing codes", noLog, where,
                       format("missing codes: %u of the tested codes expect too few samples for an empty one to "
                              "tell (more passes of this input would)",
                              density.thinCodes),
                       anchor, {}, {}, ""});
        if (density.dnlBound > CodeDensity::dnlBoundTooWide) {
            notJudged({check, noLog, where,
                       format("DNL: each code's DNL could be off by \xC2\xB1%.2f LSB at these passes, too wide to "
                              "tell a missing code from a good one (a judgement needs at most %.0f LSB: about %u "
                              "more passes of this input)",
                              density.dnlBound, CodeDensity::dnlBoundTooWide,
                              passesToDecide(density, 0, density.dnlBound, CodeDensity::dnlBoundTooWide)),
                       anchor, {}, {}, ""});
            return;
        }
        const auto [tolerance, source] = toleranceOf(rangeLimits.maxDnlLsb, density.range, "max_dnl_lsb",
                                                     defaultDnlTolerance);
        if (std::fabs(density.misfit) > CodeDensity::misfitLimit) {
            notJudged({check, noLog, where, misfitText(density, "DNL", source), anchor, {}, {}, ""});
            return;
        }
        const double worst = std::fabs(density.worstDnl);
        std::vector<unsigned> beyond;
        for (std::size_t i = 0; i < density.dnl.size(); ++i)
            if (judgeUpperLimit(std::fabs(density.dnl[i]), density.dnlBound, tolerance) == Conformity::beyond)
                beyond.push_back(density.firstCode + static_cast<unsigned>(i));
        const std::string dnlWhere = format("%s, code %u", where.c_str(), density.worstDnlCode);
        const std::string figures =
            format("|DNL| %.2f LSB \xC2\xB1%.2f, against the tolerance %.2f LSB (%s)", worst, density.dnlBound,
                   tolerance, source.c_str());
        const std::string allBeyond = beyond.size() > 1 ? "; all codes so: " + formatCodes(beyond, 20) : "";
        judgeFigure(density, {check, noLog, dnlWhere, figures, anchor, worst, tolerance, "LSB"}, density.dnlBound,
                    "DNL", allBeyond);
    }

    // `line` holds the figure against its tolerance, `bound` its uncertainty: a fault, a pass, or not
    // judged with the passes that would tell.
    void judgeFigure(const CodeDensity& density, VerdictLine line, double bound, const char* what,
                     const std::string& moreWhenBeyond) {
        switch (judgeUpperLimit(*line.figure, bound, *line.bound)) {
            case Conformity::beyond:
                line.what += ": beyond it by more than its uncertainty" + moreWhenBeyond;
                judged(true, std::move(line));
                break;
            case Conformity::within:
                judged(false, std::move(line));
                break;
            case Conformity::undecided:
                line.what += format(": too close to tell (about %u more passes of this input would tell, were the "
                                    "%s as it is)",
                                    passesToDecide(density, *line.figure, bound, *line.bound), what);
                notJudged(std::move(line));
                break;
        }
    }

    // The INL against the tolerance with its bound as the guard band, where the passes can tell it.
    void densityInl(const CodeDensity& density, const std::string& where, const Place& anchor,
                    const RangeLimits& rangeLimits) {
        const auto [tolerance, source] = toleranceOf(rangeLimits.maxInlLsb, density.range, "max_inl_lsb",
                                                     defaultInlTolerance);
        const std::string check = limited_ && rangeLimits.maxInlLsb ? "INL limit" : "INL";
        if (!density.inlJudged) {
            notJudged({check, noLog, where, "INL (" + source + "): " + density.inlNotJudged, anchor, {}, {}, ""});
            return;
        }
        if (std::fabs(density.misfit) > CodeDensity::misfitLimit) {
            notJudged({check, noLog, where, misfitText(density, "INL", source), anchor, {}, {}, ""});
            return;
        }
        const double worst = std::fabs(density.worstInl);
        const std::string inlWhere = format("%s, code %u", where.c_str(), density.worstInlCode);
        const std::string figures =
            format("|INL| %.2f LSB \xC2\xB1%.2f after a best straight line, against the tolerance %.2f LSB (%s)",
                   worst, density.inlBound, tolerance, source.c_str());
        judgeFigure(density, {check, noLog, inlWhere, figures, anchor, worst, tolerance, "LSB"}, density.inlBound,
                    "INL", "");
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
