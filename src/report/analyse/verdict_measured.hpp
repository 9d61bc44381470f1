// quelnix-report: a figure judged against a limit with its uncertainty, once the report knows how
// many tests share its false-fault rate.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "analyse/decision.hpp"
#include "analyse/verdict.hpp"

namespace report {

// A figure and what it is uncertain by: z standard errors, where z is that of each test's share of
// the report's false-fault rate, plus a bound that already holds its own confidence (a DNL's).
struct Measured {
    Check line;              // everything but `what`
    std::string figureText;  // "RMS noise 1.02 codes"
    std::string beyondText;  // how a fault says it broke the limit: "above the limit 1.00 codes"
    std::string limitText;   // the limit alone: "the limit 1.00 codes", "the tolerance ±3 codes"
    std::string key;         // the limit's key in the limits file
    std::string unit;        // of the uncertainty: "codes", "V", "LSB"
    double figure = 0;
    double standardError = 0;
    double fixedUncertainty = 0;
    double limit = 0;
    std::optional<double> target;  // a tolerance about a level; otherwise an upper limit
    // What the standard error came from, which more of would narrow it as one over their root:
    // "scans", "passes"; nullptr where more of them would not (the 1001 samples of one pass).
    std::uint64_t count = 0;
    const char* countName = nullptr;
    // The largest the figure can be: an upper limit at it or above holds whatever the data.
    double largest = HUGE_VAL;
    // The samples of the SD that the standard error was computed from: an SD of few samples may be
    // small by chance, so the standard error is taken at the SD's own upper bound (0: none).
    std::uint64_t spreadSamples = 0;
};

// z standard errors, the SD taken at its upper bound SD (1 + z / sqrt(2 (n - 1))), plus the fixed
// uncertainty; infinite where so few samples bound no SD at all.
double uncertaintyOf(const Measured& measured, double z);

// The decision on `measured` at `z`: within, beyond, or undecided, with the line's text to match.
struct MeasuredDecision {
    Conformity conformity;
    std::string what;
    double more = 0;  // undecided: more scans or passes that would decide it; 0 when none would
};
MeasuredDecision decide(const Measured& measured, double z);

// How many more scans or passes would narrow the uncertainty below the distance between the figure
// and its limit, the standard error falling as one over the root of their number; 0 when none
// would (one pass's figure, or a figure on its limit).
double moreToDecide(const Measured& measured, double z);
// "about 120 more scans would decide it", or why none would; `what` names the figures.
std::string moreToDecideText(const Measured& measured, double more, const char* what);

}  // namespace report
