// The report's record: the JSON document against its schema, the records kept in SQLite and on a
// real PostgreSQL server (a throwaway cluster of the tests' own), a card's history and two cards
// side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/in_utc.hpp"
#include "support/record_databases.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::TemporaryDirectory;

// Exit status when the record could not be kept or read. It takes the place of the verdict's own
// status: the logs in three/ end in statusFault elsewhere, but in this status when the database
// refuses them. A card without tests in a readable database ends in 1 instead.
constexpr int statusNotRecorded = 5;

// ---- The JSON document ----

TEST(ReportRecordJson, ValidatesAgainstTheSchemaAndHoldsHashesTimesAndEveryCheckInFieldsOfItsOwn) {
    TemporaryDirectory directory;
    // One missing code is planted in each of two places: the bell of CH02, judged within its own
    // pass, and the ramp of CH03, whose three passes are judged together as a density. That is why
    // the expected ids below read hist1.pass1 and density.ch03.0-10v.
    writeFile("HIST0000.LOG", histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()) +
                                  passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)));
    writeFile("CH480000.LOG", scanLog(steadyScans(200, 2)));
    writeFile("CH480001.LOG", scanLog(benchScans(400, {200})));  // a range change at scan 201
    // The limits come back from the JSON in a normal form, not as typed here: the range "+-5V" is
    // expected under its plus-minus sign, and the whole number 3 as 3.0.
    writeFile("jig.toml",
              "[ranges.\"+-5V\"]\nmax_noise_codes = 3\n[scan]\nmax_drift_codes = 3\n"
              "[channels.3.ranges.\"0-10V\"]\nlevel_volts = 6\ntolerance_volts = 0.1\n"
              "[history]\nmax_noise_growth = 1.5\n");
    // Taken before the run, so the report's own time must lie between this second and 60 seconds
    // later; the script gets it as its first argument.
    const auto before = std::time(nullptr);
    // The run ends in a fault because of the planted missing codes, and the JSON must be complete
    // all the same. The status is asserted, not just expected, since the steps that follow read
    // r.json.
    const ReportRun run =
        runReport("--limits jig.toml --card 'SN 7' --json r.json HIST0000.LOG CH480000.LOG CH480001.LOG");
    ASSERT_EQ(run.status, statusFault) << run.err;
    EXPECT_EQ(schemaErrors("r.json"), "");

    // The script works out the hashes and modification times afresh from the files, so the
    // document is not compared with the program's own arithmetic. Modification times are cut to
    // whole seconds first. A check's id is compared without the part from '#' on. A JSON null
    // prints as None, so each printed check has the same columns: id, outcome, log, channel,
    // range, pass, line, first and last scan, code, figure, bound, unit.
    writeFile("values.py", R"py(
import datetime, hashlib, json, os, sys
d = json.load(open('r.json', encoding='utf-8'))
def sha(path): return hashlib.sha256(open(path, 'rb').read()).hexdigest()
def rfc3339(seconds): return datetime.datetime.fromtimestamp(seconds).astimezone().isoformat()
made = datetime.datetime.fromisoformat(d['report_time']).timestamp()
print('made in run:', int(sys.argv[1]) <= made <= int(sys.argv[1]) + 60)
for log in d['logs']:
    print(log['name'], log['sha256'] == sha(log['name']), log['modified'] == rfc3339(int(os.stat(log['name']).st_mtime)))
print('limits', d['limits']['sha256'] == sha('jig.toml'), *(json.dumps(d['limits'][key], ensure_ascii=False) for key in ('ranges', 'channels', 'scan', 'history')))
checks = d['checks']
print('ids unique:', len(set(c['id'] for c in checks)) == len(checks))
print('judged:', sum(c['outcome'] != 'not judged' for c in checks) == d['checks_judged'],
      'faults:', sorted(c['where'] + ': ' + c['what'] for c in checks if c['outcome'] == 'fault') ==
                 sorted(f['where'] + ': ' + f['what'] for f in d['faults']))
for c in checks:
    if c['kind'] in ('missing codes', 'DNL') or c['id'].split('#')[0] in (
            'drift-limit@scan1.ch05', 'channel-never-changes@scan2.ch01', 'drift-limit@scan2.segment2.ch01'):
        print(c['id'], c['outcome'], c['log'], c['channel'], c['range'], c['pass'], c['line'], c['first_scan'],
              c['last_scan'], c['code'], c['figure'], c['bound'], c['unit'])
)py");
    const testing_support::ProgramRun values = runProgram({"python3", "values.py", std::to_string(before)});
    ASSERT_EQ(values.status, 0) << values.err;
    const std::vector<std::string> lines = splitLines(values.out);
    // Matches a whole line; expected lines that end in a space are compared as prefixes instead,
    // which leaves the measured figure after them open.
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // In "... CH480001.LOG 1 None None None 201 400 None " the 1 is the channel, the three None
    // are range, pass and line, 201 to 400 are the scans after the range change, and the last None
    // is the code. The literals are split after \xB1 because a hex escape takes in every hex digit
    // that follows it, and the 5 of "5V" is one.
    for (const std::string line :
         {"made in run: True", "HIST0000.LOG True True", "CH480000.LOG True True",
          "limits True {\"\xC2\xB1"
          "5V\": {\"max_noise_codes\": 3.0}} {\"3\": {\"ranges\": {\"0-10V\": {\"level_volts\": 6.0, "
          "\"tolerance_volts\": 0.1}}}} {\"max_drift_codes\": 3.0} {\"max_noise_growth\": 1.5}",
          "CH480001.LOG True True", "ids unique: True", "judged: True faults: True",
          // A stretch's check names its scans; a channel that never changes names the whole log.
          "channel-never-changes@scan2.ch01 within CH480001.LOG 1 None None None 1 400 None ",
          "drift-limit@scan2.segment2.ch01 within CH480001.LOG 1 None None None 201 400 None ",
          // The bell's missing code, the ramp's density with its missing code and its DNL,
          // and one drift limit judged within on a scan channel.
          "missing-codes@hist1.pass1 fault HIST0000.LOG 2 \xC2\xB1"
          "5V 1 2 None None None 1.0 0.0 codes",
          "missing-codes@density.ch03.0-10v fault None 3 0-10V None None None None None 1.0 0.0 codes",
          // Its DNL is not judged: with a code missing, the DNL's bound is too wide to tell.
          "dnl@density.ch03.0-10v not judged None 3 0-10V None None None None None None None None"})
        EXPECT_TRUE(line.back() == ' ' ? std::any_of(lines.begin(), lines.end(),
                                                     [&](const std::string& each) { return each.rfind(line, 0) == 0; })
                                       : has(line))
            << line << "\n"
            << values.out;
    // This log has no range change, so the check's id has no segment part and its stretch is the
    // whole log, scans 1 to 200. The figure after the prefix is left open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("drift-limit@scan1.ch05 within CH480000.LOG 5 None None None 1 200 None ", 0) == 0;
    })) << values.out;

    // The schema holds the document to its keys: one renamed is an error.
    std::string renamed = readFile("r.json");
    // The 12 is the length of the key with both its quotes. One occurrence is enough for the
    // schema to object, and if the key were absent, replace would throw on npos and fail the test.
    renamed.replace(renamed.find("\"first_scan\""), 12, "\"firstScan\"");
    writeFile("renamed.json", renamed);
    EXPECT_NE(schemaErrors("renamed.json").find("firstScan"), std::string::npos);
}

