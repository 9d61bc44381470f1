// quelnix-report: a test as a card's history keeps it: its main figures, its checks' outcomes and
// what changed since the card's test before it, whether read back from a database or from a JSON
// record of the report, and what one report adds to a database. Plain data, so that the writers
// show it and the store keeps it without either seeing the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/figure_name.hpp"

namespace report {

// One figure of a test (its names: model/figure_name.hpp).
struct Figure {
    FigureName name = FigureName::noise;
    int channel = -1;   // -1: none
    std::string range;  // the range text; empty: none (a scan log holds no range)
    double value = 0;
    double uncertainty = 0;  // one standard uncertainty, in the figure's unit
    std::string unit;        // "codes", "LSB", "code"
    bool exempt = false;     // the test's limits exempt it (see exemptByLimits): no change is told
};

// One check of a stored test, as compare shows it.
struct CheckOutcome {
    std::string id, kind, outcome;
    std::optional<unsigned> channel;
    std::string range;  // empty: none
    std::optional<double> figure;
    std::string unit;
};

// A test as history and compare read it back.
struct StoredTest {
    std::string key;
    std::string card, operatorName;
    std::string testedAt;  // RFC 3339
    std::int64_t testedUnix = 0;
    std::string verdict;
    std::uint64_t checksJudged = 0;
    std::vector<std::string> logs;  // names
    std::vector<Figure> figures;
    std::vector<std::string> changes;  // since the test before it, as it was recorded
    std::vector<CheckOutcome> checks;
};

// A value of a row as a database takes it: text, or nothing for NULL.
using RowValue = std::optional<std::string>;

// What one report adds: everything a StoredTest holds, and the whole record besides.
struct TestToStore {
    StoredTest test;
    std::string reportedAt, programVersion;
    std::string limitsFile, limitsSha256, limitsJson;  // empty without limits
    std::string station, planFile, planSha256;         // empty without a bench run's record
    struct LogRow {
        std::string name, kind, modified, sha256;  // sha256 empty: the log could no longer be read
        std::uint64_t bytes;
    };
    std::vector<LogRow> logRows;
    struct CheckRow {
        std::string id, kind, outcome;
        RowValue log, channel, range, pass, firstScan, lastScan, code, figure, bound, unit;
        std::string where, what;
    };
    std::vector<CheckRow> checks;
    std::string previousKey;          // of the changes, when there are any
    std::vector<bool> changeIsFault;  // [changes]
    std::string recordJson;
};

}  // namespace report
