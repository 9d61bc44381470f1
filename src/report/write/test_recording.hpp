// quelnix-report: --record: the report's test compared with the card's previous one and kept in
// the database. Each failure is one line on standard error; the other outputs do not depend on it.
#pragma once

#include <memory>
#include <string>

#include "analyse/verdict.hpp"
#include "write/record_store.hpp"
#include "write/report_data.hpp"
#include "write/test_record.hpp"

namespace report {

class TestRecording {
public:
    // False, with its line written, when the database cannot be opened or is not ours.
    bool open(const std::string& target);
    // Adds to `verdict` what changed since the card's previous test in the database.
    bool compareWithPrevious(const ReportData& data, const RecordFacts& facts, Verdict& verdict);
    // Keeps the test; the same logs a second time are one test, with a warning.
    bool store(const ReportData& data, const RecordFacts& facts);

private:
    bool failed(const std::string& error);
    std::string shownTarget() const;

    std::string target_;
    std::unique_ptr<RecordStore> store_;
    std::string previousKey_;
    std::size_t faultsBefore_ = 0;
};

// The time of a test: its newest log's modification time.
std::int64_t testedAt(const ReportData& data);

}  // namespace report
