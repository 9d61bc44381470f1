// The records' store over either database. Every write is one transaction that writers take in
// turn: the schema brought up to date, the test looked up by its logs' hashes, and then all of its
// rows or none.
#include "store/test_database.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "digest/digest.hpp"
#include "model/text.hpp"
#include "record_schema_sql.hpp"  // recordSchemaSql, made from record_schema.sql by the build
#include "store/database_name.hpp"

namespace report {
namespace {

// A schema version as the database holds it: digits only, so that a version of the wrong sign,
// size or shape is never taken for a step to start from.
std::optional<int> parsedVersion(const std::string& text) {
    // Nine digits is the longest text let through, so the largest value, 999999999, fits an int
    // and std::stoi below cannot throw. A sign, space or decimal point fails the digit check: "12"
    // gives 12, while "-1" and "1.0" give nullopt.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// The key of a test's rows: its logs' key and its card, so that the same logs recorded for two
// cards are two tests.
std::string rowKey(const StoredTest& test) { return digest::sha256(test.card + '\n' + test.key); }

std::string number(double value) { return format("%.17g", value); }
std::string number(std::uint64_t value) { return std::to_string(value); }

// NULL and an empty text become the same empty string here. Where the difference matters, as for a
// check's channel or figure, readTests looks at the SqlValue itself.
std::string text(const SqlValue& value) { return value.value_or(""); }

}  // namespace

// Cuts the script at its numbered heading lines. What stands before the first heading belongs to
// no step, and steps[i] holds step i + 1, the offset that migrate counts on.
std::vector<std::string> schemaSteps() {
    const std::string script = recordSchemaSql;
    std::vector<std::string> steps;
    // The pattern begins with a line break, so a heading on the script's very first line is not
    // found. Its nine characters are the 9 skipped below to reach the number.
    for (std::size_t at = 0; (at = script.find("\n-- step ", at)) != std::string::npos; ++at) {
        const std::size_t end = script.find('\n', at + 1);
        // A heading counts only when the rest of its line is exactly the next number. After one
        // step, "-- step 2" starts a new one, while "-- step 3" or "-- step 2 more" stays as text
        // inside step 1.
        if (script.substr(at + 9, end - at - 9) != std::to_string(steps.size() + 1)) continue;
        // Each step is first taken up to the script's end and cut back when the next one is found.
        // In a script of 100 characters with headings at 10 and 40, the first step has 90, loses
        // 100 - 40 = 60 and keeps the 30 between them.
        if (!steps.empty()) steps.back().resize(steps.back().size() - (script.size() - at));
        steps.push_back(script.substr(at));
    }
    return steps;
}

// Looks before it writes: the tables are listed and judged first, and the schema is left as it is.
// Migration waits for store, so a database opened just for reading may stay at an older version,
// which the queries below allow for.
std::unique_ptr<TestDatabase> TestDatabase::open(const std::string& target, std::string& error, bool create) {
    if (error = connectionStringRefusal(target); !error.empty()) return nullptr;
    // Only a file can be checked this way; for a server, `create` changes nothing. The check comes
    // before openSqlite, which would make the missing file.
    if (!create && !isPostgresAddress(target) && ::access(target.c_str(), F_OK) != 0) {
        error = format("no such database: %s", std::strerror(errno));
        return nullptr;
    }
    std::unique_ptr<SqlConnection> connection =
        isPostgresAddress(target) ? openPostgres(target, error) : openSqlite(target, error);
    if (!connection) return nullptr;
    std::vector<std::string> tables;
    if (!connection->tableNames(tables, error)) return nullptr;
    // quelnix_schema marks a database as ours. Another table with the quelnix_ prefix but without
    // that one means an incomplete or foreign set, which is refused even on a server. A server
    // holding just a table "samples" is accepted as new, but a file holding it is refused.
    bool ours = false, oursInPart = false;
    for (const std::string& table : tables) {
        ours = ours || table == "quelnix_schema";
        oursInPart = oursInPart || table.starts_with("quelnix_");
    }
    // A lab's server holds other tables beside ours; a file of its own holds nothing else.
    if (!ours && (oursInPart || (!isPostgresAddress(target) && !tables.empty()))) {
        error = "it is not a database of quelnix-report's records (it holds other tables); nothing was changed";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it. Without quelnix_schema the
    // version keeps its initial 0, and the first store runs the steps from 1.
    std::unique_ptr<TestDatabase> store(new TestDatabase(std::move(connection)));
    if (ours && !store->readVersion(error)) return nullptr;
    return store;
}

// Called when opening and again inside each store's transaction. A database without quelnix_schema
// leaves version_ at 0 and is no error, since that is how a new one looks.
bool TestDatabase::readVersion(std::string& error) {
    std::vector<std::string> tables;
    if (!connection_->tableNames(tables, error)) return false;
    version_ = 0;
    for (const std::string& table : tables) {
        if (table != "quelnix_schema") continue;
        std::vector<SqlRow> rows;
        if (!connection_->run("SELECT version FROM quelnix_schema", {}, &rows, error)) return false;
        // No row, several rows or a NULL would leave the starting step open to guesswork, so
        // migration is not attempted.
        if (rows.size() != 1 || !rows[0][0]) {
            error = "its table quelnix_schema does not hold one version; nothing was changed";
            return false;
        }
        const int known = static_cast<int>(schemaSteps().size());
        const std::optional<int> version = parsedVersion(*rows[0][0]);
        // A newer version gets its own message, apart from a malformed one. If three steps are
        // known, "4" is refused here, while "0" and "x" fall to the next check.
        if (version && *version > known) {
            error = format(
                "its records are of schema version %d, made by a newer quelnix-report (this one knows up to %d); "
                "nothing was changed",
                *version, known);
            return false;
        }
        if (!version || *version < 1) {
            error = format("its schema version \"%s\" is none that quelnix-report made (1 to %d); nothing was changed",
                           displayName(*rows[0][0]).c_str(), known);
            return false;
        }
        version_ = *version;
    }
    return true;
}

// Runs the steps after version_ in order; with version 1 and three steps these are steps[1] and
// steps[2]. It expects the caller's open transaction, so a step's script must not commit by
// itself. Step 1 has to leave a row in quelnix_schema, as the UPDATE changes an existing row and
// adds none.
bool TestDatabase::migrate(std::string& error) {
    const std::vector<std::string> steps = schemaSteps();
    for (int step = version_ + 1; step <= static_cast<int>(steps.size()); ++step) {
        if (!connection_->runScript(steps[static_cast<std::size_t>(step - 1)], error) ||
            !connection_->run("UPDATE quelnix_schema SET version = ?", {std::to_string(step)}, nullptr, error)) {
            error = format("schema step %d: ", step) + error;
            return false;
        }
        version_ = step;
    }
    return true;
}

// The lambda holds all the work between beginning and ending the transaction, so its many early
// returns meet in one place that commits or rolls back.
bool TestDatabase::store(const TestToStore& record, bool& sameLogs, std::string& error) {
    sameLogs = false;
    const StoredTest& test = record.test;
    // Two keys are in play: test.key is the logs' key here, and this one, hashed with the card,
    // ties the rows of all five tables together. A StoredTest that readTests returns carries the
    // row key in the same field.
    const std::string key = rowKey(test);
    SqlConnection& db = *connection_;
    // A failure here returns without a rollback, as no transaction was begun. The lookup below has
    // to come after this line: two writers with the same logs could otherwise both find nothing
    // and both insert.
    if (!db.beginWriting(error)) return false;
    const auto insert = [&]() {
        // Another writer may have brought the schema up since this one opened it.
        if (!readVersion(error) || !migrate(error)) return false;
        // The lookup uses the logs_key column, which a version 1 database does not have, so it
        // must follow migrate.
        std::vector<SqlRow> found;
        if (!db.run("SELECT test_key FROM quelnix_tests WHERE card = ? AND logs_key = ?", {test.card, test.key}, &found,
                    error))
            return false;
        if (!found.empty()) {
            // A repeat is a success with nothing to write; the caller learns of it through the
            // flag, not through an error.
            sameLogs = true;
            return true;
        }
        const auto orNull = [](const std::string& value) { return value.empty() ? SqlValue() : SqlValue(value); };
        // Values are bound by place, so the list must follow the order of the columns. This row
        // goes in ahead of those that carry its test_key, the order a foreign key on them would
        // need.
        if (!db.run(
                "INSERT INTO quelnix_tests (test_key, logs_key, card, operator, station, plan_file, plan_sha256, "
                "tested_at, tested_unix, reported_at, program_version, verdict, checks_judged, limits_file, "
                "limits_sha256, limits_json, record_json) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {key, test.key, test.card, orNull(test.operatorName), orNull(record.station), orNull(record.planFile),
                 orNull(record.planSha256), test.testedAt, std::to_string(test.testedUnix), record.reportedAt,
                 record.programVersion, test.verdict, number(test.checksJudged), orNull(record.limitsFile),
                 orNull(record.limitsSha256), orNull(record.limitsJson), record.recordJson},
                nullptr, error))
            return false;
        // The index is stored as the position, from 0, because rows have no order of their own;
        // readTests sorts by it to give the logs back as they were.
        for (std::size_t i = 0; i < record.logRows.size(); ++i) {
            const TestToStore::LogRow& log = record.logRows[i];
            if (!db.run("INSERT INTO quelnix_logs (test_key, position, name, kind, bytes, modified, sha256) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {key, std::to_string(i), log.name, log.kind, number(log.bytes), log.modified, log.sha256},
                        nullptr, error))
                return false;
        }
        // Checks have no position and are read back in the order of check_id, which may differ
        // from the order here.
        for (const TestToStore::CheckRow& check : record.checks)
            if (!db.run(
                    "INSERT INTO quelnix_checks (test_key, check_id, kind, outcome, log, channel, input_range, pass, "
                    "first_scan, last_scan, code, figure, bound, unit, place, what) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {key, check.id, check.kind, check.outcome, check.log, check.channel, check.range, check.pass,
                     check.firstScan, check.lastScan, check.code, check.figure, check.bound, check.unit, check.where,
                     check.what},
                    nullptr, error))
                return false;
        // The name travels as text and must be one that figureNamed can turn back, or reading the
        // test fails later.
        for (std::size_t i = 0; i < test.figures.size(); ++i) {
            const Figure& figure = test.figures[i];
            if (!db.run(
                    "INSERT INTO quelnix_figures (test_key, position, name, channel, input_range, value, "
                    "uncertainty, unit, exempt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {key, std::to_string(i), figureNameText(figure.name), std::to_string(figure.channel), figure.range,
                     number(figure.value), number(figure.uncertainty), figure.unit, figure.exempt ? "1" : "0"},
                    nullptr, error))
                return false;
        }
        // changeIsFault runs parallel to test.changes and needs an entry for every change, since
        // the index is not checked.
        for (std::size_t i = 0; i < test.changes.size(); ++i)
            if (!db.run(
                    "INSERT INTO quelnix_changes (test_key, position, previous_key, fault, what) "
                    "VALUES (?, ?, ?, ?, ?)",
                    {key, std::to_string(i), record.previousKey, record.changeIsFault[i] ? "1" : "0", test.changes[i]},
                    nullptr, error))
                return false;
        return true;
    };
    if (!insert()) {
        // The rollback writes to its own string so that `error` keeps the reason for the failure.
        std::string ignored;
        db.run("ROLLBACK", {}, nullptr, ignored);
        return false;
    }
    // The test counts as stored only when COMMIT itself succeeds, so its result is the method's.
    return db.run(sameLogs ? "ROLLBACK" : "COMMIT", {}, nullptr, error);
}

