// quelnix-report: the report's test as rows for the card's database: its facts, its figures and
// checks, and its whole JSON record, made from what the writers show.
#pragma once

#include "model/stored_test.hpp"
#include "write/report_data.hpp"
#include "write/test_document.hpp"

namespace report {

// The test's key, card, operator, time and figures (those the limits exempt marked): what its
// comparison with the card's previous test needs, before the verdict.
StoredTest storedTest(const Provenance& provenance, const Limits& limits, const DocumentFacts& facts);

// Everything the database keeps of the test but the changes since the card's previous one, which
// the recording adds.
TestToStore testToStore(const ReportData& data, const DocumentFacts& facts);

// The time of a test: its newest log's modification time.
std::int64_t testedAt(const std::vector<LogFile>& files);

}  // namespace report
