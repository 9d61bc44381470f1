// A PostgreSQL server behind the records' interface, through libpq. The credentials are libpq's
// to find (the service file, the password file, PGPASSWORD and the rest of the environment): a
// password in the URI would sit in the shell's history and in every process listing, so it is
// refused. Writers take one advisory lock for the transaction, so that two benches recording at
// once, or creating the tables at once, take turns.
#include "write/sql_connection.hpp"

#include <libpq-fe.h>

#include <memory>

#include "model/text.hpp"

namespace report {
namespace {

// Any number of ours: the lock that every writer of records takes.
constexpr const char* writersLock = "SELECT pg_advisory_xact_lock(7355608331)";

struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// ? -> $1, $2, ...; no statement of ours holds a ? in a text.
std::string numbered(const std::string& statement) {
    std::string text;
    int count = 0;
    for (char c : statement) text += c == '?' ? format("$%d", ++count) : std::string(1, c);
    return text;
}

std::string firstLine(const char* message) {
    std::string text = message ? message : "";
    const std::size_t end = text.find('\n');
    return displayName(end == std::string::npos ? text : text.substr(0, end));
}

class PostgresConnection final : public SqlConnection {
public:
    explicit PostgresConnection(PGconn* connection) : connection_(connection) {}
    ~PostgresConnection() override { PQfinish(connection_); }

    bool run(const std::string& statement, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
             std::string& error) override {
        std::vector<const char*> texts;
        for (const SqlValue& value : values) texts.push_back(value ? value->c_str() : nullptr);
        const Result result(PQexecParams(connection_, numbered(statement).c_str(), static_cast<int>(texts.size()),
                                         nullptr, texts.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = firstLine(PQerrorMessage(connection_));
            return false;
        }
        for (int row = 0; rows && row < PQntuples(result.get()); ++row) {
            SqlRow each;
            for (int column = 0; column < PQnfields(result.get()); ++column)
                each.push_back(PQgetisnull(result.get(), row, column) ? std::nullopt
                                                                     : SqlValue(PQgetvalue(result.get(), row, column)));
            rows->push_back(std::move(each));
        }
        return true;
    }

    bool runScript(const std::string& script, std::string& error) override {
        const Result result(PQexec(connection_, script.c_str()));
        if (PQresultStatus(result.get()) == PGRES_COMMAND_OK || PQresultStatus(result.get()) == PGRES_TUPLES_OK)
            return true;
        error = firstLine(PQerrorMessage(connection_));
        return false;
    }

    bool beginWriting(std::string& error) override {
        return run("BEGIN", {}, nullptr, error) &&
               run(format("SET LOCAL lock_timeout = '%ds'", writerWaitSeconds), {}, nullptr, error) &&
               run(writersLock, {}, nullptr, error);
    }

    bool tableNames(std::vector<std::string>& names, std::string& error) override {
        std::vector<SqlRow> rows;
        if (!run("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()", {}, &rows,
                 error))
            return false;
        for (const SqlRow& row : rows) names.push_back(row[0].value_or(""));
        return true;
    }

private:
    PGconn* connection_;
};

}  // namespace

std::unique_ptr<SqlConnection> openPostgres(const std::string& uri, std::string& error) {
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parseError);
    if (!options) {
        error = "not a PostgreSQL URI: " + firstLine(parseError);
        PQfreemem(parseError);
        return nullptr;
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        password = password || (std::string(option->keyword) == "password" && option->val && *option->val);
    PQconninfoFree(options);
    if (password) {
        error = "the URI holds a password: give it in ~/.pgpass, a service file or PGPASSWORD instead, never on the "
                "command line";
        return nullptr;
    }
    // A bounded wait for a server that does not answer, unless the URI sets its own.
    const char* keywords[] = {"connect_timeout", "dbname", "application_name", nullptr};
    const char* values[] = {"10", uri.c_str(), "quelnix-report", nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    if (!connection || PQstatus(connection) != CONNECTION_OK) {
        error = connection ? firstLine(PQerrorMessage(connection)) : "out of memory";
        PQfinish(connection);
        return nullptr;
    }
    const Result quiet(PQexec(connection, "SET client_min_messages = warning"));
    return std::make_unique<PostgresConnection>(connection);
}

}  // namespace report