// ---- The database, SQLite and PostgreSQL alike ----

class ReportRecordDatabase : public RecordDatabaseTest {};

// The steps share one database and build on each other: the first two records make two tests, and
// the count must stay at 2 through the repeats, the renamed copies and the refused newer schema. A
// step moved or added in between changes the expected counts after it.
TEST_P(ReportRecordDatabase, FirstRecordASecondTestOfTheCardAndTheSameLogsTwice) {
    writeCardTests();
    const ReportRun first = record("--card 'SN 1' --operator Ann --json one.json one/*.LOG");
    ASSERT_EQ(first.status, statusPass) << first.err;
    EXPECT_EQ(first.err, "");
    // The same 2 stands in the refusal at the end of this test ("knows up to 2"), so a new schema
    // version has to change both expectations.
    EXPECT_EQ(query("SELECT version FROM quelnix_schema"), "2\n");
    // The time kept is a fixed one that belongs to the logs, not the moment of recording;
    // histories are ordered by it.
    EXPECT_EQ(query("SELECT card, operator, tested_at, verdict FROM quelnix_tests"),
              "SN 1|Ann|2026-01-01T00:00:00+00:00|pass\n");
    // Every check and every log of the JSON record, with the same hashes.
    writeFile("counts.py",
              "import json\nd = json.load(open('one.json'))\n"
              "print('%d|%d' % (len(d['checks']), len([c for c in d['checks'] if c['outcome'] == 'within'])))\n"
              "for log in d['logs']: print(log['name'] + '|' + log['sha256'])\n");
    // The script prints in the form query() returns, with '|' between columns: first the number of
    // checks and of those within, then a line for each of the two logs. The size is asserted
    // because the three lines are indexed below.
    const std::vector<std::string> counts = splitLines(runProgram({"python3", "counts.py"}).out);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(query("SELECT count(*), sum(CASE WHEN outcome = 'within' THEN 1 ELSE 0 END) FROM quelnix_checks"),
              counts[0] + "\n");
    // Sorting by position must give back the order of the logs in the JSON record.
    EXPECT_EQ(query("SELECT name, sha256 FROM quelnix_logs ORDER BY position"), counts[1] + "\n" + counts[2] + "\n");

    // The second test of the card: its noise has doubled, a finding under the verdict.
    const ReportRun second = record("--card 'SN 1' two/*.LOG");
    // Grown noise alone does not alter the status, as no limits are given here. The same logs
    // fault in the history test below, where max_noise_growth is 1.5.
    EXPECT_EQ(second.status, statusPass) << second.err;
    // The page and the JSON say the same (the logs again: one test, compared as before).
    const ReportRun page = record("--card 'SN 1' -o two.html --json two.json two/*.LOG");
    EXPECT_NE(readFile("two.html")
                  .find("<li class=\"change\">changed: <a href=\"#verdict\">noise of CH02 \xC2\xB1"
                        "5V: grown from 1.04"),
              std::string::npos);
    const std::string json = readFile("two.json");
    // The searches start at the "changes" array, so the same words elsewhere in the record cannot
    // satisfy them. Without that array the offset is npos, the searches find nothing and the
    // expectations fail.
    const std::size_t changes = json.find("\"changes\": [");
    EXPECT_NE(json.find("\"what\": \"grown from 1.04", changes), std::string::npos);
    EXPECT_NE(json.find("\"where\": \"noise of CH02 \xC2\xB1"
                        "5V\"",
                        changes),
              std::string::npos);
    // The growth of 0.98 codes (2.02 - 1.04) stands against 0.23 for each figure. The ratio comes
    // from the unrounded figures: the rounded ones would give x1.94, not x1.95.
    EXPECT_EQ(changedLines(second.out),
              std::vector<std::string>{"CHANGED: noise of CH02 \xC2\xB1"
                                       "5V: grown from 1.04 to 2.02 codes since the test "
                                       "of 2026-01-01T00:00:00+00:00 (x1.95), beyond both figures' uncertainty (0.23 "
                                       "codes each at 4.5 standard uncertainties)"});
    // At a smaller false-fault rate the same change needs more standard uncertainties (the same
    // logs: still one test).
    const ReportRun stricter = record("--card 'SN 1' --false-fault-rate 1e-6 two/*.LOG");
    // One standard uncertainty is about 0.05 codes in both runs: 0.23 / 4.5 and 0.29 / 5.8. The
    // stricter rate widens the margin, but 0.98 codes still lies beyond it, so the finding stays
    // and just its explanation differs.
    EXPECT_EQ(changedLines(stricter.out),
              std::vector<std::string>{"CHANGED: noise of CH02 \xC2\xB1"
                                       "5V: grown from 1.04 to 2.02 codes since the test "
                                       "of 2026-01-01T00:00:00+00:00 (x1.95), beyond both figures' uncertainty (0.29 "
                                       "codes each at 5.8 standard uncertainties)"});
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "2\n");
    // Three runs over two/ have reported this change by now, yet it is kept once, like the test it
    // belongs to.
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_changes"), "1\n");

    // The same logs again, by other names: one test, with a warning.
    std::filesystem::copy("two", "again");
    const ReportRun again = record("--card 'SN 1' again/*.LOG");
    EXPECT_EQ(again.status, statusPass);
    EXPECT_NE(again.err.find("warning: these logs (by their SHA-256) are already recorded"), std::string::npos)
        << again.err;
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "2\n");

    // Records of a newer schema are not this program's to change.
    query("UPDATE quelnix_schema SET version = 99");
    // The logs in three/ are new to this database, so a program that ignored the version would add
    // a third test, and the count below would show it.
    const ReportRun newer = record("--card 'SN 1' three/*.LOG");
    EXPECT_EQ(newer.status, statusNotRecorded);
    EXPECT_NE(
        newer.err.find(": its records are of schema version 99, made by a newer quelnix-report (this one knows up "
                       "to 2); nothing was changed\n"),
        std::string::npos)
        << newer.err;
    EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "2\n");
}

