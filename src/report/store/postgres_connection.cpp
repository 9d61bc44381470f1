// A PostgreSQL server behind the records' interface, through libpq. The credentials are libpq's
// to find (the service file, the password file, PGPASSWORD and the rest of the environment): a
// password in the URI would sit in the shell's history and in every process listing, so it is
// refused. Writers take one advisory lock for the transaction, so that two benches recording at
// once, or creating the tables at once, take turns.
//
// libpq is loaded when a server is first named, not linked: with its TLS, Kerberos and LDAP
// libraries it would add some twenty libraries and 6 MB to every start of the report, also on a
// bench that never records to a server.
#include "store/sql_connection.hpp"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <memory>

#include "model/text.hpp"
#include "store/database_name.hpp"

namespace report {
namespace {

// The libpq functions this file calls, looked up by name in the library.
struct Libpq {
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQfreemem) freemem;
    decltype(&PQconnectdbParams) connectdbParams;
    decltype(&PQstatus) status;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQfinish) finish;
    decltype(&PQexec) exec;
    decltype(&PQexecParams) execParams;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQclear) clear;
    decltype(&PQntuples) ntuples;
    decltype(&PQnfields) nfields;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetvalue) getvalue;
};

template <typename Function>
bool lookUp(void* library, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) error = format("libpq.so.5 has no %s: %s", name, ::dlerror());
    return function != nullptr;
}

// libpq, loaded on first use and kept; nullptr, with `error` saying why, when it cannot be.
const Libpq* libpq(std::string& error) {
    static Libpq functions{};
    static bool loaded = false;
    if (loaded) return &functions;
    void* library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = format("cannot load PostgreSQL's client library: %s (Debian's libpq5)", ::dlerror());
        return nullptr;
    }
    loaded = lookUp(library, "PQconninfoParse", functions.conninfoParse, error) &&
             lookUp(library, "PQconninfoFree", functions.conninfoFree, error) &&
             lookUp(library, "PQfreemem", functions.freemem, error) &&
             lookUp(library, "PQconnectdbParams", functions.connectdbParams, error) &&
             lookUp(library, "PQstatus", functions.status, error) &&
             lookUp(library, "PQerrorMessage", functions.errorMessage, error) &&
             lookUp(library, "PQfinish", functions.finish, error) && lookUp(library, "PQexec", functions.exec, error) &&
             lookUp(library, "PQexecParams", functions.execParams, error) &&
             lookUp(library, "PQresultStatus", functions.resultStatus, error) &&
             lookUp(library, "PQclear", functions.clear, error) &&
             lookUp(library, "PQntuples", functions.ntuples, error) &&
             lookUp(library, "PQnfields", functions.nfields, error) &&
             lookUp(library, "PQgetisnull", functions.getisnull, error) &&
             lookUp(library, "PQgetvalue", functions.getvalue, error);
    return loaded ? &functions : nullptr;
}

// Any number of ours: the lock that every writer of records takes.
constexpr const char* writersLock = "SELECT pg_advisory_xact_lock(7355608331)";

struct ResultFree {
    const Libpq* pq;
    void operator()(PGresult* result) const { pq->clear(result); }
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
    PostgresConnection(const Libpq& pq, PGconn* connection) : pq_(pq), connection_(connection) {}
    ~PostgresConnection() override { pq_.finish(connection_); }

    bool run(const std::string& statement, const std::vector<SqlValue>& values, std::vector<SqlRow>* rows,
             std::string& error) override {
        std::vector<const char*> texts;
        for (const SqlValue& value : values) texts.push_back(value ? value->c_str() : nullptr);
        const Result result(pq_.execParams(connection_, numbered(statement).c_str(), static_cast<int>(texts.size()),
                                           nullptr, texts.data(), nullptr, nullptr, 0),
                            ResultFree{&pq_});
        const ExecStatusType status = pq_.resultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            return failed(error);
        }
        for (int row = 0; rows && row < pq_.ntuples(result.get()); ++row) {
            SqlRow each;
            for (int column = 0; column < pq_.nfields(result.get()); ++column)
                each.push_back(pq_.getisnull(result.get(), row, column)
                                   ? std::nullopt
                                   : SqlValue(pq_.getvalue(result.get(), row, column)));
            rows->push_back(std::move(each));
        }
        return true;
    }

    bool runScript(const std::string& script, std::string& error) override {
        const Result result(pq_.exec(connection_, script.c_str()), ResultFree{&pq_});
        const ExecStatusType status = pq_.resultStatus(result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
        return failed(error);
    }

    bool beginWriting(std::string& error) override {
        return run("BEGIN", {}, nullptr, error) && run(writersLock, {}, nullptr, error);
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
    bool failed(std::string& error) {
        error = firstLine(pq_.errorMessage(connection_));
        // "canceling statement due to lock timeout" and the like: the bound, not a fault of the server.
        if (error.find("timeout") != std::string::npos)
            error += format(" (no answer within %d s: another connection may hold the tables)", databaseWaitSeconds);
        return false;
    }

    const Libpq& pq_;
    PGconn* connection_;
};

}  // namespace

std::unique_ptr<SqlConnection> openPostgres(const std::string& uri, std::string& error) {
    if (addressHoldsPassword(uri)) {
        error =
            "the URI holds a password: give it in ~/.pgpass, a service file or PGPASSWORD instead, never on the "
            "command line";
        return nullptr;
    }
    const Libpq* pq = libpq(error);
    if (!pq) return nullptr;
    char* parseError = nullptr;
    PQconninfoOption* options = pq->conninfoParse(uri.c_str(), &parseError);
    if (!options) {
        error = "not a PostgreSQL URI: " + firstLine(parseError);
        pq->freemem(parseError);
        return nullptr;
    }
    pq->conninfoFree(options);
    // A bounded wait for a server that does not answer, unless the URI sets its own.
    const char* keywords[] = {"connect_timeout", "dbname", "application_name", nullptr};
    const char* values[] = {"10", uri.c_str(), "quelnix-report", nullptr};
    PGconn* connection = pq->connectdbParams(keywords, values, 1);
    if (!connection || pq->status(connection) != CONNECTION_OK) {
        error = connection ? firstLine(pq->errorMessage(connection)) : "out of memory";
        pq->finish(connection);
        return nullptr;
    }
    const Result quiet(pq->exec(connection, "SET client_min_messages = warning"), ResultFree{pq});
    // Every statement of the session bounded: a table locked by another connection, or a server
    // that stops answering, ends in an error line, never in a bench that waits for ever.
    auto session = std::make_unique<PostgresConnection>(*pq, connection);
    if (!session->run(format("SET statement_timeout = '%ds'", databaseWaitSeconds), {}, nullptr, error) ||
        !session->run(format("SET lock_timeout = '%ds'", databaseWaitSeconds), {}, nullptr, error))
        return nullptr;
    return session;
}

}  // namespace report
