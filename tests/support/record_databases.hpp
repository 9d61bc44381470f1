// The report's database tests: the same test on an SQLite file and on a real PostgreSQL server,
// a throwaway cluster of the tests' own, made once for a test program and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace report_fixtures {

enum class Backend { sqlite, postgresql };

std::string backendName(const testing::TestParamInfo<Backend>& backend);
// "SQLite" or "PostgreSQL", as the cases are named.
void PrintTo(Backend backend, std::ostream* out);

// The counts of 1001 samples of a normal input, rounded, the rest on the code nearest the mean.
Counts normalCounts(double mean, double sd);

// 48 steady channels at 200 + 82 * channel, `noise` codes apart at most.
std::vector<Scan> steadyScans(std::size_t count, unsigned noise);

// A bench run's two logs in `folder`, both last changed at `when` (seconds since 1970).
void writeTest(const std::string& folder, const std::string& histRows, const std::vector<Scan>& scans,
               std::time_t when);

// A card's three tests a month apart, in folders one, two and three: a quiet CH02; the same with
// twice the noise; then the same noise with code 2000 gone missing. And, in other, a second card
// whose CH02 sits 20 codes higher, its noise a little higher too, but within the figures'
// uncertainty.
inline constexpr std::time_t january = 1767225600, february = january + 31 * 86400, march = february + 28 * 86400;
void writeCardTests();

// The lines of a text report's verdict block that tell a change since the card's last test.
std::vector<std::string> changedLines(const std::string& output);

// The cluster's Unix socket folder: initdb into a folder of its own as the postgres user (the
// server refuses to run as root), listening only on a socket there, started on first use.
class ThrowawayServer {
public:
    ThrowawayServer();
    ~ThrowawayServer();
    bool started() const { return started_; }
    const std::string& whyNot() const { return why_; }
    // A fresh database on the server, as the report's URI names it.
    std::string newDatabase();
    const std::string& socketFolder() const { return folder_; }

private:
    std::error_code ignored_;
    std::string folder_, why_;
    std::vector<std::string> stop_;
    bool started_ = false;
    int databases_ = 0;
};

ThrowawayServer& server();

// A test in a temporary folder with a fresh database of one backend.
class RecordDatabase : public testing::Test {
protected:
    // In SetUp: skips (or, where CI sets QUELNIX_REQUIRE_POSTGRESQL, fails) without a server.
    void useBackend(Backend backend);
    // One SQL query's rows, a line each, fields split by |: through Python's sqlite3 or psql, not
    // through the report's own reading. Several statements are run as one script.
    std::string query(const std::string& sql) const;
    // The report on `arguments` with --record into the database.
    ReportRun record(const std::string& arguments) const;

    testing_support::TemporaryDirectory directory_;
    Backend backend_ = Backend::sqlite;
    std::string database_;
};

// The same for each backend as the test's parameter.
class RecordDatabaseTest : public RecordDatabase, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { useBackend(GetParam()); }
};

}  // namespace report_fixtures
