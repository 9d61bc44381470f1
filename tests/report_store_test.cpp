// The report's store: its own data held to what it made (the schema version, the card in a
// test's key), a database of the first schema brought forward with its tests intact, the lab's
// columns read back, a server's every statement bounded in time, and a password never shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "store/test_database.hpp"
#include "support/in_utc.hpp"
#include "support/record_databases.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using namespace std::chrono_literals;
using testing_support::readFile;
using testing_support::runProgram;

constexpr int statusNotRecorded = 5;

// ---- The schema version, as the database holds it ----

struct VersionCase {
    const char* name;
    const char* version;  // as the quelnix_schema row holds it
    const char* reason;   // after "cannot ... in DB: "
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class StoreSchemaVersion : public RecordDatabase, public testing::WithParamInterface<VersionCase> {
protected:
    void SetUp() override { useBackend(Backend::sqlite); }
};

// A version that no quelnix-report made is refused by --record and by history alike, in one
// line that names the database and the version, and the database is left as it was.
TEST_P(StoreSchemaVersion, AnythingButAKnownVersionIsOneLineAndStatusFive) {
    writeCardTests();
    ASSERT_EQ(record("--card A one/*.LOG").status, statusPass);
    query(std::string("UPDATE quelnix_schema SET version = '") + GetParam().version + "'");
    const std::string line = "in " + database_ + ": " + GetParam().reason + "\n";
    const ReportRun recorded = record("--card A two/*.LOG");
    EXPECT_EQ(recorded.status, statusNotRecorded);
    EXPECT_EQ(recorded.err, "quelnix-report: cannot keep the record " + line);
    const ReportRun history = runReport("history " + database_ + " --card A");
    EXPECT_EQ(history.status, statusNotRecorded);
    EXPECT_EQ(history.err, "quelnix-report: cannot read the records " + line);
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StoreSchemaVersion,
    testing::Values(
        VersionCase{"Negative", "-1",
                    "its schema version \"-1\" is none that quelnix-report made (1 to 2); nothing was changed"},
        VersionCase{"Zero", "0",
                    "its schema version \"0\" is none that quelnix-report made (1 to 2); nothing was changed"},
        VersionCase{"LargerThanAnInt", "99999999999",
                    "its schema version \"99999999999\" is none that quelnix-report made (1 to 2); nothing "
                    "was changed"},
        VersionCase{"NotANumber", "2x",
                    "its schema version \"2x\" is none that quelnix-report made (1 to 2); nothing was changed"},
        VersionCase{"Newer", "3",
                    "its records are of schema version 3, made by a newer quelnix-report (this one knows up to 2); "
                    "nothing was changed"}),
    [](const testing::TestParamInfo<VersionCase>& version) { return version.param.name; });

// ---- Both engines ----

class ReportStore : public RecordDatabaseTest {};

// The same logs recorded for two cards are two tests, each in its card's history; for the same
// card again, one test.
TEST_P(ReportStore, TheSameLogsForTwoCardsAreTwoTests) {
    writeCardTests();
    ASSERT_EQ(record("--card A one/*.LOG").status, statusPass);
    const ReportRun forB = record("--card B one/*.LOG");
    EXPECT_EQ(forB.status, statusPass);
    EXPECT_EQ(forB.err, "");
    EXPECT_EQ(query("SELECT card, count(*) FROM quelnix_tests GROUP BY card ORDER BY card"), "A|1\nB|1\n");
    EXPECT_EQ(query("SELECT count(DISTINCT test_key), count(DISTINCT logs_key) FROM quelnix_tests"), "2|1\n");
    const ReportRun history = runReport("history '" + database_ + "' --card B");
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(history.out.rfind("card B: 1 test\n", 0), 0u) << history.out;
    const ReportRun again = record("--card B one/*.LOG");
    EXPECT_EQ(again.status, statusPass);
    EXPECT_NE(again.err.find("already recorded for card B"), std::string::npos) << again.err;
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "2\n");
}

