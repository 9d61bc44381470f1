// quelnix-report: two tests side by side, as `compare` shows them: each figure of either, whether
// the two differ beyond both figures' uncertainty, the largest differences first, the missing codes
// of each channel and range, and the checks matched by kind, channel and range; and the changes from each test of a card to the next.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/stored_test.hpp"

namespace report {

// One figure in both tests (either may lack it).
struct FigurePair {
    std::optional<Figure> a, b;
    bool beyond = false;         // both hold it, further apart than z combined standard uncertainties
    double inUncertainties = 0;  // |b - a| over the combined standard uncertainty, where both hold it
};

// One place's checks in both tests: the worst outcome of each ("-" where a test has none).
struct CheckPair {
    std::string place;  // kind, channel and range: "noise limit CH05 ±5V"
    std::string a, b;
    bool differ = false;  // both have it, with another outcome
};

// One channel and range's missing codes in both tests, each in the order its test holds them ("" for none).
struct MissingCodesPair {
    int channel = -1;
    std::string range;
    std::string a, b;  // "1500 1800"
    bool differ = false;
};

struct CardComparison {
    double z = 0;                     // each figure's share of the report's false-fault rate, as standard uncertainties
    std::vector<FigurePair> figures;  // by name, channel and range; missing codes apart
    std::vector<std::size_t> largest;            // the figures beyond, the largest difference first
    std::vector<MissingCodesPair> missingCodes;  // by channel and range, where either test has one
    std::vector<CheckPair> checks;               // in natural order: pass2 before pass10
};

CardComparison compareCards(const StoredTest& a, const StoredTest& b);

// The changes from each test of a card to the next, as a record would have found them ([0] empty).
std::vector<std::vector<std::string>> changesBetween(const std::vector<StoredTest>& tests);

}  // namespace report
