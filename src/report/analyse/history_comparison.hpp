// quelnix-report: a card's test compared with its previous test, figure by figure: what changed
// beyond both figures' uncertainty, and the history limits of a jig.
#pragma once

#include <string>
#include <vector>

#include "analyse/test_figures.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"

namespace report {

// One figure of both tests.
struct FigureChange {
    Figure before, now;
    bool beyond = false;  // the change is beyond both figures' uncertainty (or a code newly missing)
    std::string text;     // "grown from 0.50 to 1.10 codes since ... (x2.20), ..."; empty when not beyond
};

struct HistoryComparison {
    std::vector<FigureChange> figures;  // every figure both tests have, and every code newly missing
    std::vector<Check> changes;         // the changes beyond uncertainty, as findings
    std::vector<Check> checks;          // the history limits, each judged or not (its outcome set)
};

// `before` and `now` are the two tests' figures; `beforeName` names the earlier test in the
// findings ("the test of 2026-11-02T10:00:00+01:00"); `falseFaultRate` is what the comparison of
// the whole tests may show of an unchanged card (the report's: reportFalseFaultRate by default).
HistoryComparison compareTests(const std::vector<Figure>& before, const std::vector<Figure>& now,
                               const std::string& beforeName, const Limits& limits, double falseFaultRate);

}  // namespace report