// A database of the first schema, as the first release left it with one test of card A: the old
// test is still the card's, found by its logs (the same logs again keep nothing, schema step
// included) and compared with; the next test brings the schema forward in its transaction.
TEST_P(ReportStore, ADatabaseOfTheFirstSchemaIsBroughtForwardWithItsTests) {
    writeCardTests();
    const std::string logsKey =
        runProgram({"python3", "-c",
                    "import hashlib, sys\n"
                    "h = sorted(hashlib.sha256(open(f, 'rb').read()).hexdigest() for f in sys.argv[1:])\n"
                    "print(hashlib.sha256(''.join(x + '\\n' for x in h).encode()).hexdigest())",
                    "one/HIST0000.LOG", "one/CH480000.LOG"})
            .out.substr(0, 64);
    query(report::schemaSteps().at(0) +
          ";UPDATE quelnix_schema SET version = 1"
          ";INSERT INTO quelnix_tests (test_key, card, operator, tested_at, tested_unix, reported_at, program_version, "
          "verdict, checks_judged, record_json) VALUES ('" +
          logsKey + "', 'A', 'Ann', '2026-01-01T00:00:00+00:00', " + std::to_string(january) +
          ", '2026-01-02T00:00:00+00:00', '1.0.0', 'pass', 7, '{}')"
          ";INSERT INTO quelnix_figures (test_key, position, name, channel, input_range, value, uncertainty, unit) "
          "VALUES ('" +
          logsKey +
          "', 0, 'noise', 2, '\xC2\xB1"
          "5V', 1.04, 0.05, 'codes')"
          ";SELECT count(*) FROM quelnix_tests");
    const ReportRun same = record("--card A one/*.LOG");
    EXPECT_EQ(same.status, statusPass);
    EXPECT_NE(same.err.find("already recorded for card A"), std::string::npos) << same.err;
    const ReportRun next = record("--card A two/*.LOG");
    ASSERT_EQ(next.status, statusPass) << next.err;
    EXPECT_EQ(query("SELECT version FROM quelnix_schema"), "2\n");
    const std::vector<std::string> changes = changedLines(next.out);
    ASSERT_EQ(changes.size(), 1u) << next.out;
    EXPECT_EQ(changes[0].rfind("CHANGED: noise of CH02 \xC2\xB1"
                               "5V: grown from 1.04 to 2.02 codes since the test of "
                               "2026-01-01T00:00:00+00:00",
                               0),
              0u)
        << changes[0];
    EXPECT_EQ(query("SELECT operator, checks_judged, logs_key = test_key FROM quelnix_tests ORDER BY tested_unix"),
              backend_ == Backend::sqlite ? "Ann|7|1\nNone|50|0\n" : "Ann|7|t\n|50|f\n");
    const ReportRun history = runReport("history '" + database_ + "' --card A");
    EXPECT_EQ(history.out.rfind("card A: 2 tests\n", 0), 0u) << history.out;
}

// A planned run of quelnix-sim, reported with limits: the lab's columns hold its operator,
// station, plan by name and SHA-256, the limits' SHA-256 and the program's version.
TEST_P(ReportStore, EachColumnForALabIsKeptAndReadBack) {
    std::ofstream("jig.toml") << "[plan]\ncard = \"SN-1\"\nstation = \"jig 2\"\n[[plan.monitor]]\nchannel = 1\n"
                                 "range = \"a\"\npasses = 1\n[[plan.scan]]\nrange = \"a\"\nscans = 12\n";
    std::ofstream("limits.toml") << "[scan]\nmax_drift_codes = 4095\n";
    const ReportRun run =
        runProgram({QUELNIX_BINARY_DIR "/src/quelnix-sim", "--plan", "jig.toml", "--operator", "Ann"},
                   {.onTerminal = false, .environment = {}, .prepareChild = nullptr, .deadline = 60s});
    // The plan's status is its verdict, and so is the report's: the clipped inputs of a short run
    // are over range, which a pass needs judged.
    ASSERT_EQ(run.status, statusNotJudged) << run.err;
    const ReportRun recorded = record("--card SN-1 --operator Ann --limits limits.toml HIST0000.LOG CH480000.LOG");
    ASSERT_EQ(recorded.status, statusNotJudged) << recorded.err;
    const auto sha256 = [](const char* file) { return runProgram({"sha256sum", file}).out.substr(0, 64); };
    EXPECT_EQ(query("SELECT operator, station, plan_file, plan_sha256, limits_sha256, program_version FROM "
                    "quelnix_tests"),
              "Ann|jig 2|jig.toml|" + sha256("jig.toml") + "|" + sha256("limits.toml") + "|" QUELNIX_VERSION "\n");
}

// ---- What is the card's ----

// Two good tests of a card whose CH05 follows a moving source between them, and whose limits
// exempt CH05's drift, scan noise and scan level: neither the record nor the history tells a
// change of CH05, while the same tests without the exemption do.
TEST_F(RecordDatabase, AChannelTheLimitsExemptShowsNoChange) {
    useBackend(Backend::sqlite);
    std::vector<Scan> moving = steadyScans(200, 1);
    for (std::size_t i = 0; i < moving.size(); ++i) moving[i][5] = 610 + static_cast<unsigned>(i / 4);
    const std::string range = plusMinus + "5V";
    writeTest("quiet", passRow(2, range, normalCounts(2000.3, 1.0)), steadyScans(200, 1), january);
    writeTest("moving", passRow(2, range, normalCounts(2000.3, 1.0)), moving, february);
    writeFile("exempt.toml",
              "[channels.5]\nscan_max_drift_codes = 4095\nscan_max_noise_codes = 2047.5\nlevel_codes = 2048\n"
              "tolerance_codes = 4095\n");
    writeFile("plain.toml", "[channels.5]\nscan_max_drift_codes = 100\n");
    for (const char* limits : {"exempt", "plain"}) {
        SCOPED_TRACE(limits);
        const std::string card = std::string("--card ") + limits + " --limits " + limits + ".toml ";
        ASSERT_EQ(record(card + "quiet/HIST0000.LOG quiet/CH480000.LOG").status, statusPass);
        const ReportRun second = record(card + "moving/HIST0000.LOG moving/CH480000.LOG");
        ASSERT_LE(second.status, 4) << second.err;
        const ReportRun history = runReport("history '" + database_ + "' --card " + limits);
        ASSERT_EQ(history.status, 0) << history.err;
        std::size_t told = 0;
        for (const std::string& line : changedLines(second.out)) told += line.find("CH05") != std::string::npos;
        for (const std::string& line : splitLines(history.out))
            told += line.rfind("  CHANGED: ", 0) == 0 && line.find("CH05") != std::string::npos;
        if (limits == std::string("exempt"))
            EXPECT_EQ(told, 0u) << second.out << history.out;
        else
            EXPECT_GE(told, 2u) << second.out << history.out;
    }
}

