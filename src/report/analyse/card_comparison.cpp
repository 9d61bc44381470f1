// Two tests compared figure by figure and check by check. Two figures differ when they are further
// apart than z combined standard uncertainties, z shared out of the report's false-fault rate among
// the figures both tests hold, as history_comparison shares it for a card's tests.
#include "analyse/card_comparison.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "analyse/decision.hpp"
#include "analyse/history_comparison.hpp"
#include "model/limits.hpp"
#include "model/text.hpp"

namespace report {
namespace {

// Whether `a` sorts before `b` with runs of digits taken as numbers: pass2 before pass10.
bool naturalLess(const std::string& a, const std::string& b) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (!digit(a[i]) || !digit(b[j])) {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i, ++j;
            continue;
        }
        while (i + 1 < a.size() && a[i] == '0' && digit(a[i + 1])) ++i;  // leading zeros
        while (j + 1 < b.size() && b[j] == '0' && digit(b[j + 1])) ++j;
        std::size_t endA = i, endB = j;
        while (endA < a.size() && digit(a[endA])) ++endA;
        while (endB < b.size() && digit(b[endB])) ++endB;
        if (endA - i != endB - j) return endA - i < endB - j;
        if (const int order = a.compare(i, endA - i, b, j, endB - j); order != 0) return order < 0;
        i = endA, j = endB;
    }
    return a.size() - i < b.size() - j;
}

struct NaturalOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        return naturalLess(a, b) || (!naturalLess(b, a) && a < b);
    }
};

// A check's place in both tests: its kind, channel and range, whatever pass or log number it had.
std::string checkPlace(const CheckOutcome& check) {
    std::string place = check.kind.empty() ? check.id : check.kind;
    if (check.channel) place += format(" CH%02u", *check.channel);
    if (!check.range.empty()) place += " " + check.range;
    return place;
}

// The outcome of a place's checks: a fault if any is, else not judged if any is, else within.
void addOutcome(std::string& outcome, const std::string& each) {
    if (outcome.empty() || each == "fault" || (each == "not judged" && outcome == "within")) outcome = each;
}

std::vector<CheckPair> checksSideBySide(const StoredTest& a, const StoredTest& b) {
    std::map<std::string, std::pair<std::string, std::string>, NaturalOrder> rows;
    for (const CheckOutcome& check : a.checks) addOutcome(rows[checkPlace(check)].first, check.outcome);
    for (const CheckOutcome& check : b.checks) addOutcome(rows[checkPlace(check)].second, check.outcome);
    std::vector<CheckPair> list;
    for (const auto& [place, outcomes] : rows) {
        CheckPair& pair = list.emplace_back();
        pair.place = place;
        pair.a = outcomes.first.empty() ? "-" : outcomes.first;
        pair.b = outcomes.second.empty() ? "-" : outcomes.second;
        // A check that only one test has is listed, not marked: its logs had other stretches or passes.
        pair.differ = pair.a != "-" && pair.b != "-" && pair.a != pair.b;
    }
    return list;
}

// Each channel and range's missing codes in both tests.
std::vector<MissingCodesPair> missingCodesSideBySide(const StoredTest& a, const StoredTest& b) {
    std::map<std::pair<int, std::string>, MissingCodesPair> places;
    const auto add = [&places](const StoredTest& test, std::string MissingCodesPair::*side) {
        for (const Figure& figure : test.figures) {
            if (figure.name != FigureName::missingCode) continue;
            std::string& codes = places[{figure.channel, figure.range}].*side;
            codes += format("%s%.0f", codes.empty() ? "" : " ", figure.value);
        }
    };
    add(a, &MissingCodesPair::a);
    add(b, &MissingCodesPair::b);
    std::vector<MissingCodesPair> list;
    for (auto& [place, pair] : places) {
        pair.channel = place.first;
        pair.range = place.second;
        pair.differ = pair.a != pair.b;
        list.push_back(std::move(pair));
    }
    return list;
}

}  // namespace

CardComparison compareCards(const StoredTest& a, const StoredTest& b) {
    using Key = std::tuple<FigureName, int, std::string>;
    std::map<Key, FigurePair> rows;
    for (const Figure& figure : a.figures)
        if (figure.name != FigureName::missingCode) rows[{figure.name, figure.channel, figure.range}].a = figure;
    for (const Figure& figure : b.figures)
        if (figure.name != FigureName::missingCode) rows[{figure.name, figure.channel, figure.range}].b = figure;
    CardComparison comparison;
    const auto both = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.second.a && row.second.b; }));
    comparison.z = twoSidedZ(rateOfEach(reportFalseFaultRate, both));
    std::vector<std::pair<double, std::size_t>> beyond;
    for (auto& [key, pair] : rows) {
        if (pair.a && pair.b) {
            const double uncertainty = std::hypot(pair.a->uncertainty, pair.b->uncertainty);
            const double difference = std::fabs(pair.b->value - pair.a->value);
            pair.beyond = difference > comparison.z * uncertainty;
            pair.inUncertainties = difference / std::max(1e-300, uncertainty);
            if (pair.beyond) beyond.emplace_back(pair.inUncertainties, comparison.figures.size());
        }
        comparison.figures.push_back(pair);
    }
    std::stable_sort(beyond.begin(), beyond.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [size, index] : beyond) comparison.largest.push_back(index);
    comparison.missingCodes = missingCodesSideBySide(a, b);
    comparison.checks = checksSideBySide(a, b);
    return comparison;
}

std::vector<std::vector<std::string>> changesBetween(const std::vector<StoredTest>& tests) {
    std::vector<std::vector<std::string>> changes(tests.size());
    for (std::size_t t = 1; t < tests.size(); ++t)
        for (const Check& line : compareTests(tests[t - 1].figures, tests[t].figures, "test " + std::to_string(t),
                                              Limits{}, reportFalseFaultRate)
                                     .changes)
            changes[t].push_back(line.text());
    return changes;
}

}  // namespace report
