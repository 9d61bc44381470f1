// quelnix-report: a card's history (its tests in time order with their main figures, as text or a
// page of trend plots) and two cards side by side, figure by figure and check by check.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analyse/card_comparison.hpp"
#include "model/stored_test.hpp"

namespace report {

// A card's tests, with the changes from each to the next (changesBetween).
bool writeHistoryText(std::FILE* out, const std::string& card, const std::vector<StoredTest>& tests,
                      const std::vector<std::vector<std::string>>& changes);
bool writeHistoryPage(std::FILE* out, const std::string& card, const std::vector<StoredTest>& tests,
                      const std::vector<std::vector<std::string>>& changes);

// Two tests and their comparison (compareCards).
bool writeComparisonText(std::FILE* out, const StoredTest& a, const StoredTest& b, const CardComparison& comparison);
bool writeComparisonPage(std::FILE* out, const StoredTest& a, const StoredTest& b, const CardComparison& comparison);

// The head of a self-contained page of the records (its style inline) and its heading.
std::string recordsPageStart(const std::string& title);

}  // namespace report
