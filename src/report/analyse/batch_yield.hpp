// quelnix-report yield: a batch of cards as a lab sees it, from the tests kept in a database: how
// many cards passed at the first test and at their latest, the retests, the faults most frequent
// first, and each limited figure's spread over the batch with its capability and margin. Plain
// data: the store fills it with the database's own aggregates (memory flat in the number of
// tests), the writers show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/check_kind.hpp"

namespace report {

// Which tests make the batch; empty fields do not narrow it.
struct BatchFilter {
    std::optional<std::int64_t> since, until;  // seconds since 1970, both ends included
    std::string station, plan, limitsSha256;   // plan: its file name or its SHA-256
};

// How many faults one kind of check, or one channel and range, had over the batch.
struct FaultCount {
    std::string kind;                 // empty in a count by place
    std::optional<unsigned> channel;  // nullopt: no channel (a code density, a requirement)
    std::string range;                // empty: none
    std::uint64_t faults = 0;
};

// The side a limit holds a figure on.
enum class LimitSense {
    upper,      // figure <= bound: noise, span, |DNL|, |INL|
    symmetric,  // -bound <= figure <= bound: drift
    none,       // no capability: a level (its nominal is not in the check), a count, a requirement
};

// The kinds of check whose limit has a side, and the side.
inline constexpr CheckKind limitedKinds[] = {CheckKind::noiseLimit, CheckKind::spanLimit, CheckKind::dnlLimit,
                                             CheckKind::inlLimit, CheckKind::driftLimit};
LimitSense limitSense(CheckKind kind);

// One limited figure (a kind of check on one channel and range) over the batch: each card's
// latest test once.
struct FigureSpread {
    std::string kind;
    std::optional<unsigned> channel;
    std::string range, unit;
    std::uint64_t count = 0;
    double mean = 0, sd = 0, lowest = 0, highest = 0;
    double bound = 0;
    bool boundsDiffer = false;  // the batch was judged against more than one limit: no capability
    LimitSense sense = LimitSense::none;
    std::optional<double> capability;  // Cpu (upper) or Cpk (symmetric); nullopt where undefined
    double margin = 0;                 // the bound less the worst figure, in `unit`
    // The figure's histogram over [lowest, highest] (the bound inside it where it is near).
    double histogramLow = 0, histogramWidth = 0;
    std::vector<std::uint64_t> histogram;
};

// Cards tested and passed on one day (UTC), for the yield over time.
struct YieldDay {
    std::string day;  // YYYY-MM-DD
    std::uint64_t cards = 0, passedFirst = 0;
};

struct BatchYield {
    std::uint64_t cards = 0, tests = 0, firstPassed = 0, finalPassed = 0, notJudged = 0;
    std::uint64_t retests() const { return tests - cards; }
    std::vector<FaultCount> faultsByKind, faultsByPlace;  // most frequent first
    std::vector<FigureSpread> figures;
    std::vector<YieldDay> days;
};

// `part` of `whole` in per cent; 0 of 0 is 0.
double percentOf(std::uint64_t part, std::uint64_t whole);

// Fills `capability` and `margin` from the spread's count, mean, sd, extremes, bound and sense.
void addCapability(FigureSpread& figure);

inline constexpr std::size_t histogramBins = 20;

}  // namespace report
