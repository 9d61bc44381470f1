// A batch's yield from the database's own aggregates: every figure is a GROUP BY over the tests
// the filter selects, so the memory a yield takes does not grow with the number of tests.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "model/text.hpp"
#include "store/test_database.hpp"

namespace report {
namespace {

// The tests of the batch, each numbered among its card's tests from the first (nth) and from the
// latest (latest), in the order of a card's history.
constexpr const char* batchTable =
    "WITH batch AS (SELECT test_key, card, verdict, tested_unix, "
    "ROW_NUMBER() OVER (PARTITION BY card ORDER BY tested_unix, reported_at, test_key) AS nth, "
    "ROW_NUMBER() OVER (PARTITION BY card ORDER BY tested_unix DESC, reported_at DESC, test_key DESC) AS latest "
    "FROM quelnix_tests WHERE 1 = 1";

// The checks of each card's latest test with a limited figure: the kinds whose limit has a side.
std::string limitedChecksOfTheBatch() {
    std::string kinds;
    for (const CheckKind kind : limitedKinds)
        kinds += std::string(kinds.empty() ? "'" : ", '") + checkKindText(kind) + "'";
    return " quelnix_checks c JOIN batch b ON b.test_key = c.test_key WHERE b.latest = 1"
           " AND c.figure IS NOT NULL AND c.bound IS NOT NULL AND c.kind IN (" +
           kinds + ")";
}

std::uint64_t count(const SqlValue& value) { return value ? std::strtoull(value->c_str(), nullptr, 10) : 0; }
double real(const SqlValue& value) { return value ? std::strtod(value->c_str(), nullptr) : 0; }
std::optional<unsigned> channelOf(const SqlValue& value) {
    if (!value) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(value->c_str(), nullptr, 10));
}

std::string dayText(std::int64_t day) {
    const std::time_t seconds = static_cast<std::time_t>(day * 86400);
    std::tm utc{};
    char text[16] = "";
    if (gmtime_r(&seconds, &utc)) std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// One limited figure from its aggregates (kind, channel, range, unit, count, mean, sum of squares,
// extremes, extreme bounds) and its bins among `bins` (kind, channel or -1, range, bin, count).
FigureSpread figureSpread(const SqlRow& row, const std::vector<SqlRow>& bins) {
    FigureSpread figure;
    figure.kind = row[0].value_or(""), figure.channel = channelOf(row[1]), figure.range = row[2].value_or("");
    figure.unit = row[3].value_or(""), figure.count = count(row[4]), figure.mean = real(row[5]);
    const double n = static_cast<double>(figure.count);
    figure.sd =
        figure.count > 1 ? std::sqrt(std::max(0.0, (real(row[6]) - n * figure.mean * figure.mean) / (n - 1))) : 0;
    figure.lowest = real(row[7]), figure.highest = real(row[8]);
    figure.bound = real(row[10]), figure.boundsDiffer = real(row[9]) != real(row[10]);
    const std::optional<CheckKind> kind = checkKindNamed(figure.kind);
    figure.sense = kind ? limitSense(*kind) : LimitSense::none;
    figure.histogramLow = figure.lowest;
    figure.histogramWidth = (figure.highest - figure.lowest) / static_cast<double>(histogramBins);
    figure.histogram.assign(histogramBins, 0);
    for (const SqlRow& bin : bins)
        if (bin[0] == row[0] && bin[1].value_or("") == row[1].value_or("-1") && bin[2].value_or("") == figure.range)
            figure.histogram[std::min<std::size_t>(histogramBins - 1, count(bin[3]))] += count(bin[4]);
    addCapability(figure);
    return figure;
}

}  // namespace

bool TestDatabase::batchRows(const std::string& select, const BatchFilter& filter, std::vector<SqlRow>& rows,
                             std::string& error) {
    std::string where;
    std::vector<SqlValue> values;
    if (filter.since) where += " AND tested_unix >= ?", values.push_back(std::to_string(*filter.since));
    if (filter.until) where += " AND tested_unix <= ?", values.push_back(std::to_string(*filter.until));
    if (!filter.station.empty()) where += " AND station = ?", values.push_back(filter.station);
    if (!filter.plan.empty())
        where += " AND (plan_sha256 = ? OR plan_file = ?)", values.push_back(filter.plan),
            values.push_back(filter.plan);
    if (!filter.limitsSha256.empty()) where += " AND limits_sha256 = ?", values.push_back(filter.limitsSha256);
    return connection_->run(batchTable + where + ") " + select, values, &rows, error);
}

bool TestDatabase::batchYield(const BatchFilter& filter, BatchYield& batch, std::string& error) {
    batch = BatchYield{};
    if (version_ == 0) return true;  // a new database holds no test
    if (version_ < 2 && (!filter.station.empty() || !filter.plan.empty())) {
        error =
            "its records are of schema version 1, which keeps no station or plan (the next --record brings it "
            "forward)";
        return false;
    }
    std::vector<SqlRow> summary, kinds, places, figures, bins, days;
    const std::string limitedChecks = limitedChecksOfTheBatch();
    if (!batchRows("SELECT count(*), count(DISTINCT card), "
                   "sum(CASE WHEN nth = 1 AND verdict = 'pass' THEN 1 ELSE 0 END), "
                   "sum(CASE WHEN latest = 1 AND verdict = 'pass' THEN 1 ELSE 0 END), "
                   "sum(CASE WHEN verdict = 'not judged' THEN 1 ELSE 0 END) FROM batch",
                   filter, summary, error) ||
        !batchRows("SELECT c.kind, count(*) FROM quelnix_checks c JOIN batch b ON b.test_key = c.test_key "
                   "WHERE c.outcome = 'fault' GROUP BY c.kind ORDER BY count(*) DESC, c.kind",
                   filter, kinds, error) ||
        !batchRows("SELECT c.channel, c.input_range, count(*) FROM quelnix_checks c JOIN batch b ON b.test_key = "
                   "c.test_key WHERE c.outcome = 'fault' GROUP BY c.channel, c.input_range "
                   "ORDER BY count(*) DESC, c.channel, c.input_range",
                   filter, places, error) ||
        !batchRows(std::string("SELECT c.kind, c.channel, c.input_range, c.unit, count(*), avg(c.figure), "
                               "sum(c.figure * c.figure), min(c.figure), max(c.figure), min(c.bound), max(c.bound) "
                               "FROM") +
                       limitedChecks +
                       " GROUP BY c.kind, c.channel, c.input_range, c.unit ORDER BY c.kind, c.channel, c.input_range",
                   filter, figures, error) ||
        // The figures first, then their extremes, then each figure's bin: a join of the two
        // small tables the database has made, not a search of the checks for every figure.
        !batchRows(std::string(", limited AS (SELECT c.kind AS kind, coalesce(c.channel, -1) AS channel, "
                               "coalesce(c.input_range, '') AS input_range, c.figure AS figure FROM") +
                       limitedChecks +
                       "), spread AS (SELECT kind, channel, input_range, min(figure) AS low, max(figure) AS high "
                       "FROM limited GROUP BY kind, channel, input_range) "
                       "SELECT s.kind, s.channel, s.input_range, CASE WHEN s.high > s.low THEN "
                       "CAST(floor((l.figure - s.low) * 20 / (s.high - s.low)) AS INTEGER) ELSE 0 END AS bin, "
                       "count(*) FROM limited l JOIN spread s ON s.kind = l.kind AND s.channel = l.channel AND "
                       "s.input_range = l.input_range GROUP BY s.kind, s.channel, s.input_range, bin",
                   filter, bins, error) ||
        !batchRows("SELECT tested_unix / 86400 AS day, count(*), sum(CASE WHEN verdict = 'pass' THEN 1 ELSE 0 END) "
                   "FROM batch WHERE nth = 1 GROUP BY tested_unix / 86400 ORDER BY day",
                   filter, days, error))
        return false;
    const SqlRow& totals = summary.at(0);
    batch.tests = count(totals[0]), batch.cards = count(totals[1]);
    batch.firstPassed = count(totals[2]), batch.finalPassed = count(totals[3]), batch.notJudged = count(totals[4]);
    for (const SqlRow& row : kinds) batch.faultsByKind.push_back({row[0].value_or(""), {}, "", count(row[1])});
    for (const SqlRow& row : places)
        batch.faultsByPlace.push_back({"", channelOf(row[0]), row[1].value_or(""), count(row[2])});
    for (const SqlRow& row : figures) batch.figures.push_back(figureSpread(row, bins));
    for (const SqlRow& row : days)
        batch.days.push_back(
            {dayText(std::strtoll(row[0].value_or("0").c_str(), nullptr, 10)), count(row[1]), count(row[2])});
    return true;
}

bool TestDatabase::passedCards(const BatchFilter& filter, std::vector<std::string>& cards, std::string& error) {
    cards.clear();
    std::vector<SqlRow> rows;
    if (version_ == 0) return true;
    if (!batchRows("SELECT card FROM batch WHERE latest = 1 AND verdict = 'pass' ORDER BY card", filter, rows, error))
        return false;
    for (const SqlRow& row : rows) cards.push_back(row[0].value_or(""));
    return true;
}

}  // namespace report
