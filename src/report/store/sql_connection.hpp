// quelnix-report: the one small interface the records' store speaks to a database through, with
// one file per database (sqlite_connection.cpp, postgres_connection.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/stored_test.hpp"

namespace report {

using SqlValue = RowValue;  // every value travels as text; nullopt is NULL
using SqlRow = std::vector<SqlValue>;

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // One statement with ? for each of `values`; its rows into `rows` when given. On failure
    // false, and `error` says why in the database's words.
    virtual bool run(const std::string& statement, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
                     std::string& error) = 0;
    // Several statements without values, as one script.
    virtual bool runScript(const std::string& script, std::string& error) = 0;
    // Starts a transaction that writers take one at a time, waiting for each other up to the
    // connection's timeout.
    virtual bool beginWriting(std::string& error) = 0;
    // The tables of the database (of its current schema, for a server).
    virtual bool tableNames(std::vector<std::string>& names, std::string& error) = 0;
};

// An SQLite file, made when it does not exist. A file that is not an SQLite database is refused.
std::unique_ptr<SqlConnection> openSqlite(const std::string& path, std::string& error);

// A PostgreSQL server named by a postgresql:// URI (libpq's rules for everything it leaves out).
std::unique_ptr<SqlConnection> openPostgres(const std::string& uri, std::string& error);

// How long any statement waits, in seconds: for another writer (both databases), and on a server
// for any lock, or for an answer at all.
inline constexpr int databaseWaitSeconds = 10;

}  // namespace report