TEST_P(ReportRecordDatabase, TwoCardsKeepTheirOwnHistories) {
    writeCardTests();
    ASSERT_EQ(record("--card A one/*.LOG").status, statusPass);
    // The logs in other/ have a CH02 level about 20 codes higher. Recorded between A's two tests,
    // they would bring a second change into A's comparison if the cards were mixed up.
    ASSERT_EQ(record("--card B other/*.LOG").status, statusPass);
    // B's higher level is no change of A's: each card is compared with its own tests only.
    const ReportRun second = record("--card A two/*.LOG");
    const std::vector<std::string> changes = changedLines(second.out);
    // Exactly one change: the noise that doubled between A's own tests. A level change beside it
    // would mean that B's test had been taken as the earlier one.
    ASSERT_EQ(changes.size(), 1u) << second.out;
    EXPECT_EQ(changes[0].rfind("CHANGED: noise of CH02", 0), 0u) << changes[0];
    EXPECT_EQ(query("SELECT card, count(*) FROM quelnix_tests GROUP BY card ORDER BY card"), "A|2\nB|1\n");
    const ReportRun history = runReport("history '" + database_ + "' --card B");
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_EQ(history.out.rfind("card B: 1 test\n", 0), 0u) << history.out;
}

// A database that is not ours is refused and left as it was; the other outputs are still written.
TEST_P(ReportRecordDatabase, AForeignDatabaseIsRefusedUnchanged) {
    writeCardTests();
    // SQLite has two ways to be foreign: a file that is no database at all, and a sound database
    // with someone else's table. The first is tried here and removed, so that the second can be
    // made under the same name.
    if (GetParam() == Backend::sqlite) {
        writeFile(database_, "a list of cards, not a database\n");
        const ReportRun text = record("--card A --json r.json one/*.LOG");
        EXPECT_EQ(text.status, statusNotRecorded);
        EXPECT_EQ(text.err, "quelnix-report: cannot keep the record in " + database_ + ": file is not a database\n");
        EXPECT_EQ(readFile(database_), "a list of cards, not a database\n");
        // Failing to keep the record does not hold back the verdict on standard output or the JSON
        // file.
        EXPECT_EQ(text.out.rfind("verdict: pass\n", 0), 0u);
        EXPECT_EQ(schemaErrors("r.json"), "");
        std::filesystem::remove(database_);
        ASSERT_EQ(runProgram({"python3", "-c",
                              "import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                              "c.execute('CREATE TABLE cards (name TEXT)'); c.commit()",
                              database_})
                      .status,
                  0);
    } else {
        // The table bears one of the report's own names, but there is no quelnix_schema beside it.
        // A familiar name must not be enough for the database to be taken as the report's.
        query("CREATE TABLE quelnix_tests (name TEXT)");
    }
    const ReportRun foreign = record("--card A one/*.LOG");
    EXPECT_EQ(foreign.status, statusNotRecorded);
    EXPECT_NE(foreign.err.find("it is not a database of quelnix-report's records (it holds other tables); nothing was "
                               "changed\n"),
              std::string::npos)
        << foreign.err;
    // The list of tables must be just the foreign one, which shows that the refusal came before
    // any table was created.
    EXPECT_EQ(query(GetParam() == Backend::sqlite ? "SELECT name FROM sqlite_master"
                                                  : "SELECT table_name FROM information_schema.tables WHERE "
                                                    "table_schema = current_schema()"),
              GetParam() == Backend::sqlite ? "cards\n" : "quelnix_tests\n");
}

