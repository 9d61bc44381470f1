// An SQLite file behind the records' interface. Writers take the file one at a time (BEGIN
// IMMEDIATE) and wait for each other up to the busy timeout; a file database on a network folder
// is refused, since its locks are the classic way for two benches to lose records.
#include "store/sql_connection.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>

#include "model/text.hpp"

namespace report {
namespace {

// Network file systems by their magic numbers (statfs(2)).
bool onANetworkFolder(const std::string& path) {
    std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    struct statfs status {};
    if (::statfs(folder.c_str(), &status) != 0) return false;
    switch (static_cast<unsigned long>(status.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (sshfs and the like)
        case 0x564C:      // NCP
        case 0x6B414653:  // AFS
            return true;
        default: return false;
    }
}

class SqliteConnection final : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3* database) : database_(database) {}
    ~SqliteConnection() override { sqlite3_close(database_); }

    bool run(const std::string& statement, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
             std::string& error) override {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(database_, statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK) return fail(error);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const int bound = values[i] ? sqlite3_bind_text(prepared, at, values[i]->c_str(),
                                                            static_cast<int>(values[i]->size()), SQLITE_TRANSIENT)
                                        : sqlite3_bind_null(prepared, at);
            if (bound != SQLITE_OK) {
                sqlite3_finalize(prepared);
                return fail(error);
            }
        }
        int step;
        while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
            if (!rows) continue;
            SqlRow row;
            for (int column = 0; column < sqlite3_column_count(prepared); ++column) {
                const unsigned char* text = sqlite3_column_text(prepared, column);
                row.push_back(text ? SqlValue(reinterpret_cast<const char*>(text)) : std::nullopt);
            }
            rows->push_back(std::move(row));
        }
        sqlite3_finalize(prepared);
        return step == SQLITE_DONE || fail(error);
    }

    bool runScript(const std::string& script, std::string& error) override {
        return sqlite3_exec(database_, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || fail(error);
    }

    bool beginWriting(std::string& error) override { return run("BEGIN IMMEDIATE", {}, nullptr, error); }

    bool tableNames(std::vector<std::string>& names, std::string& error) override {
        std::vector<SqlRow> rows;
        if (!run("SELECT name FROM sqlite_master WHERE type = 'table'", {}, &rows, error)) return false;
        for (const SqlRow& row : rows) names.push_back(row[0].value_or(""));
        return true;
    }

private:
    bool fail(std::string& error) {
        const int code = sqlite3_extended_errcode(database_);
        error = sqlite3_errmsg(database_);
        // "disk I/O error" alone does not say a full disk from a failing one.
        if (const int cause = sqlite3_system_errno(database_); cause != 0 && (code & 0xFF) != SQLITE_BUSY)
            error += format(" (%s)", std::strerror(cause));
        if ((code & 0xFF) == SQLITE_BUSY)
            error += format(" (another writer held it for more than %d s)", databaseWaitSeconds);
        return false;
    }

    sqlite3* database_;
};

}  // namespace

std::unique_ptr<SqlConnection> openSqlite(const std::string& path, std::string& error) {
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    if (onANetworkFolder(path)) {
        error =
            "it is on a network folder, where SQLite's locks do not hold between machines (a lab's benches "
            "share a PostgreSQL server: --record postgresql://...)";
        return nullptr;
    }
    sqlite3* database = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK) {
        error = database ? sqlite3_errmsg(database) : std::strerror(ENOMEM);
        sqlite3_close(database);
        return nullptr;
    }
    sqlite3_busy_timeout(database, databaseWaitSeconds * 1000);
    sqlite3_extended_result_codes(database, 1);
    auto connection = std::make_unique<SqliteConnection>(database);
    // SQLite reads the file only now: anything else is "file is not a database". Its foreign keys
    // are off unless each connection turns them on; a server keeps them always.
    if (std::vector<std::string> names;
        !connection->tableNames(names, error) || !connection->run("PRAGMA foreign_keys = ON", {}, nullptr, error))
        return nullptr;
    return connection;
}

}  // namespace report
