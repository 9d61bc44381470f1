// quelnix-report: a bench's run record read with Debian's JSON library, every key it uses checked
// for its type, and the logs it names held to their sizes and digests (made once, beside the reading).
#include "read/bench_run_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "model/text.hpp"

namespace report {

namespace {

using nlohmann::json;

struct RecordError {
    std::string reason;
};

const json& member(const json& object, const char* key, json::value_t type, const char* what) {
    if (!object.is_object() || !object.contains(key)) throw RecordError{format("no %s (key %s)", what, key)};
    const json& value = object.at(key);
    const bool number =
        type == json::value_t::number_unsigned &&
        (value.type() == json::value_t::number_unsigned || value.type() == json::value_t::number_integer) &&
        value.get<long long>() >= 0;
    if (value.type() != type && !number) throw RecordError{format("%s (key %s) is not of the right type", what, key)};
    return value;
}

std::string text(const json& object, const char* key) {
    return member(object, key, json::value_t::string, key).get<std::string>();
}

std::uint64_t count(const json& object, const char* key) {
    return member(object, key, json::value_t::number_unsigned, key).get<std::uint64_t>();
}

// A row number, or 0 for the null of a step that wrote none.
std::uint64_t row(const json& object, const char* key) {
    if (object.contains(key) && object.at(key).is_null()) return 0;
    return count(object, key);
}

bool sameFile(const std::string& one, const std::string& other) {
    struct stat first {
    }, second{};
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool readBenchRun(const std::string& path, BenchRun& run, Problem& problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return reject(problem, path, 0, "cannot open the run record");
    std::stringstream bytes;
    bytes << in.rdbuf();
    run = BenchRun{};
    run.file = path;
    try {
        const json document = json::parse(bytes.str());
        if (!document.is_object() || document.value("record", "") != "quelnix run record")
            return reject(problem, path, 0, "not a run record of the bench (no \"record\": \"quelnix run record\")");
        run.program = text(document, "program");
        run.version = text(document, "version");
        run.cardAccess = text(document, "card_access");
        if (document.contains("card_ports")) run.cardPorts = text(document, "card_ports");
        run.base = text(document, "base_address");
        run.card = text(document, "card");
        run.operatorName = text(document, "operator");
        run.station = text(document, "station");
        run.started = text(document, "started");
        run.ended = text(document, "ended");
        const json& plan = member(document, "plan", json::value_t::object, "plan");
        run.planFile = text(plan, "file");
        run.planSha256 = text(plan, "sha256");
        for (const json& step : member(document, "steps", json::value_t::array, "steps")) {
            BenchStep taken;
            taken.number = static_cast<unsigned>(count(step, "step"));
            taken.scan = text(step, "phase") == "scan";
            if (!taken.scan) taken.channel = static_cast<int>(count(step, "channel"));
            taken.range = text(step, "range");
            taken.planned = count(step, taken.scan ? "scans_planned" : "passes_planned");
            taken.done = count(step, taken.scan ? "scans_done" : "passes_done");
            taken.log = text(step, "log");
            taken.firstRow = row(step, "first_row");
            taken.lastRow = row(step, "last_row");
            run.steps.push_back(taken);
        }
        for (const json& log : member(document, "logs", json::value_t::array, "logs")) {
            BenchLog named;
            if (!log.at("name").is_null()) named.name = text(log, "name");
            if (log.contains("sha256")) {
                named.size = count(log, "size");
                named.sha256 = text(log, "sha256");
            }
            run.logs.push_back(named);
        }
        for (const json& stretch : member(document, "scan_stretches", json::value_t::array, "scan stretches"))
            run.stretches.push_back({text(stretch, "range"), count(stretch, "first_row"), count(stretch, "last_row")});
        for (const json& log : document.at("logs"))
            if (log.is_object() && log.value("kind", "") == "48-channel" && log.at("name").is_string())
                run.scanLog = text(log, "name");
        run.end = text(document, "end");
        if (document.contains("aborted_by")) run.abortedBy = text(document, "aborted_by");
    } catch (const json::exception& error) {
        return reject(problem, path, 0, std::string("not a run record: ") + error.what());
    } catch (const RecordError& error) {
        return reject(problem, path, 0, "not a run record: " + error.reason);
    }
    return true;
}

std::vector<std::string> benchRunsFor(const std::string& given, const std::vector<std::string>& logPaths,
                                      std::vector<std::string>& skipped) {
    std::vector<std::string> found;
    if (!given.empty()) found.push_back(given);
    std::set<std::string> folders;
    for (const std::string& log : logPaths) folders.insert(folderOf(log));
    for (const std::string& folder : folders) {
        std::error_code failed;
        std::vector<std::string> candidates;
        for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("RUN-") && name.ends_with(".json")) candidates.push_back(entry.path().string());
        }
        std::sort(candidates.begin(), candidates.end());
        for (const std::string& candidate : candidates) {
            BenchRun run;
            Problem problem;
            if (!readBenchRun(candidate, run, problem)) {
                skipped.push_back(displayName(candidate) + ": " + problem.reason + "; left out");
                continue;
            }
            bool namesOne = false;
            for (const BenchLog& named : run.logs)
                for (const std::string& log : logPaths)
                    if (!named.name.empty() && sameFile(folder + "/" + named.name, log)) namesOne = true;
            const bool already =
                std::any_of(found.begin(), found.end(), [&](const std::string& f) { return sameFile(f, candidate); });
            if (namesOne && !already) found.push_back(candidate);
        }
    }
    return found;
}

bool checkBenchRunLogs(const BenchRun& run, const std::vector<std::string>& logPaths,
                       const std::vector<std::string>& logSha256, std::vector<std::string>& missing, Problem& problem) {
    const std::string folder = folderOf(run.file);
    for (const BenchLog& named : run.logs) {
        if (named.name.empty()) continue;
        const std::string path = folder + "/" + named.name;
        const auto given =
            std::find_if(logPaths.begin(), logPaths.end(), [&](const std::string& log) { return sameFile(path, log); });
        if (given == logPaths.end()) {
            missing.push_back(named.name);
            continue;
        }
        struct stat status {};
        const std::string& sha256 = logSha256[static_cast<std::size_t>(given - logPaths.begin())];
        if (sha256.empty() || ::stat(path.c_str(), &status) != 0)
            return reject(problem, path, 0,
                          "cannot be read to check it against the run record " + displayName(run.file));
        if (static_cast<std::uint64_t>(status.st_size) != named.size || sha256 != named.sha256)
            return reject(
                problem, path, 0,
                format("is not the log the run record %s names (%llu bytes, SHA-256 %s; the record: %llu bytes, %s)",
                       displayName(run.file).c_str(), static_cast<unsigned long long>(status.st_size), sha256.c_str(),
                       static_cast<unsigned long long>(named.size), named.sha256.c_str()));
    }
    return true;
}

bool recordedRangeChanges(const std::vector<BenchRun>& runs, const std::string& logPath,
                          std::vector<LevelChange>& changes) {
    for (const BenchRun& run : runs) {
        if (run.scanLog.empty() || !sameFile(benchRunLogPath(run, run.scanLog), logPath)) continue;
        changes.clear();
        for (std::size_t s = 1; s < run.stretches.size(); ++s) {
            const BenchStretch& before = run.stretches[s - 1];
            const BenchStretch& stretch = run.stretches[s];
            if (stretch.firstRow == 0 || stretch.range == before.range) continue;
            changes.push_back({stretch.firstRow - 1, 0, before.range, stretch.range});
        }
        return true;
    }
    return false;
}

std::string benchRunLogPath(const BenchRun& run, const std::string& name) { return folderOf(run.file) + "/" + name; }

}  // namespace report
