// quelnix-report: the report's test as rows for the card's database: its facts, its figures and
// checks, and its whole JSON record, made from what the writers show.
#pragma once

#include "analyse/stored_test.hpp"
#include "write/report_data.hpp"
#include "write/test_record.hpp"

namespace report {

// The test's key, card, operator, time, verdict and figures.
StoredTest storedTest(const ReportData& data, const RecordFacts& facts);

// Everything the database keeps of the test but the changes since the card's previous one, which
// the recording adds.
TestToStore testToStore(const ReportData& data, const RecordFacts& facts);

// The time of a test: its newest log's modification time.
std::int64_t testedAt(const ReportData& data);

}  // namespace report
