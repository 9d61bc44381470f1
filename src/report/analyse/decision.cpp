// The decision rule with guard bands and the sharing of the report's false-fault rate.
#include "analyse/decision.hpp"

#include <cmath>
#include <numbers>

namespace report {

double rateOfEach(double rate, std::size_t tests) {
    if (tests <= 1) return rate;
    // -expm1(log1p(-rate) / n) keeps its digits for the small rates the report uses.
    return -std::expm1(std::log1p(-rate) / static_cast<double>(tests));
}

double twoSidedZ(double p) {
    double low = 0, high = 40;
    for (int i = 0; i < 100; ++i) {
        const double middle = (low + high) / 2;
        (std::erfc(middle / std::numbers::sqrt2) > p ? low : high) = middle;
    }
    return low;
}

double oneSidedZ(double p) { return twoSidedZ(2 * p); }

Conformity judgeUpperLimit(double figure, double uncertainty, double limit) {
    if (figure - uncertainty > limit) return Conformity::beyond;
    if (figure + uncertainty <= limit) return Conformity::within;
    return Conformity::undecided;
}

Conformity judgeTolerance(double figure, double uncertainty, double target, double tolerance) {
    return judgeUpperLimit(std::fabs(figure - target), uncertainty, tolerance);
}

}  // namespace report
