// A batch's yield and its figures' capability.
#include "analyse/batch_yield.hpp"

#include <algorithm>
#include <cmath>

namespace report {

LimitSense limitSense(CheckKind kind) {
    switch (kind) {
        case CheckKind::noiseLimit:
        case CheckKind::spanLimit:
        case CheckKind::dnlLimit:
        case CheckKind::inlLimit: return LimitSense::upper;
        case CheckKind::driftLimit: return LimitSense::symmetric;
        default: return LimitSense::none;
    }
}

double percentOf(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void addCapability(FigureSpread& figure) {
    figure.capability.reset();
    if (figure.sense == LimitSense::upper) {
        figure.margin = figure.bound - figure.highest;
        // Cpu: the distance from the mean to the upper limit in three standard deviations.
        if (!figure.boundsDiffer && figure.count >= 2 && figure.sd > 0)
            figure.capability = (figure.bound - figure.mean) / (3 * figure.sd);
    } else if (figure.sense == LimitSense::symmetric) {
        figure.margin = figure.bound - std::max(std::fabs(figure.lowest), std::fabs(figure.highest));
        // Cpk: the nearer of the two limits, -bound and +bound.
        if (!figure.boundsDiffer && figure.count >= 2 && figure.sd > 0)
            figure.capability = std::min(figure.bound - figure.mean, figure.mean + figure.bound) / (3 * figure.sd);
    }
}

}  // namespace report