TEST_P(ReportRecordDatabase, AnUnreachableOrFullDatabaseIsOneLineAndItsOwnStatus) {
    writeCardTests();
    // Both addresses fail at opening: the SQLite file lies in a folder that does not exist, and
    // the PostgreSQL host is a socket folder that does not exist.
    const std::string unreachable =
        GetParam() == Backend::sqlite ? "no/such/folder/records.sqlite" : "postgresql:///records?host=/no/such/folder";
    const ReportRun run = runReport("--record " + unreachable + " --card A -o page.html --json r.json one/*.LOG");
    EXPECT_EQ(run.status, statusNotRecorded);
    EXPECT_EQ(run.err.rfind("quelnix-report: cannot keep the record in " + unreachable + ": ", 0), 0u) << run.err;
    // A database library's message may run over several lines; the user must get a single one,
    // with its newline at the end.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(schemaErrors("r.json"), "");
    EXPECT_NE(readFile("page.html").find("Verdict: pass"), std::string::npos);
    if (GetParam() == Backend::sqlite) {
        // A full disk, as a file size limit just above the database's size: the second test's
        // transaction fails whole, and the first stays.
        ASSERT_EQ(record("--card A one/*.LOG").status, statusPass);
        // Static, so that the lambda below can read it without a capture.
        static off_t limit;
        // Measured after the first record, so that test fits and the next has 4096 bytes to grow
        // in: a database of 40960 bytes may reach 45056.
        limit = static_cast<off_t>(std::filesystem::file_size(database_)) + 4096;
        testing_support::RunOptions full;
        // RLIMIT_FSIZE bounds the size of each file the process writes. By default a write past it
        // raises SIGXFSZ, which ends the process, so the error line expected below also shows that
        // the program lived on to report the failure.
        full.prepareChild = [] {
            const struct rlimit size { static_cast<rlim_t>(limit), static_cast<rlim_t>(limit) };
            return setrlimit(RLIMIT_FSIZE, &size) == 0;
        };
        // Calls runProgram directly, since the limit travels in its options, and names the two
        // logs one by one instead of by a pattern.
        const ReportRun filled = runProgram({reportProgram, "--record", database_, "--card", "A", "--json", "r.json",
                                             "two/HIST0000.LOG", "two/CH480000.LOG"},
                                            full);
        EXPECT_EQ(filled.status, statusNotRecorded);
        EXPECT_EQ(filled.err.rfind("quelnix-report: cannot keep the record in " + database_ + ": disk I/O error", 0),
                  0u)
            << filled.err;
        EXPECT_EQ(query("SELECT count(*) FROM quelnix_tests"), "1\n");
        // Looks for remains of the second test: checks under another test_key would mean that part
        // of its transaction had been kept, even with the count of tests still at 1.
        EXPECT_EQ(query("SELECT count(DISTINCT test_key) FROM quelnix_checks"), "1\n");
        // The password case below concerns PostgreSQL addresses alone.
        return;
    }

    // A password belongs in ~/.pgpass, a service file or PGPASSWORD: one on the command line is
    // refused, and the line does not repeat it.
    const std::string withPassword = "postgresql://postgres:hunter2@/records1?host=" + server().socketFolder();
    const ReportRun password = runReport("--record " + withPassword + " --card A one/*.LOG");
    EXPECT_EQ(password.status, statusNotRecorded);
    // Compared whole, so the password cannot slip in anywhere. Other failures name the address
    // after "cannot keep the record in"; here a description stands in its place.
    EXPECT_EQ(password.err,
              "quelnix-report: cannot keep the record in the PostgreSQL address given (not shown: it holds a "
              "password): the URI holds a password: give it in ~/.pgpass, a service file or PGPASSWORD instead, never "
              "on the command line\n");
}

