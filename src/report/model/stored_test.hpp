// quelnix-report: a test as a card's history keeps it: its main figures and its checks' outcomes,
// whether read back from a database or from a JSON record of the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace report {

// One figure of a test. The names:
//   noise, level            steady histogram passes of one channel and range, added up (codes)
//   scan_noise, scan_level  one channel of the 48-channel log with the most scans (codes)
//   drift                   the same channel's drift (codes)
//   dnl, inl                the worst |DNL| and |INL| of a code density (LSB)
//   missing_code            one missing code of a steady pass or a code density: its value is the code
struct Figure {
    std::string name;
    int channel = -1;   // -1: none
    std::string range;  // the range text; empty: none (a scan log holds no range)
    double value = 0;
    double uncertainty = 0;  // one standard uncertainty, in the figure's unit
    std::string unit;        // "codes", "LSB", "code"
};

// One check of a stored test, as compare shows it.
struct CheckOutcome {
    std::string id, outcome;
    std::optional<double> figure;
    std::string unit;
};

// A test as history and compare read it back.
struct StoredTest {
    std::string key;
    std::string card, tester;
    std::string testedAt;  // RFC 3339
    std::int64_t testedUnix = 0;
    std::string verdict;
    std::uint64_t checksJudged = 0;
    std::vector<std::string> logs;  // names
    std::vector<Figure> figures;
    std::vector<std::string> changes;  // since the test before it, as it was recorded
    std::vector<CheckOutcome> checks;
};

}  // namespace report
