// The report's database tests' two backends and the throwaway PostgreSQL cluster.
#include "support/record_databases.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace report_fixtures {

using testing_support::runProgram;

// ---- A card's tests ----

Counts normalCounts(double mean, double sd) {
    std::map<unsigned, unsigned> counts;
    unsigned total = 0;
    for (int code = static_cast<int>(mean - 6 * sd); code <= static_cast<int>(mean + 6 * sd) + 1; ++code) {
        const double below = 0.5 * std::erfc(-(code - 0.5 - mean) / (sd * std::sqrt(2.0)));
        const double above = 0.5 * std::erfc(-(code + 0.5 - mean) / (sd * std::sqrt(2.0)));
        const auto count = static_cast<unsigned>(std::lround(1001 * (above - below)));
        if (count) counts[static_cast<unsigned>(code)] = count, total += count;
    }
    counts[static_cast<unsigned>(std::lround(mean))] += 1001 - total;
    return Counts(counts.begin(), counts.end());
}

std::vector<Scan> steadyScans(std::size_t count, unsigned noise) {
    std::vector<Scan> scans(count);
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned channel = 0; channel < 48; ++channel)
            scans[i][channel] = 200 + 82 * channel + static_cast<unsigned>((i * 7 + channel) % (noise + 1));
    return scans;
}

void writeTest(const std::string& folder, const std::string& histRows, const std::vector<Scan>& scans,
               std::time_t when) {
    std::filesystem::create_directories(folder);
    writeFile(folder + "/HIST0000.LOG", histHeader() + histRows);
    writeFile(folder + "/CH480000.LOG", scanLog(scans));
    for (const char* log : {"/HIST0000.LOG", "/CH480000.LOG"}) {
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + log).c_str(), times, 0), 0);
    }
}

void writeCardTests() {
    writeTest("one", passRow(2, plusMinus + "5V", normalCounts(2000.3, 1.0)), steadyScans(200, 1), january);
    writeTest("two", passRow(2, plusMinus + "5V", normalCounts(2000.3, 2.0)), steadyScans(200, 1), february);
    writeTest("three", passRow(2, plusMinus + "5V", bellWithMissingCode()), steadyScans(200, 1), march);
    writeTest("other", passRow(2, plusMinus + "5V", normalCounts(2020.3, 1.05)), steadyScans(200, 1), march);
}

std::vector<std::string> changedLines(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(output))
        if (line.rfind("  CHANGED: ", 0) == 0) lines.push_back(line.substr(2));
    return lines;
}

std::string backendName(const testing::TestParamInfo<Backend>& backend) {
    std::ostringstream name;
    PrintTo(backend.param, &name);
    return name.str();
}

void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::sqlite ? "SQLite" : "PostgreSQL"); }

ThrowawayServer::ThrowawayServer() {
    std::string bin;
    for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored_))
        if (std::filesystem::exists(version.path() / "bin/initdb")) bin = (version.path() / "bin").string();
    if (bin.empty()) {
        why_ = "no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb; Debian's postgresql)";
        return;
    }
    char folder[] = "/tmp/quelnix-postgres-XXXXXX";
    if (!mkdtemp(folder)) {
        why_ = "no temporary folder";
        return;
    }
    folder_ = folder;
    const bool root = geteuid() == 0;
    const std::vector<std::string> as =
        root ? std::vector<std::string>{"runuser", "-u", "postgres", "--"} : std::vector<std::string>{};
    if (root && (::chmod(folder, 0755) != 0 || std::system(("chown postgres '" + folder_ + "'").c_str()) != 0)) {
        why_ = "cannot give the cluster's folder to the postgres user";
        return;
    }
    const auto step = [&](std::vector<std::string> command) {
        command.insert(command.begin(), as.begin(), as.end());
        testing_support::RunOptions options;
        options.deadline = std::chrono::seconds(60);
        const testing_support::ProgramRun run = runProgram(command, options);
        if (run.status != 0) why_ = command[as.size()] + " failed: " + run.out + run.err;
        return run.status == 0;
    };
    started_ = step({bin + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "postgres", "--no-sync"}) &&
               step({bin + "/pg_ctl", "-D", folder_ + "/data", "-o", "-k " + folder_ + " -c listen_addresses=", "-w",
                     "-t", "30", "-l", folder_ + "/server.log", "start"});
    stop_ = as;
    stop_.insert(stop_.end(), {bin + "/pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "-t", "30", "stop"});
}

ThrowawayServer::~ThrowawayServer() {
    if (started_) {
        testing_support::RunOptions options;
        options.deadline = std::chrono::seconds(40);
        runProgram(stop_, options);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored_);
}

std::string ThrowawayServer::newDatabase() {
    const std::string name = "records" + std::to_string(++databases_);
    const testing_support::ProgramRun run = runProgram({"psql", "-h", folder_, "-U", "postgres", "-d", "postgres", "-v",
                                                        "ON_ERROR_STOP=1", "-c", "CREATE DATABASE " + name});
    EXPECT_EQ(run.status, 0) << run.err;
    return "postgresql:///" + name + "?host=" + folder_ + "&user=postgres";
}

ThrowawayServer& server() {
    static ThrowawayServer running;
    return running;
}

void RecordDatabase::useBackend(Backend backend) {
    backend_ = backend;
    if (backend == Backend::postgresql && !server().started()) {
        // CI sets this: there a server must start.
        if (std::getenv("QUELNIX_REQUIRE_POSTGRESQL"))
            FAIL() << "no PostgreSQL server could be started: " << server().whyNot();
        GTEST_SKIP() << "no PostgreSQL server could be started: " << server().whyNot();
    }
    database_ = backend == Backend::sqlite ? directory_.path() + "/records.sqlite" : server().newDatabase();
}

std::string RecordDatabase::query(const std::string& sql) const {
    const testing_support::ProgramRun run =
        backend_ == Backend::sqlite
            ? runProgram({"python3", "-c",
                          "import sqlite3, sys\n"
                          "connection = sqlite3.connect(sys.argv[1])\n"
                          "statements = [s for s in sys.argv[2].split(';') if s.strip()]\n"
                          "for statement in statements[:-1]: connection.execute(statement)\n"
                          "for row in connection.execute(statements[-1]).fetchall(): print('|'.join(str(v) for v in "
                          "row))\n"
                          "connection.commit()\n",
                          database_, sql})
            : runProgram({"psql", database_, "-At", "-v", "ON_ERROR_STOP=1", "-c", sql});
    EXPECT_EQ(run.status, 0) << sql << ": " << run.err;
    return run.out;
}

ReportRun RecordDatabase::record(const std::string& arguments) const {
    return runReport("--record '" + database_ + "' " + arguments);
}

}  // namespace report_fixtures
