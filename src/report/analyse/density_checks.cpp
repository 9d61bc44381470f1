// quelnix-report: the checks of a code density, the passes of a moving input added up on one
// channel and range: stuck bits, missing codes, the DNL and the INL against their tolerances, each
// with its bound as the guard band.
#include <algorithm>
#include <cmath>

#include "analyse/analysis_texts.hpp"
#include "analyse/decision.hpp"
#include "analyse/judging.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"

namespace report {
namespace {

// Whether the limits file's requirements ask for this code density.
bool densityRequired(const Judging& j, const CodeDensity& density) {
    return std::any_of(
        j.limits.required.passes.begin(), j.limits.required.passes.end(), [&](const PassRequirement& required) {
            return required.codeDensity && required.channel == density.channel && required.range == density.range;
        });
}

// A figure of a code density left undecided. Where a jig's DNL or INL limit, or its requirement of
// this code density, asks for it, it holds back a pass; so it does where no requirements or plan
// say what a pass needs: a bowed converter whose INL the input cannot show must not pass on its
// missing codes alone.
void densityNotJudged(Judging& j, Check check, bool asked) {
    j.notJudged(std::move(check), asked ? Need::always : Need::withoutPlan);
}

// What would decide the density's undecided figures, computed with it (CodeDensity::remedy).
std::string toDecide(const CodeDensity& density) {
    if (!density.remedy.needed) return "";
    return (density.remedy.possible ? "; to decide: " : "; ") + density.remedy.text;
}

std::string misfitText(const CodeDensity& density, const char* what, const std::string& source) {
    return format(
        "%s (%s): the DNL averages %+.2f LSB over codes %u to %u, as no converter's does: neither a "
        "ramp nor a sine describes the sum (passes of more than one input on this channel and range, "
        "or an input of another shape), so the %s is not judged; log each input on its own range or "
        "channel",
        what, source.c_str(), density.misfit, density.misfitCode, density.misfitCode + CodeDensity::misfitWindow - 1,
        what);
}

// The tolerance of the limits file, or the default, with where it comes from.
std::pair<double, std::string> toleranceOf(const Judging& j, const std::optional<double>& limit, int range,
                                           const char* key, double fallback) {
    if (j.limited && limit) return {*limit, "limit " + rangeKey(range, key)};
    return {fallback, "the default tolerance"};
}

// `line` holds the figure against its tolerance, `bound` its uncertainty: a fault, a pass, or not
// judged with the passes that would tell; `limitAsked` when a limit of the file asked for it.
void judgeFigure(Judging& j, const CodeDensity& density, Check line, double bound, const std::string& moreWhenBeyond,
                 bool limitAsked) {
    switch (judgeUpperLimit(*line.figure, bound, *line.bound)) {
        case Conformity::beyond:
            line.what += ": beyond it by more than its uncertainty" + moreWhenBeyond;
            j.judged(true, std::move(line));
            break;
        case Conformity::within: j.judged(false, std::move(line)); break;
        case Conformity::undecided:
            line.what += ": too close to tell" + toDecide(density);
            densityNotJudged(j, std::move(line), limitAsked);
            break;
    }
}

// Missing codes and the DNL, judged against the tolerance with the DNL bound as the guard band.
void densityDnl(Judging& j, const CodeDensity& density, const std::string& where, const Place& anchor,
                const RangeLimits& rangeLimits) {
    const bool dnlLimitAsked = (j.limited && rangeLimits.maxDnlLsb) || densityRequired(j, density);
    const CheckKind check = dnlLimitAsked ? CheckKind::dnlLimit : CheckKind::dnl;
    // An empty code where the model expects plenty is missing whatever the DNL's bound; none
    // missing says something only where every code could have shown it.
    if (!density.missing.empty() || density.thinCodes == 0)
        j.judged(!density.missing.empty(),
                 {CheckKind::missingCodes, noLog, where,
                  "missing codes " + formatCodes(density.missing, 40) +
                      " (count 0 where the model expects so many samples that an empty code by chance is within "
                      "the report's false-fault rate, allowing for samples that hang together)",
                  anchor, static_cast<double>(density.missing.size()), 0, "codes"});
    else
        densityNotJudged(j,
                         {CheckKind::missingCodes,
                          noLog,
                          where,
                          format("missing codes: %u of the tested codes expect too few samples for an empty one to "
                                 "tell",
                                 density.thinCodes) +
                              toDecide(density),
                          anchor,
                          {},
                          {},
                          ""},
                         false);
    if (density.dnlBound > CodeDensity::dnlBoundTooWide) {
        densityNotJudged(j,
                         {check,
                          noLog,
                          where,
                          format("DNL: each code's DNL could be off by \xC2\xB1%.2f LSB at these passes, too wide to "
                                 "tell a missing code from a good one (a judgement needs at most %.0f LSB)",
                                 density.dnlBound, CodeDensity::dnlBoundTooWide) +
                              toDecide(density),
                          anchor,
                          {},
                          {},
                          ""},
                         dnlLimitAsked);
        return;
    }
    const auto [tolerance, source] =
        toleranceOf(j, rangeLimits.maxDnlLsb, density.range, "max_dnl_lsb", defaultDnlTolerance);
    if (std::fabs(density.misfit) > CodeDensity::misfitLimit) {
        densityNotJudged(j, {check, noLog, where, misfitText(density, "DNL", source), anchor, {}, {}, ""},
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
    judgeFigure(j, density, {check, noLog, dnlWhere, figures, anchor, worst, tolerance, "LSB"}, density.dnlBound,
                allBeyond, dnlLimitAsked);
}

// The INL against the tolerance with its bound as the guard band, where the passes can tell it.
void densityInl(Judging& j, const CodeDensity& density, const std::string& where, const Place& anchor,
                const RangeLimits& rangeLimits) {
    const auto [tolerance, source] =
        toleranceOf(j, rangeLimits.maxInlLsb, density.range, "max_inl_lsb", defaultInlTolerance);
    const bool inlLimitAsked = (j.limited && rangeLimits.maxInlLsb) || densityRequired(j, density);
    const CheckKind check = inlLimitAsked ? CheckKind::inlLimit : CheckKind::inl;
    if (!density.inlJudged) {
        densityNotJudged(j,
                         {check,
                          noLog,
                          where,
                          "INL (" + source + "): " + density.inlNotJudged + toDecide(density),
                          anchor,
                          {},
                          {},
                          ""},
                         inlLimitAsked);
        return;
    }
    if (std::fabs(density.misfit) > CodeDensity::misfitLimit) {
        densityNotJudged(j, {check, noLog, where, misfitText(density, "INL", source), anchor, {}, {}, ""},
                         inlLimitAsked);
        return;
    }
    const double worst = std::fabs(density.worstInl);
    const std::string inlWhere = format("%s, code %u", where.c_str(), density.worstInlCode);
    const std::string figures =
        format("|INL| %.2f LSB \xC2\xB1%.2f after a best straight line, against the tolerance %.2f LSB (%s)", worst,
               density.inlBound, tolerance, source.c_str());
    judgeFigure(j, density, {check, noLog, inlWhere, figures, anchor, worst, tolerance, "LSB"}, density.inlBound, "",
                inlLimitAsked);
}

std::string stuckBitText(const CodeDensity::StuckBit& stuck) {
    if (!stuck.atMidScale)
        return format("bit %u stuck at %u: every tested code with bit %u at %u is empty", stuck.bit, stuck.level,
                      stuck.bit, 1 - stuck.level);
    return format(
        "bit %u stuck at %u, or codes that fold at mid-scale: the input runs at full density (%.0f samples a "
        "code) into code %u and no sample passes it, where a converter's noise of %.1f LSB rms or more would put "
        "about %.0f in code %u",
        stuck.bit, stuck.level, stuck.edgeCount, stuck.level ? codeCount / 2 : codeCount / 2 - 1,
        CodeDensity::transitionNoiseFloor, stuck.spill, stuck.level ? codeCount / 2 - 1 : codeCount / 2);
}

// Whether the report's data shows the top bit at both levels, or this density answers for it: its
// codes cross mid-scale, or it found the bit stuck, or it is not the first density that cannot
// (one line for the report). Passes on either side of mid-scale, or a scan in which the bit
// toggled, show it.
bool topBitShown(const Judging& j, std::size_t d) {
    constexpr unsigned middle = codeCount / 2;
    const auto crosses = [](const CodeDensity& density) {
        return density.minCode < middle && density.maxCode >= middle;
    };
    const std::vector<CodeDensity>& densities = j.in.analysis.passes.densities;
    const CodeDensity& density = densities[d];
    if (crosses(density) || !density.stuckBits.empty()) return true;
    for (std::size_t other = 0; other < d; ++other)
        if (densities[other].tested && !crosses(densities[other]) && densities[other].stuckBits.empty()) return true;
    bool below = false, above = false;
    for (const Log& log : j.in.logs) {
        if (const auto* scan = std::get_if<ScanLog>(&log)) {
            if (scan->scans > 0 && (scan->bitsEverSet & middle) != 0 && (scan->bitsAlwaysSet & middle) == 0)
                return true;
            continue;
        }
        for (const Pass& pass : std::get<HistLog>(log).passes) {
            below = below || pass.minCode < middle;
            above = above || pass.maxCode >= middle;
        }
    }
    return below && above;
}

// One required check for the top bit where nothing in the report can show it (topBitShown).
void topBitNotJudged(Judging& j, const CodeDensity& density, const std::string& where, const Place& anchor) {
    const bool below = density.maxCode < codeCount / 2;
    j.notJudged({CheckKind::stuckBit,
                 noLog,
                 where,
                 format("bit 11 (value 2048): every code of these passes lies %s mid-scale, and nothing else in the "
                        "report shows the bit at %u, so a top bit stuck at %u (or codes that fold at mid-scale) "
                        "cannot be told from the input; a moving input across mid-scale would show it",
                        below ? "below" : "above", below ? 1u : 0u, below ? 0u : 1u),
                 anchor,
                 {},
                 {},
                 ""},
                Need::always);
}

}  // namespace

void judgeDensity(Judging& j, std::size_t d) {
    const CodeDensity& density = j.in.analysis.passes.densities[d];
    const std::string where = format("code density of %s (%u pass%s)", densityName(density).c_str(), density.passes,
                                     density.passes == 1 ? "" : "es");
    const Place anchor{Place::Kind::density, d};
    const RangeLimits& rangeLimits = j.limits.ranges[static_cast<std::size_t>(density.range)];
    // A jig's DNL or INL limit on this range, or its requirement of this code density, asks for it.
    const bool densityAsked =
        (j.limited && (rangeLimits.maxDnlLsb || rangeLimits.maxInlLsb)) || densityRequired(j, density);
    if (std::find(j.movingUnderSteadyLimits.begin(), j.movingUnderSteadyLimits.end(), d) !=
        j.movingUnderSteadyLimits.end())
        j.notJudged({CheckKind::noiseSpanAndLevelLimits,
                     noLog,
                     where,
                     "passes of a moving input: the noise, span and level limits hold for steady passes only",
                     anchor,
                     {},
                     {},
                     ""},
                    Need::never);
    if (!density.tested) {
        j.notJudged(
            {CheckKind::codeDensity,
             noLog,
             where,
             densityNotTestedText(density) + "; so the missing codes, DNL and INL of these passes are not judged",
             anchor,
             {},
             {},
             ""},
            densityRequired(j, density) ? Need::always : Need::withoutPlan);
        return;
    }
    j.densityRanges.push_back(density.range);
    if (density.samePhases) {
        densityNotJudged(
            j,
            {CheckKind::codeDensity,
             noLog,
             where,
             format("every pass seems to sample the same phases of a periodic input: the passes are alike and "
                    "their counts show a pattern of %.2f LSB rms from code to code that repeats in every "
                    "pass, as a period that a pass (1001 samples at %s ms) holds a whole number of times (or "
                    "nearly) leaves, or a generator locked to the card's clock; so the missing codes, DNL and INL "
                    "are not judged",
                    density.commonPattern, paceSpanText(density.pace).c_str()) +
                 toDecide(density),
             anchor,
             {},
             {},
             ""},
            densityAsked);
        return;
    }
    for (const CodeDensity::StuckBit& stuck : density.stuckBits)
        j.judged(true, {CheckKind::stuckBit, noLog, where, stuckBitText(stuck), anchor, {}, {}, ""});
    if (density.stuckBits.empty())
        j.passed({CheckKind::stuckBit,
                  noLog,
                  where,
                  "no data bit stuck: the empty codes follow no bit's pattern",
                  anchor,
                  {},
                  {},
                  ""});
    if (!topBitShown(j, d)) topBitNotJudged(j, density, where, anchor);
    densityDnl(j, density, where, anchor, rangeLimits);
    densityInl(j, density, where, anchor, rangeLimits);
}

}  // namespace report
