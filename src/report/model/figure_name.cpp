// The one table of the figures' names.
#include "model/figure_name.hpp"

#include <iterator>
#include <string_view>
#include <utility>

namespace report {

namespace {

constexpr std::pair<FigureName, const char*> nameTexts[] = {
    {FigureName::dnl, "dnl"},
    {FigureName::drift, "drift"},
    {FigureName::inl, "inl"},
    {FigureName::level, "level"},
    {FigureName::missingCode, "missing_code"},
    {FigureName::noise, "noise"},
    {FigureName::scanLevel, "scan_level"},
    {FigureName::scanNoise, "scan_noise"},
};

// Every name has its row, in the enumeration's order, so that a name's row is its value, and the
// texts ascend as the names do.
constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < std::size(nameTexts); ++i) {
        if (static_cast<std::size_t>(nameTexts[i].first) != i) return false;
        if (i > 0 && !(std::string_view(nameTexts[i - 1].second) < std::string_view(nameTexts[i].second))) return false;
    }
    return static_cast<std::size_t>(FigureName::scanNoise) + 1 == std::size(nameTexts);
}
static_assert(tableInOrder(), "nameTexts must list every FigureName once, in the order of the enum and the texts");

}  // namespace

const char* figureNameText(FigureName name) { return nameTexts[static_cast<std::size_t>(name)].second; }

std::optional<FigureName> figureNamed(std::string_view text) {
    for (const auto& [name, nameText] : nameTexts)
        if (text == nameText) return name;
    return std::nullopt;
}

}  // namespace report
