// quelnix-report: the card's records in a database: each test stored whole in one transaction, a
// card's tests read back in time order, and the test before a given one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyse/batch_yield.hpp"
#include "model/stored_test.hpp"
#include "store/sql_connection.hpp"

namespace report {

class TestDatabase {
public:
    // `target` is a postgresql:// (or postgres://) URI or an SQLite file. Refuses, without a
    // change, a database that holds tables and not ours, and one made by a newer version.
    // With `create` false, an SQLite file that does not exist is an error, not a new database.
    static std::unique_ptr<TestDatabase> open(const std::string& target, std::string& error, bool create = true);

    // Stores the test in one transaction, bringing the schema up to date first. `sameLogs`: the
    // test's logs were recorded before (the record kept is the first one).
    bool store(const TestToStore& test, bool& sameLogs, std::string& error);

    // The card's tests, oldest first.
    bool cardTests(const std::string& card, std::vector<StoredTest>& tests, std::string& error);

    // The card's latest test before `testedUnix` (or at it) that is not `key`; nothing if none.
    bool previousTest(const std::string& card, std::int64_t testedUnix, const std::string& key,
                      std::optional<StoredTest>& previous, std::string& error);

    // The batch of tests that `filter` selects, aggregated by the database (batch_queries.cpp).
    bool batchYield(const BatchFilter& filter, BatchYield& batch, std::string& error);

    // The cards whose latest test of the batch passed, in order of their names.
    bool passedCards(const BatchFilter& filter, std::vector<std::string>& cards, std::string& error);

    // The schema version the database is at, 0 for a new one.
    int schemaVersion() const { return version_; }

private:
    explicit TestDatabase(std::unique_ptr<SqlConnection> connection) : connection_(std::move(connection)) {}
    bool readVersion(std::string& error);
    bool migrate(std::string& error);
    bool batchRows(const std::string& select, const BatchFilter& filter, std::vector<SqlRow>& rows, std::string& error);
    bool readTests(const std::string& where, const std::vector<SqlValue>& values, std::vector<StoredTest>& tests,
                   std::string& error);

    std::unique_ptr<SqlConnection> connection_;
    int version_ = 0;
};

// The schema's steps, from record_schema.sql: step i brings version i - 1 to version i.
std::vector<std::string> schemaSteps();

}  // namespace report
