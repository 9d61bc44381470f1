// quelnix-report: how a figure with an uncertainty is judged against a limit, and how the report's
// false-fault rate is shared among the tests it makes.
#pragma once

#include <cstddef>

namespace report {

// The report's design: the report of a good card says "fault" at most once in this many, however
// many codes, passes, channels and ranges its tests cover. It is the default and the loosest:
// --false-fault-rate may ask for a smaller one (a bench that judges a run more than once shares a
// budget of its own out that way), which the analysis and the verdict are then given as a value.
inline constexpr double reportFalseFaultRate = 1e-3;

// The rate each of `tests` independent tests may have so that together they say "fault" with at
// most `rate` (Sidak's correction): 1 - (1 - rate)^(1/tests). `rate` itself for one test or none.
double rateOfEach(double rate, std::size_t tests);

// The z beyond which a standard normal value lies with probability `p`, both tails together.
double twoSidedZ(double p);
// The same for one tail.
double oneSidedZ(double p);

// A decision against a limit with a guard band of the figure's uncertainty (conformity rules in the
// manner of ISO 14253-1): beyond the limit by more than the uncertainty is a fault, within it by
// more than the uncertainty is a pass, and anything between cannot be decided from these data.
enum class Conformity { within, beyond, undecided };

// `figure` against an upper limit (figure <= limit conforms), with `uncertainty` >= 0 in the
// figure's unit at the confidence the caller chose.
Conformity judgeUpperLimit(double figure, double uncertainty, double limit);
// |figure - target| against `tolerance`.
Conformity judgeTolerance(double figure, double uncertainty, double target, double tolerance);

}  // namespace report