// Two benches at once on a new database, while a third holds it for a moment: both make the
// schema in turn, and nothing is lost.
TEST_P(ReportRecordDatabase, TwoWritersAtOnceLoseNothing) {
    writeCardTests();
    // The holder keeps the writers out for two seconds. In SQLite, BEGIN IMMEDIATE takes the write
    // lock at once, without waiting for a first write. In PostgreSQL it is an advisory lock,
    // released at COMMIT, which holds back just those sessions that ask for the same key; the
    // number here must therefore stay equal to the program's.
    std::vector<std::string> holder =
        GetParam() == Backend::sqlite
            ? std::vector<std::string>{"python3", "-c",
                                       "import sqlite3, sys, time\n"
                                       "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                       "c.execute('BEGIN IMMEDIATE'); time.sleep(2); c.execute('COMMIT')",
                                       database_}
            : std::vector<std::string>{
                  "psql", database_,
                  "-v",   "ON_ERROR_STOP=1",
                  "-c",   "BEGIN; SELECT pg_advisory_xact_lock(7355608331); SELECT pg_sleep(2); COMMIT;"};
    auto holding = std::async(std::launch::async, [&] { return runProgram(holder); });
    // Gives the holder time to start and take its lock. Both writers then begin with about a
    // second and a half of the hold left, so they have to wait for it and then meet each other on
    // a database without tables.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto two = std::async(std::launch::async, [&] { return record("--card A two/*.LOG"); });
    auto other = std::async(std::launch::async, [&] { return record("--card B other/*.LOG"); });
    EXPECT_EQ(holding.get().status, 0);
    // Both runs are collected before the first query, so the counts below see finished writers.
    const ReportRun twoRun = two.get(), otherRun = other.get();
    EXPECT_EQ(twoRun.status, statusPass) << twoRun.err;
    EXPECT_EQ(otherRun.status, statusPass) << otherRun.err;
    EXPECT_EQ(query("SELECT card, count(*) FROM quelnix_tests GROUP BY card ORDER BY card"), "A|1\nB|1\n");
    // Each test's checks must be there under a key of their own; the count of tests alone would
    // not show checks lost to the other writer.
    EXPECT_EQ(query("SELECT count(DISTINCT test_key) FROM quelnix_checks"), "2\n");
}

