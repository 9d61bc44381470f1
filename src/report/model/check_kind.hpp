// quelnix-report: what a check checked, as the verdict's rooms compare it, and its one text, which
// the outputs show and the records keep.
#pragma once

#include <optional>
#include <string_view>

namespace report {

enum class CheckKind {
    // a pass, a stretch of scans or a code density against a limit of the limits file
    noiseLimit,
    spanLimit,
    driftLimit,
    levelLimit,
    dnlLimit,
    inlLimit,
    noiseGrowthLimit,  // against the card's previous test
    // the code density's own bounds, without a limit
    dnl,
    inl,
    missingCodes,
    codeDensity,
    // the card's integrity in the codes of a 48-channel log
    cardAbsent,
    stuckBit,
    channelNeverChanges,
    overRange,
    rangeChange,
    offset,
    gain,
    // what the logs hold, what the limits file and the plan ask for
    passes,
    scans,
    planCoverage,
    plannedPasses,
    plannedScans,
    requiredPasses,
    requiredScans,
    requiredCodeDensity,
    noiseAndSpanLimits,
    dnlAndInlLimits,
    noiseSpanAndLevelLimits,
    levelLimitsInCodes,
    levelLimitsInVolts,
    scanLimits,
    // a finding beside the checks
    changeSinceLastTest,
};

// "noise limit", "DNL", "missing codes", ...: the text, byte for byte as the JSON records and the
// databases hold it.
const char* checkKindText(CheckKind kind);
// The kind of a text that checkKindText gives; nothing for any other text (a kind this report
// does not make).
std::optional<CheckKind> checkKindNamed(std::string_view text);

}  // namespace report