// ---- A password never shown ----

struct PasswordCase {
    const char* name;
    const char* target;  // hunter2 is the password, where there is one
    const char* shown;   // the database as the line names it, and the reason
};

// The case's name only: its target holds the password.
void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.name; }

class StorePassword : public testing::TestWithParam<PasswordCase> {};

// A password on the command line is refused before anything is opened, and no line repeats it,
// nor the address or connection string that holds it; --record and history alike.
TEST_P(StorePassword, IsNeverShownAndTheTargetIsRefused) {
    testing_support::TemporaryDirectory directory;
    writeCardTests();
    const ReportRun recorded =
        runProgram({reportProgram, "--card", "A", "--record", GetParam().target, "one/HIST0000.LOG"});
    const ReportRun history = runProgram({reportProgram, "history", GetParam().target, "--card", "A"});
    for (const ReportRun* run : {&recorded, &history}) {
        EXPECT_EQ(run->status, statusNotRecorded);
        EXPECT_EQ(run->err.find("hunter2"), std::string::npos) << run->err;
        EXPECT_NE(run->err.find(std::string(" in ") + GetParam().shown + "\n"), std::string::npos) << run->err;
        EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 1) << run->err;
    }
}

constexpr const char* passwordRefused =
    "the PostgreSQL address given (not shown: it holds a password): the URI holds a password: give it in "
    "~/.pgpass, a service file or PGPASSWORD instead, never on the command line";
constexpr const char* connectionStringRefused =
    "the connection string given: a key=value connection string is not taken (it is not shown: it may hold a "
    "password); name the server as postgresql://[user@]host[:port]/database, or an SQLite file";

INSTANTIATE_TEST_SUITE_P(
    Targets, StorePassword,
    testing::Values(
        PasswordCase{"InTheUserPart", "postgresql://postgres:hunter2@/records?host=/nowhere", passwordRefused},
        PasswordCase{"PercentEncodedName", "postgresql:///records?host=/nowhere&pass%77ord=hunter2", passwordRefused},
        PasswordCase{"InCapitals", "postgres:///records?PASSWORD=hunter2&host=/nowhere", passwordRefused},
        PasswordCase{"KeyValueWithPassword", "host=/nowhere dbname=records password=hunter2", connectionStringRefused},
        PasswordCase{"KeyValueWithout", "host=/nowhere dbname=records", connectionStringRefused}),
    [](const testing::TestParamInfo<PasswordCase>& target) { return target.param.name; });

// ---- A server's every statement bounded ----

// Another connection holds the tables locked for longer than the bound: a record and a history
// each end within it, in one line and with status 5, and nothing is kept.
TEST_F(RecordDatabase, AServersLockHeldByAnotherConnectionEndsWithinTheBound) {
    useBackend(Backend::postgresql);
    if (IsSkipped() || HasFatalFailure()) return;
    writeCardTests();
    ASSERT_EQ(record("--card A one/*.LOG").status, statusPass);
    auto holding = std::async(std::launch::async, [&] {
        return runProgram({"psql", database_, "-v", "ON_ERROR_STOP=1", "-c",
                           "BEGIN; LOCK TABLE quelnix_tests IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(14); COMMIT;"});
    });
    std::this_thread::sleep_for(1s);
    const auto started = std::chrono::steady_clock::now();
    auto recording = std::async(std::launch::async, [&] { return record("--card A two/*.LOG"); });
    const ReportRun history = runReport("history '" + database_ + "' --card A");
    const ReportRun recorded = recording.get();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, 15s) << "the bound is 10 s";
    EXPECT_EQ(recorded.status, statusNotRecorded);
    EXPECT_EQ(history.status, statusNotRecorded);
    for (const ReportRun* run : {&recorded, &history}) {
        EXPECT_NE(run->err.find(" timeout (no answer within 10 s: another connection may hold the tables)\n"),
                  std::string::npos)
            << run->err;
        EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 1) << run->err;
    }
    EXPECT_EQ(holding.get().status, 0);
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportStore, testing::Values(Backend::sqlite, Backend::postgresql), backendName);

}  // namespace
