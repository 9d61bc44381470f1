// The sentences that name what an analysis looked at, or why it could not judge, built from its rules' constants.
#include "analyse/analysis_texts.hpp"

#include "model/text.hpp"

namespace report {

std::string densityName(const CodeDensity& density) {
    // The range indexes the table unchecked, so it must be a valid range code; channel 5 gives
    // "CH05 ".
    return format("CH%02u ", density.channel) + inputRanges[static_cast<std::size_t>(density.range)].displayText;
}

std::string paceSpanText(const SamplePace& pace) {
    // Without a measured run, paceOf leaves the default ends of SamplePace in place, and they are
    // printed here with one decimal fewer.
    return format(pace.measured ? "%.4f to %.4f" : "%.3f to %.3f", pace.fastestMs, pace.slowestMs);
}

std::string densityNotTestedText(const CodeDensity& density) {
    // maxCode must not lie below minCode, or the unsigned span wraps to a huge number.
    const unsigned span = density.maxCode - density.minCode;
    // Zero passes needed means that more passes would not help; the span then tells which of two
    // reasons applies.
    if (density.morePassesNeeded == 0 && span >= CodeDensity::minimumSpan)
        return format(
            "spans %u codes with no sample between its ends: the input lies beyond both ends of the "
            "scale, no code density",
            span);
    if (density.morePassesNeeded == 0)
        return format(
            "spans %u codes only: a level with a little hum or drift, no code density, and no number of passes "
            "makes it one; a triangle or sine over at least %u codes (some tens about a major carry, such as "
            "2047/2048) is tested within a pass or two",
            span, CodeDensity::minimumSpan);
    // The plural follows the count: 1 gives "1 more pass", 3 gives "3 more passes".
    return format("too few samples for the code-density test (%.0f per code on average): needs %u more pass%s",
                  CodeDensity::samplesPerCode, density.morePassesNeeded, density.morePassesNeeded == 1 ? "" : "es");
}

std::string largeStepsFullText(const ScanLog& log) {
    if (!log.largeStepsFull()) return {};
    const auto all = static_cast<unsigned long long>(log.severalChannelSteps);
    const auto kept = static_cast<unsigned long long>(log.largeStepsKept);
    // The casts match %llu. With 5000 steps and 4096 kept, the other 904 went unsearched; kept
    // must not exceed all, or the unsigned difference wraps.
    return format(
        "%llu steps moved several channels at once, more than the %llu that the search for range changes "
        "keeps: only the %llu that moved the most channels were searched, so a range change among the "
        "other %llu is not split out, and the figures and drift of its segment span it",
        all, kept, kept, all - kept);
}

std::string steadyRuleText(const char* noiseName) {
    // %g prints the factor without trailing zeros.
    return format("steady when the span is under %u codes or at least %g %s", steadySpanLimit, steadySpanPerSd,
                  noiseName);
}

}  // namespace report
