// The one table of the check kinds' texts.
#include "model/check_kind.hpp"

#include <iterator>
#include <utility>

namespace report {

namespace {

// Ties each CheckKind to its one text and serves both directions from this table: checkKindText
// indexes it by the kind's value, checkKindNamed searches it by text. The index works only while
// row order equals enumeration order, which tableInOrder proves at compile time. The table is
// constant, so neither lookup depends on an earlier call.
constexpr std::pair<CheckKind, const char*> kindTexts[] = {
    {CheckKind::noiseLimit, "noise limit"},
    {CheckKind::spanLimit, "span limit"},
    {CheckKind::driftLimit, "drift limit"},
    {CheckKind::levelLimit, "level limit"},
    {CheckKind::dnlLimit, "DNL limit"},
    {CheckKind::inlLimit, "INL limit"},
    {CheckKind::noiseGrowthLimit, "noise growth limit"},
    {CheckKind::dnl, "DNL"},
    {CheckKind::inl, "INL"},
    {CheckKind::missingCodes, "missing codes"},
    {CheckKind::codeDensity, "code density"},
    {CheckKind::cardAbsent, "card absent"},
    {CheckKind::stuckBit, "stuck bit"},
    {CheckKind::channelNeverChanges, "channel never changes"},
    {CheckKind::overRange, "over range"},
    {CheckKind::rangeChange, "range change"},
    {CheckKind::offset, "offset"},
    {CheckKind::gain, "gain"},
    {CheckKind::passes, "passes"},
    {CheckKind::scans, "scans"},
    {CheckKind::planCoverage, "plan coverage"},
    {CheckKind::plannedPasses, "planned passes"},
    {CheckKind::plannedScans, "planned scans"},
    {CheckKind::requiredPasses, "required passes"},
    {CheckKind::requiredScans, "required scans"},
    {CheckKind::requiredCodeDensity, "required code density"},
    {CheckKind::noiseAndSpanLimits, "noise and span limits"},
    {CheckKind::dnlAndInlLimits, "DNL and INL limits"},
    {CheckKind::noiseSpanAndLevelLimits, "noise, span and level limits"},
    {CheckKind::levelLimitsInCodes, "level limits in codes"},
    {CheckKind::levelLimitsInVolts, "level limits in volts"},
    {CheckKind::scanLimits, "scan limits"},
    {CheckKind::changeSinceLastTest, "change since the last test"},
};

// Every kind has its row, in the enumeration's order, so that a kind's row is its value.
constexpr bool tableInOrder() {
    // A row out of place would give a kind its neighbour's text, so the first mismatch ends the
    // check.
    for (std::size_t i = 0; i < std::size(kindTexts); ++i)
        if (static_cast<std::size_t>(kindTexts[i].first) != i) return false;
    // The loop sees only rows that exist; this count catches rows missing at the end: the last
    // kind's value is 32, so 33 rows are due. changeSinceLastTest must therefore stay the last
    // enumerator.
    return static_cast<std::size_t>(CheckKind::changeSinceLastTest) + 1 == std::size(kindTexts);
}
static_assert(tableInOrder(), "kindTexts must list every CheckKind once, in order");

}  // namespace

// No bounds check here: `kind` must be one of the enumerators, not a number cast to the type.
const char* checkKindText(CheckKind kind) { return kindTexts[static_cast<std::size_t>(kind)].second; }

std::optional<CheckKind> checkKindNamed(std::string_view text) {
    // The whole text must match, case included: "DNL" gives dnl, "DNL limit" gives dnlLimit, "dnl"
    // nothing. The first match wins, so no two rows may share a text.
    for (const auto& [kind, kindText] : kindTexts)
        if (text == kindText) return kind;
    return std::nullopt;
}

}  // namespace report
