// quelnix-report: --record: the report's test compared with the card's previous one and kept in
// the database. Each failure is one line on standard error; the other outputs do not depend on it.
#pragma once

#include <memory>
#include <string>

#include "analyse/stored_test.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "store/record_store.hpp"

namespace report {

class TestRecording {
public:
    // False, with its line written, when the database cannot be opened or is not ours.
    bool open(const std::string& target);
    // Adds to `verdict` what changed since the card's previous test in the database (the test's
    // key, card, time and figures are what it reads of `test`).
    bool compareWithPrevious(const StoredTest& test, const Limits& limits, Verdict& verdict);
    // Keeps the test with the changes that compareWithPrevious added to `verdict`; the same logs a
    // second time are one test, with a warning.
    bool store(TestToStore test, const Verdict& verdict);

private:
    bool failed(const std::string& error);

    std::string target_;
    std::unique_ptr<RecordStore> store_;
    std::string previousKey_;
    std::size_t faultsBefore_ = 0;
};

}  // namespace report
