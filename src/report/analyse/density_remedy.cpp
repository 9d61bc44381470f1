// What would decide the figures a code density leaves undecided: the input to feed at the bench's
// pace and the passes of it, computed from the bounds as they stand and how each one shrinks.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "analyse/analysis_texts.hpp"
#include "analyse/code_density_fit.hpp"
#include "analyse/decision.hpp"
#include "model/text.hpp"

namespace report::density_fit {
namespace {

// A sine of (3 + sqrt 5) / 2 sample periods: its phase steps by the golden section of a period
// from sample to sample, the step farthest from every simple fraction, so that the samples of a
// pass lie evenly over the phases (no two within 1/1001 of a period of each other for long) and
// no pace near the measured one makes them a comb of a few phases.
constexpr double evenPhasesPeriods = 2.618033988749895;
// The shares of the tolerances a remedy is sized for: the generator's distortion and the passes'
// own spread a quarter of the INL's each, the DNL's bound a quarter of the DNL's, so that a good
// converter's own DNL and INL fit in what is left.
constexpr double generatorShare = 0.25, inlShare = 0.25, dnlShare = 0.25;
// The INL's own bound times the root of the passes, over the amplitude, when every pass samples a
// sine's phases evenly (0.024 to 0.027 measured on the converter model, from 200 to 1000 passes).
constexpr double evenInlPerAmplitude = 0.04;
// The least sine that the test reads well: some tens of codes beside the codes left out at its ends.
constexpr double leastAmplitude = 24;
// How far the pace may stray from the one a period was named for, as a share: the golden section's
// nearest fractions with small denominators (13/34, 8/21) lie 0.1% and 0.27% away.
constexpr double paceSpreadNamed = 5e-4;

struct Tolerances {
    double dnl = defaultDnlTolerance, inl = defaultInlTolerance;
};

// What the density leaves undecided, as density_checks judges it.
struct Undecided {
    bool dnl = false, inl = false, missing = false;
    bool any() const { return dnl || inl || missing; }
};
Undecided undecidedOf(const CodeDensity& density, const Tolerances& tolerances) {
    Undecided undecided;
    undecided.dnl =
        density.dnlBound > CodeDensity::dnlBoundTooWide ||
        judgeUpperLimit(std::fabs(density.worstDnl), density.dnlBound, tolerances.dnl) == Conformity::undecided;
    undecided.inl = !density.inlJudged || judgeUpperLimit(std::fabs(density.worstInl), density.inlBound,
                                                          tolerances.inl) == Conformity::undecided;
    undecided.missing = density.missing.empty() && density.thinCodes > 0;
    return undecided;
}

// The clumps a code must expect for the DNL's bound at z to come to `target` (dnlBoundAt solved).
double clumpsFor(double z, double target) {
    const double root = 2 * (std::sqrt(1 + target) - 1) / z;
    return 1 / (root * root);
}

// The targets: the shares above, and less where the figures found so far leave less room.
double dnlTarget(const CodeDensity& density, const Tolerances& tolerances) {
    const double found = density.dnlBound <= CodeDensity::dnlBoundTooWide
                             ? std::max(0.0, std::fabs(density.worstDnl) - density.dnlBound / 2)
                             : 0;
    return std::min(dnlShare * tolerances.dnl, 0.7 * (tolerances.dnl - found));
}
double ownInlBound(const CodeDensity& density) {
    return density.inlBound - (density.inlJudged ? density.generatorInl : 0);
}
double inlTarget(const CodeDensity& density, const Tolerances& tolerances, double generatorInl) {
    const double found = density.inlJudged ? std::max(0.0, std::fabs(density.worstInl) - ownInlBound(density) / 2) : 0;
    return std::min(inlShare * tolerances.inl, 0.8 * (tolerances.inl - generatorInl - found));
}

double centreOf(const CodeDensity& density) {
    return density.model == CodeDensity::Model::sine ? density.sineOffset
                                                     : (density.lastCode() + 1.0 + density.firstCode) / 2;
}

std::string minutesText(unsigned passes, const SamplePace& pace) {
    const double minutes = passes * samplesPerPass * pace.middleMs() / 60e3;
    return minutes < 90 ? format("about %.0f minutes", std::ceil(minutes)) : format("about %.1f hours", minutes / 60);
}

// The period whose phases each pass samples evenly at this pace, and the words for it.
std::string periodText(const SamplePace& pace, double periodMs) {
    if (pace.measured && pace.slowestMs - pace.fastestMs <= 2 * paceSpreadNamed * pace.middleMs())
        return format(
            "a sine of period %.3f ms (%.3f sample periods at the pace the run record measured, %s ms a "
            "sample: each pass then samples its phases evenly)",
            periodMs, evenPhasesPeriods, paceSpanText(pace).c_str());
    if (pace.measured)
        return format(
            "a sine of period %.3f ms (%.3f sample periods at %.4f ms a sample, the middle of the pace the run "
            "record measured, %s ms: passes within %.2f%% of the middle sample its phases evenly, those beyond "
            "may not)",
            periodMs, evenPhasesPeriods, pace.middleMs(), paceSpanText(pace).c_str(), 100 * paceSpreadNamed);
    return format(
        "a sine of period %.3f ms (%.3f sample periods at %.4f ms a sample; no run record gives the bench's "
        "pace, and no one period samples the phases evenly at every pace from %s ms: a planned run's record "
        "measures it, and the report then names the period for that pace)",
        periodMs, evenPhasesPeriods, pace.middleMs(), paceSpanText(pace).c_str());
}

// More passes of the input as it is: the DNL's bound shrinks as the codes' expected clumps grow
// with the passes, the INL's own as the root of the passes.
DensityRemedy morePasses(const CodeDensity& density, const Tolerances& tolerances, const Undecided& undecided) {
    DensityRemedy remedy;
    remedy.needed = true;
    const double passes = density.passes;
    double needed = passes + 1;
    const double dnlGoal = dnlTarget(density, tolerances);
    remedy.dnlBound = dnlGoal;
    if (undecided.dnl || undecided.missing)
        needed = std::max(needed, passes * clumpsFor(density.dnlZ, dnlGoal) / density.dnlLeastClumps);
    const double inlGoal = inlTarget(density, tolerances, density.generatorInl);
    remedy.inlBound = inlGoal + density.generatorInl;
    if (undecided.inl) {
        if (inlGoal <= 0.02 * tolerances.inl) {
            remedy.possible = false;
            remedy.text = format(
                "no number of passes decides the INL: the generator's share (%.2f LSB) and the INL found leave no "
                "room under the tolerance of %.2f LSB",
                density.generatorInl, tolerances.inl);
            return remedy;
        }
        needed = std::max(needed, passes * std::pow(ownInlBound(density) / inlGoal, 2));
    }
    remedy.passes = static_cast<unsigned>(std::ceil(needed));
    remedy.text = format(
        "%u more passes of this input (%u passes in all, %s) would bring the DNL's bound to about \xC2\xB1%.2f LSB and the "
        "INL's to \xC2\xB1%.2f",
        remedy.passes - density.passes, remedy.passes, minutesText(remedy.passes, density.pace).c_str(),
        remedy.dnlBound, remedy.inlBound);
    return remedy;
}

// A new input: a sine whose phases every pass samples evenly at this pace, of the largest
// amplitude whose generator's share stays within its part of the INL's tolerance, about the
// present input's middle (about mid-scale where the present codes lie in one half), and the
// passes that bring both bounds to their targets.
DensityRemedy evenSine(const CodeDensity& density, const Tolerances& tolerances) {
    DensityRemedy remedy;
    remedy.needed = true;
    remedy.newInput = true;
    remedy.periodMs = std::round(evenPhasesPeriods * density.pace.middleMs() * 1000) / 1000;
    const double harmonic = harmonicOf(density);
    const double generatorLimited = generatorShare * tolerances.inl / (perHarmonicSweep(true) * harmonic);
    // Codes that all lie in one half of the scale cannot show the top bit: the sine goes about mid-scale.
    const bool oneHalf = density.maxCode < codeCount / 2 || density.minCode >= codeCount / 2;
    const double centre = oneHalf
                              ? codeCount / 2.0
                              : std::clamp(centreOf(density), leastAmplitude + 8, codeCount - 1 - leastAmplitude - 8);
    const double inside = std::min(centre, codeCount - 1 - centre) - 8;
    const double present = std::max(halfSweepOf(density), leastAmplitude);
    remedy.centre = std::round(centre);
    remedy.amplitude = std::floor(std::min({generatorLimited, inside, present}));
    if (remedy.amplitude < leastAmplitude) {
        remedy.possible = false;
        const double purity = 20 * std::log10(generatorShare * tolerances.inl / (perHarmonicSweep(true) * present));
        remedy.text = format(
            "no input decides the INL with this generator: its harmonics (%g dBc) bend any sine of %.0f codes or more "
            "by over a quarter of the tolerance of %.2f LSB; a generator with harmonics below %.0f dBc (or a "
            "low-pass filter after it) would, with %s",
            density.generatorHarmonicsDbc, leastAmplitude, tolerances.inl, std::floor(purity),
            periodText(density.pace, remedy.periodMs).c_str());
        return remedy;
    }
    const double generatorInl = perHarmonicSweep(true) * remedy.amplitude * harmonic;
    const double dnlGoal = dnlTarget(density, tolerances);
    const double inlGoal = inlShare * tolerances.inl;
    // A sine's middle code expects the fewest samples: 1001 / (pi A) a pass.
    const double dnlPasses = clumpsFor(density.dnlZ, dnlGoal) * std::numbers::pi * remedy.amplitude / samplesPerPass;
    const double inlPasses = std::pow(evenInlPerAmplitude * remedy.amplitude / inlGoal, 2);
    remedy.passes = static_cast<unsigned>(std::ceil(std::max({dnlPasses, inlPasses, 20.0})));
    remedy.dnlBound = dnlGoal;
    remedy.inlBound = inlGoal + generatorInl;
    std::string covers;
    if (remedy.amplitude < present - 1) {
        const double purity = 20 * std::log10(generatorShare * tolerances.inl / (perHarmonicSweep(true) * present));
        covers = format(
            "; it tests codes %.0f to %.0f only (the generator's harmonics at %g dBc bend a wider sine more): a "
            "generator with harmonics below %.0f dBc would let a sine of %.0f codes test codes %.0f to %.0f",
            remedy.centre - remedy.amplitude, remedy.centre + remedy.amplitude, density.generatorHarmonicsDbc,
            std::floor(purity), present, remedy.centre - present, remedy.centre + present);
    }
    remedy.text = format(
        "feed %s, of amplitude %.0f codes about code %.0f, for %u passes (%s): the DNL's bound then comes to about "
        "\xC2\xB1%.2f LSB and the INL's to \xC2\xB1%.2f, %.2f of it the generator's share%s",
        periodText(density.pace, remedy.periodMs).c_str(), remedy.amplitude, remedy.centre, remedy.passes,
        minutesText(remedy.passes, density.pace).c_str(), remedy.dnlBound, remedy.inlBound, generatorInl,
        covers.c_str());
    return remedy;
}

}  // namespace

void planRemedy(CodeDensity& density, const Limits& limits) {
    density.remedy = DensityRemedy{};
    // A sum that neither model describes holds more than one input: its line says to log each on its own.
    if (std::fabs(density.misfit) > CodeDensity::misfitLimit && !density.samePhases) return;
    const RangeLimits& range = limits.ranges[static_cast<std::size_t>(density.range)];
    const Tolerances tolerances{range.maxDnlLsb.value_or(defaultDnlTolerance),
                                range.maxInlLsb.value_or(defaultInlTolerance)};
    const Undecided undecided = undecidedOf(density, tolerances);
    if (!density.samePhases && !undecided.any()) return;
    // The passes as they are can decide it only where they sample the input evenly and the
    // generator leaves room at this sweep; a new input where that takes far fewer passes.
    const bool evenCover = !density.samePhases && !density.phasesUneven &&
                           density.inlSpreadRatio <= CodeDensity::unevenCoverRatio &&
                           density.serialRatio <= CodeDensity::serialTooHigh;
    const bool generatorRoom = density.generatorInl < tolerances.inl / 2;
    const DensityRemedy fresh = evenSine(density, tolerances);
    if (evenCover && (generatorRoom || !undecided.inl)) {
        const DensityRemedy more = morePasses(density, tolerances, undecided);
        // The input as it is, unless a new one takes less than half the passes.
        density.remedy = more.possible && (!fresh.possible || more.passes <= 2 * fresh.passes) ? more : fresh;
    } else {
        density.remedy = fresh;
    }
}

}  // namespace report::density_fit
