// quelnix-report: a card's history (its tests in time order with their main figures, as text or a
// page of trend plots) and two cards side by side, figure by figure and check by check.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "model/stored_test.hpp"

namespace report {

bool writeHistoryText(std::FILE* out, const std::string& card, const std::vector<StoredTest>& tests);
bool writeHistoryPage(std::FILE* out, const std::string& card, const std::vector<StoredTest>& tests);

bool writeComparisonText(std::FILE* out, const StoredTest& a, const StoredTest& b);
// The head of a self-contained page of the records (its style inline) and its heading.
std::string recordsPageStart(const std::string& title);

bool writeComparisonPage(std::FILE* out, const StoredTest& a, const StoredTest& b);

}  // namespace report
