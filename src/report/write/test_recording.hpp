// quelnix-report: --record: the report's test compared with the card's previous one and kept in
// the database. Each failure is one line on standard error; the other outputs do not depend on it.
#pragma once

#include <memory>
#include <optional>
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
    // The card's previous test in the database, if any, for the comparison the verdict judges.
    bool findPrevious(const RunRecord& record, const RecordFacts& facts, std::optional<StoredTest>& previous);
    // Keeps the test; the same logs a second time are one test, with a warning.
    bool store(const ReportData& data, const RecordFacts& facts);

private:
    bool failed(const std::string& error);
    std::string shownTarget() const;

    std::string target_;
    std::unique_ptr<RecordStore> store_;
    std::string previousKey_;
};

// The time of a test: its newest log's modification time.
std::int64_t testedAt(const std::vector<LogFile>& files);

}  // namespace report