// Runs each TEST_P above once for every backend listed; the bodies branch on GetParam() where the
// two differ.
INSTANTIATE_TEST_SUITE_P(Backends, ReportRecordDatabase, testing::Values(Backend::sqlite, Backend::postgresql),
                         backendName);

// ---- History and compare ----

TEST(ReportHistory, ACardsTestsInTimeOrderWithWhatChangedAndTheHistoryLimit) {
    TemporaryDirectory directory;
    writeCardTests();
    writeFile("jig.toml", "[history]\nmax_noise_growth = 1.5\n");
    // Recorded out of order: the history goes by the tests' times.
    ASSERT_EQ(runReport("--record r.sqlite --card SN1 three/*.LOG").status, statusFault);  // its missing code
    ASSERT_EQ(runReport("--record r.sqlite --card SN1 one/*.LOG").status, statusPass);
    // Compared with January's test, the one before it in time, although March's was recorded
    // first. The growth of x1.95 is above the limit of x1.50, so what was a mere change without
    // limits is now a fault.
    const ReportRun limited = runReport("--record r.sqlite --limits jig.toml --card SN1 two/*.LOG");
    EXPECT_EQ(limited.status, statusFault) << limited.out;
    const std::vector<std::string> flags = flagLines(limited.out);
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags[0],
              "FAULT: noise of CH02 \xC2\xB1"
              "5V: RMS noise grown x1.95 since the test of "
              "2026-01-01T00:00:00+00:00 (1.04 to 2.02 codes), above the limit x1.50 (limit "
              "history.max_noise_growth)");

    const ReportRun history = runReport("history r.sqlite --card SN1");
    ASSERT_EQ(history.status, 0) << history.err;
    std::vector<std::string> tests, changes;
    // Cuts the lines to the parts under test. The last ", " and what follows it are dropped from a
    // test's line. From a change, the 11 characters of "  CHANGED: " and everything from " since"
    // on are dropped, which leaves for instance "CH02 ...: code 2000 newly missing".
    for (const std::string& line : splitLines(history.out)) {
        if (line.rfind("test ", 0) == 0) tests.push_back(line.substr(0, line.rfind(", ")));
        if (line.rfind("  CHANGED: ", 0) == 0) changes.push_back(line.substr(11, line.find(" since") - 11));
    }
    // The verdicts are those kept at recording: February stays a fault here although this command
    // is given no limits file. March faults by its missing code.
    EXPECT_EQ(tests, (std::vector<std::string>{"test 1: 2026-01-01T00:00:00+00:00, verdict pass",
                                               "test 2: 2026-02-01T00:00:00+00:00, verdict fault",
                                               "test 3: 2026-03-01T00:00:00+00:00, verdict fault"}))
        << history.out;
    // One change per step: the noise from January to February, then the missing code from February
    // to March. The noise is not reported again, since each test is compared with the one before
    // it and not with the first.
    ASSERT_EQ(changes.size(), 2u) << history.out;
    EXPECT_EQ(changes[0],
              "noise of CH02 \xC2\xB1"
              "5V: grown from 1.04 to 2.02 codes");
    EXPECT_EQ(changes[1],
              "CH02 \xC2\xB1"
              "5V: code 2000 newly missing");

    ASSERT_EQ(runReport("history r.sqlite --card SN1 -o trend.html").status, 0);
    const std::string page = readFile("trend.html");
    ASSERT_EQ(runProgram({"/usr/bin/xmllint", "--noout", "--html", "trend.html"}).status, 0);
    // The page must load nothing from elsewhere: no script, and no src attribute of any kind.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos) << "self-contained";
    // The noise plot of CH02 has three points, one per test.
    const std::size_t plot = page.find(
        "<figcaption>CH02 \xC2\xB1"
        "5V</figcaption>");
    ASSERT_NE(plot, std::string::npos);
    // The caption follows the drawing inside its figure, so the text from the last <figure> before
    // the caption up to the caption is this plot alone; circles of other plots are not counted.
    const std::size_t start = page.rfind("<figure>", plot);
    const std::string figure = page.substr(start, plot - start);
    std::size_t points = 0;
    for (std::size_t at = figure.find("<circle"); at != std::string::npos; at = figure.find("<circle", at + 1))
        ++points;
    EXPECT_EQ(points, 3u);

    // Two different failures: the database can be read but has no test of the card, which ends in
    // 1, and the database is not there, which ends in statusNotRecorded. Reading must not create
    // the file as a side effect.
    const ReportRun none = runReport("history r.sqlite --card SN2");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "quelnix-report: no test of card SN2 in r.sqlite\n");
    const ReportRun missing = runReport("history none.sqlite --card SN1");
    EXPECT_EQ(missing.status, statusNotRecorded);
    EXPECT_FALSE(std::filesystem::exists("none.sqlite")) << "history makes no database";
}

