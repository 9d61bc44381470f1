// Robust limits from a batch's figures.
#include "analyse/robust_limits.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace report {

// Only a partial sort is needed: nth_element leaves nothing larger before the middle, so for an
// even count the lower middle value is the largest of the first half. For 4, 1, 3, 2 these are 3
// and 2, giving 2.5.
double medianOf(std::vector<double>& values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

std::vector<DerivedLimit> deriveLimits(const std::vector<StoredTest>& tests, double sigmas) {
    // The scale that makes a MAD the standard deviation of a normal spread: 1 / Phi^-1(3/4).
    constexpr double madScale = 1.4826;
    using Key = std::tuple<FigureName, int, std::string>;
    std::map<Key, std::pair<std::vector<double>, std::vector<double>>> series;  // values, uncertainties
    for (const StoredTest& test : tests)
        for (const Figure& figure : test.figures) {
            // A missing code is no measured quantity whose spread could set a limit.
            if (figure.name == FigureName::missingCode) continue;
            auto& [values, uncertainties] = series[{figure.name, figure.channel, figure.range}];
            values.push_back(figure.value);
            uncertainties.push_back(figure.uncertainty);
        }
    std::vector<DerivedLimit> limits;
    for (auto& [key, figures] : series) {
        auto& [values, uncertainties] = figures;
        if (values.size() < fewestCardsForLimits) continue;
        DerivedLimit limit{std::get<0>(key), std::get<1>(key), std::get<2>(key), values.size(), 0, 0, 0, 0};
        // This reorders the values but not the uncertainties, so the two no longer pair up; below,
        // only the median of each list is used.
        limit.median = medianOf(values);
        std::vector<double> deviations;
        for (double value : values) deviations.push_back(std::fabs(value - limit.median));
        // For 1, 2, 3, 4, 10 the median is 3 and the deviations' median 1, so the outlier leaves
        // the spread at 1.4826. Equal values give a MAD of 0, and the uncertainties' median then
        // sets the spread.
        limit.spread = std::max(madScale * medianOf(deviations), medianOf(uncertainties));
        limit.low = limit.median - sigmas * limit.spread;
        limit.high = limit.median + sigmas * limit.spread;
        limits.push_back(std::move(limit));
    }
    return limits;
}

}  // namespace report
