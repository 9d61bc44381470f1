// A figure judged against its limit with a guard band of its uncertainty, and the words for each
// outcome: a fault says by how much, an undecided limit says how much more data would decide it.
#include "analyse/verdict_measured.hpp"

#include <cmath>

#include "model/text.hpp"

namespace report {

namespace {
constexpr double decideAtShare = 0.7;
}  // namespace

double uncertaintyOf(const Measured& measured, double z) {
    double inflation = 1;
    if (measured.spreadSamples > 0)
        inflation = measured.spreadSamples < 2
                        ? HUGE_VAL
                        : 1 + z / std::sqrt(2.0 * static_cast<double>(measured.spreadSamples - 1));
    return measured.standardError > 0 ? z * measured.standardError * inflation + measured.fixedUncertainty
                                      : measured.fixedUncertainty;
}

double moreToDecide(const Measured& measured, double z) {
    const double uncertainty = uncertaintyOf(measured, z);
    const double off = measured.target ? std::fabs(measured.figure - *measured.target) : measured.figure;
    const double count = static_cast<double>(measured.count);
    if (!measured.countName || uncertainty <= 0) return 0;
    // A DNL's bound narrows with the passes as a standard error does, and the worst code's figure,
    // mostly that same noise on a good converter, with it: both must come under the limit.
    if (measured.fixedUncertainty > 0 && measured.limit > 0)
        return std::max(1.0, std::ceil(count * std::pow((off + uncertainty) / measured.limit, 2) - count));
    const double room = std::fabs(measured.limit - off);
    if (room <= 0) return 0;
    // The uncertainty brought to decideAtShare of the room, not all of it: followed, the figure
    // moves by its own standard error, and a remedy that decides only half the time decides nothing.
    return std::max(1.0, std::ceil(count * std::pow(uncertainty / (decideAtShare * room), 2) - count));
}

std::string moreToDecideText(const Measured& measured, double more, const char* what) {
    if (!measured.countName)
        return format("one pass cannot decide %s (its 1001 samples give the figure this uncertainty)", what);
    if (more <= 0) return format("no number of %s decides %s this close to the limit", measured.countName, what);
    return format("about %.0f more %s would decide %s", more, measured.countName, what);
}

MeasuredDecision decide(const Measured& measured, double z) {
    const double uncertainty = uncertaintyOf(measured, z);
    // An upper limit at the largest figure there can be holds whatever the data: a jig's way of
    // saying "any".
    const Conformity conformity =
        measured.target ? judgeTolerance(measured.figure, uncertainty, *measured.target, measured.limit)
        : measured.limit >= measured.largest ? Conformity::within
                                             : judgeUpperLimit(measured.figure, uncertainty, measured.limit);
    const std::string key = " (limit " + measured.key + ")";
    const std::string plusMinus = format("\xC2\xB1%.3g %s", uncertainty, measured.unit.c_str());
    if (conformity == Conformity::beyond)
        return {conformity,
                measured.figureText + ", " + measured.beyondText + key + ", by more than its uncertainty " + plusMinus,
                0};
    if (conformity == Conformity::within)
        return {
            conformity,
            measured.figureText + ", within " + measured.limitText + key + " by more than its uncertainty " + plusMinus,
            0};
    const double more = moreToDecide(measured, z);
    return {conformity,
            measured.figureText + " lies within its uncertainty " + plusMinus + " of " + measured.limitText + key +
                ": " + moreToDecideText(measured, more, "it"),
            more};
}

}  // namespace report