// `where` is pasted into the statement and may carry ORDER BY and LIMIT too. It must be text from
// this class, with outside values passed through `values`. Tests are appended to `tests`, which
// may already hold some when a later one fails.
bool TestDatabase::readTests(const std::string& where, const std::vector<SqlValue>& values,
                             std::vector<StoredTest>& tests, std::string& error) {
    if (version_ == 0) return true;  // a new database holds no test
    SqlConnection& db = *connection_;
    std::vector<SqlRow> rows;
    if (!db.run("SELECT test_key, card, operator, tested_at, tested_unix, verdict, checks_judged FROM quelnix_tests " +
                    where,
                values, &rows, error))
        return false;
    for (const SqlRow& row : rows) {
        // The fields are filled by place, in the order StoredTest declares them. A NULL number
        // becomes 0, as its empty text does in atoll and strtoull.
        StoredTest test{text(row[0]),
                        text(row[1]),
                        text(row[2]),
                        text(row[3]),
                        std::atoll(text(row[4]).c_str()),
                        text(row[5]),
                        std::strtoull(text(row[6]).c_str(), nullptr, 10),
                        {},
                        {},
                        {},
                        {}};
        // Reading does not migrate, so a version 1 database has no exempt column. The constant 0
        // takes its place in the SELECT, which keeps the column count and reads as not exempt.
        std::vector<SqlRow> logs, figures, changes, checks;
        if (!db.run("SELECT name FROM quelnix_logs WHERE test_key = ? ORDER BY position", {test.key}, &logs, error) ||
            !db.run(std::string("SELECT name, channel, input_range, value, uncertainty, unit, ") +
                        (version_ >= 2 ? "exempt" : "0") + " FROM quelnix_figures WHERE test_key = ? ORDER BY position",
                    {test.key}, &figures, error) ||
            !db.run("SELECT what FROM quelnix_changes WHERE test_key = ? ORDER BY position", {test.key}, &changes,
                    error) ||
            !db.run("SELECT check_id, kind, outcome, channel, input_range, figure, unit FROM quelnix_checks "
                    "WHERE test_key = ? ORDER BY check_id",
                    {test.key}, &checks, error))
            return false;
        // NULL stays apart from zero here: a channel "0" is channel 0, and NULL is a check without
        // a channel. The same holds for its figure.
        for (const SqlRow& check : checks)
            test.checks.push_back(
                {text(check[0]), text(check[1]), text(check[2]),
                 check[3] ? std::optional<unsigned>(std::strtoul(check[3]->c_str(), nullptr, 10)) : std::nullopt,
                 text(check[4]),
                 check[5] ? std::optional<double>(std::strtod(check[5]->c_str(), nullptr)) : std::nullopt,
                 text(check[6])});
        for (const SqlRow& log : logs) test.logs.push_back(text(log[0]));
        for (const SqlRow& figure : figures) {
            const std::optional<FigureName> name = figureNamed(text(figure[0]));
            // One unknown name fails the whole read, so a test is not returned with a figure
            // silently left out.
            if (!name) {
                error = "the test " + test.key + " keeps a figure named \"" + text(figure[0]) +
                        "\", which is not a figure the report keeps";
                return false;
            }
            test.figures.push_back({*name, std::atoi(text(figure[1]).c_str()), text(figure[2]),
                                    std::strtod(text(figure[3]).c_str(), nullptr),
                                    std::strtod(text(figure[4]).c_str(), nullptr), text(figure[5]),
                                    text(figure[6]) == "1"});
        }
        for (const SqlRow& change : changes) test.changes.push_back(text(change[0]));
        tests.push_back(std::move(test));
    }
    return true;
}