// A database whose figure has a name the report does not keep (edited, or of another program) is
// refused with the name, not read as some other figure.
TEST(ReportHistory, AFigureNameTheReportDoesNotKeepIsRefused) {
    TemporaryDirectory directory;
    writeCardTests();
    ASSERT_EQ(runReport("--record r.sqlite --card SN1 one/*.LOG").status, statusPass);
    // Edits the stored name behind the report's back, as the report itself would not write it.
    const testing_support::ProgramRun edit =
        runProgram({"python3", "-c",
                    "import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                    "c.execute(\"UPDATE quelnix_figures SET name = 'noize' WHERE position = 0\"); c.commit()",
                    "r.sqlite"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    const ReportRun history = runReport("history r.sqlite --card SN1");
    EXPECT_EQ(history.status, statusNotRecorded) << history.err;
    // Nothing is printed before the bad name is found, so a reader cannot take half a history for
    // the whole.
    EXPECT_EQ(history.out, "");
    EXPECT_EQ(history.err.rfind("quelnix-report: cannot read the records in r.sqlite: the test ", 0), 0u)
        << history.err;
    const std::string named = " keeps a figure named \"noize\", which is not a figure the report keeps\n";
    // Guards the subtraction in the next line: with a message shorter than the expected ending,
    // the unsigned difference would wrap around and substr would throw.
    ASSERT_GE(history.err.size(), named.size());
    EXPECT_EQ(history.err.substr(history.err.size() - named.size()), named) << history.err;
}

TEST(ReportCompare, TwoCardsSideBySideFromTheDatabaseOrTheirJsonRecords) {
    TemporaryDirectory directory;
    writeCardTests();
    // Each run writes its record both to the database and as JSON, so the two comparisons below
    // start from the same tests and must print the same text.
    ASSERT_EQ(runReport("--record r.sqlite --card A --json a.json one/*.LOG").status, statusPass);
    ASSERT_EQ(runReport("--record r.sqlite --card B --json b.json other/*.LOG").status, statusPass);
    const ReportRun fromDatabase = runReport("compare r.sqlite --card A --card B");
    ASSERT_EQ(fromDatabase.status, 0) << fromDatabase.err;
    const ReportRun fromJson = runReport("compare a.json b.json");
    ASSERT_EQ(fromJson.status, 0) << fromJson.err;
    EXPECT_EQ(fromJson.out, fromDatabase.out);
    std::vector<std::string> marked;
    for (const std::string& line : splitLines(fromDatabase.out))
        if (line.rfind("* ", 0) == 0) marked.push_back(line);
    // The level of CH02 differs by 20 codes; its noise, the scan's figures and every check agree.
    ASSERT_EQ(marked.size(), 1u) << fromDatabase.out;
    // Compared word by word, so the widths of the columns are free to change. The levels differ by
    // 19.998 codes.
    EXPECT_EQ(splitWords(marked[0]), (std::vector<std::string>{"*", "level", "CH02",
                                                               "\xC2\xB1"
                                                               "5V",
                                                               "2000.303", "2020.301", "codes"}));

    ASSERT_EQ(runReport("compare a.json b.json -o side.html").status, 0);
    const std::string page = readFile("side.html");
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n') > 10, true);
    EXPECT_NE(page.find("<tr class=\"beyond\"><td class=\"t\">level</td><td class=\"t\">CH02 \xC2\xB1"
                        "5V</td>"),
              std::string::npos);
    // A log is no record: the comparison stops with status 1 and names the file at fault.
    const ReportRun notARecord = runReport("compare a.json one/HIST0000.LOG");
    EXPECT_EQ(notARecord.status, 1);
    EXPECT_EQ(notARecord.err.rfind("quelnix-report: one/HIST0000.LOG: not a record of quelnix-report --json", 0), 0u)
        << notARecord.err;
}

// A channel and range whose missing codes differ between the two tests is marked; the codes of each
// test stand beside it, "none" where it has none.
TEST(ReportCompare, MissingCodesThatDifferAreMarked) {
    TemporaryDirectory directory;
    writeCardTests();
    // No database here: the two JSON records are enough for a comparison. B's run ends in a fault
    // for its missing code and still writes its record.
    ASSERT_EQ(runReport("--card A --json a.json one/*.LOG").status, statusPass);
    ASSERT_EQ(runReport("--card B --json b.json three/*.LOG").status, statusFault);
    const ReportRun compared = runReport("compare a.json b.json");
    ASSERT_EQ(compared.status, 0) << compared.err;
    std::vector<std::string> missing;
    // Both kinds of line contain these words, the list of codes and the outcome of the check, so
    // each must carry the "* " mark by itself.
    for (const std::string& line : splitLines(compared.out))
        if (line.find("missing codes CH") != std::string::npos) missing.push_back(line);
    // The codes, and then the check of them.
    EXPECT_EQ(missing, (std::vector<std::string>{"* missing codes CH02 \xC2\xB1"
                                                 "5V: A none, B 2000",
                                                 "* missing codes CH02 \xC2\xB1"
                                                 "5V: A within, B fault"}))
        << compared.out;
}

// Two cards whose logs took the same channels in the other order: their checks are matched by
// kind, channel and range, not by pass number; the summary names the figures that differ, the
// largest first.
TEST(ReportCompare, ChecksByPlaceAndTheLargestDifferencesFirst) {
    TemporaryDirectory directory;
    const std::string range = plusMinus + "5V";
    // CH02 misses a code on both cards, in pass 1 of A and in pass 2 of B.
    writeTest("a",
              passRow(2, range, bellWithMissingCode()) + passRow(3, range, normalCounts(1500.3, 1.0)) +
                  passRow(4, range, normalCounts(1000.3, 1.0)),
              steadyScans(200, 1), january);
    // Next to card A, CH03 is 3 codes higher (1503.3 against 1500.3) and CH04 is 10 higher (1010.3
    // against 1000.3), while CH02 has the same counts. Two figures differ, and CH04 must come
    // first although its channel number and its pass come later.
    writeTest("b",
              passRow(3, range, normalCounts(1503.3, 1.0)) + passRow(2, range, bellWithMissingCode()) +
                  passRow(4, range, normalCounts(1010.3, 1.0)),
              steadyScans(200, 1), january);
    // Both cards end in a fault for the missing code of CH02, and both are recorded all the same.
    ASSERT_EQ(runReport("--record r.sqlite --card A a/*.LOG").status, statusFault);
    ASSERT_EQ(runReport("--record r.sqlite --card B b/*.LOG").status, statusFault);
    const ReportRun compared = runReport("compare r.sqlite --card A --card B");
    ASSERT_EQ(compared.status, 0) << compared.err;
    const std::vector<std::string> lines = splitLines(compared.out);
    // The lines are indexed up to 4 below.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2],
              "2 figures differ beyond both figures' uncertainty, the largest first (u: combined standard "
              "uncertainties):");
    EXPECT_EQ(lines[3].rfind("  level CH04 \xC2\xB1"
                             "5V: +10.000 codes",
                             0),
              0u)
        << lines[3];
    EXPECT_EQ(lines[4].rfind("  level CH03 \xC2\xB1"
                             "5V: +3.000 codes",
                             0),
              0u)
        << lines[4];
    for (const std::string& line : lines)
        if (line.find(": A ") != std::string::npos) {
            // Lines with ": A " set the two cards' outcomes side by side, and none may be marked.
            // Matched by pass number, A's pass 1 (CH02, a fault) would stand against B's pass 1
            // (CH03, without a missing code), and the difference would be marked.
            EXPECT_NE(line[0], '*') << line;
        }
}

}  // namespace
