// quelnix-report: --record: the report's test compared with the card's previous one and kept in
// the database. Each failure is one line on the error stream it is given; the other outputs do not depend on it.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "model/stored_test.hpp"
#include "store/test_database.hpp"

namespace report {

class TestKeeper {
public:
    // Its failures and warnings go to `err`.
    explicit TestKeeper(std::FILE* err) : err_(err) {}
    // False, with its line written, when the database cannot be opened or is not ours.
    bool open(const std::string& target);
    // The card's previous test in the database, if any, before `test` (its key, card and time),
    // for the comparison that the verdict judges.
    bool findPrevious(const StoredTest& test, std::optional<StoredTest>& previous);
    // Keeps the test with the verdict's changes since the previous test and its history checks at
    // fault; the same logs a second time are one test, with a warning.
    bool store(TestToStore test, const Verdict& verdict);

private:
    bool failed(const std::string& error);

    std::FILE* err_;
    std::string target_;
    std::unique_ptr<TestDatabase> store_;
    std::string previousKey_;
};

}  // namespace report