// The time a test was reported and then its key settle the order of tests with the same
// tested_unix, so repeated reads agree.
bool TestDatabase::cardTests(const std::string& card, std::vector<StoredTest>& tests, std::string& error) {
    return readTests("WHERE card = ? ORDER BY tested_unix, reported_at, test_key", {card}, tests, error);
}

// `key` is the logs' key, as in a test not yet stored; the row key of a test read back would not
// match logs_key and so would not exclude it. With others tested at 100 and 200, a test at 200
// gets the one at 200, since equal times count.
bool TestDatabase::previousTest(const std::string& card, std::int64_t testedUnix, const std::string& key,
                                std::optional<StoredTest>& previous, std::string& error) {
    std::vector<StoredTest> tests;
    // Before the record brings the schema forward, a test's key is its logs' key.
    const std::string logsKey = version_ >= 2 ? "logs_key" : "test_key";
    if (!readTests("WHERE card = ? AND tested_unix <= ? AND " + logsKey +
                       " <> ? ORDER BY tested_unix DESC, reported_at DESC LIMIT 1",
                   {card, std::to_string(testedUnix), key}, tests, error))
        return false;
    // Clears what the caller passed in, so that finding no test is not mistaken for an earlier
    // result. After a failed read it is left untouched.
    previous.reset();
    if (!tests.empty()) previous = std::move(tests.front());
    return true;
}

}  // namespace report
