// quelnix-report: a bench's run record read with Debian's JSON library, every key it uses checked
// for its type, and the logs it names held to their sizes and digests (made once, beside the reading).
#include "read/run_record_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "model/text.hpp"
#include "read/input_file.hpp"
#include "read/json_values.hpp"
#include "read/limits_file.hpp"

namespace report {

namespace {

using nlohmann::json;

// The bench writes no plan of more steps, passes or scans than this, nor a log of more rows.
constexpr std::uint64_t mostCounted = largestExactWhole;

// Fetches one whole-number member and holds it to `lowest` and `highest`, both allowed: readSteps
// passes the same number for both to demand an exact value. `where` is the path in front of the
// key, so a refusal can name the place, such as "steps[2].channel".
std::uint64_t whole(const json& object, const char* key, const std::string& where, std::uint64_t lowest,
                    std::uint64_t highest) {
    return wholeNumberOf(memberOf(object, key), where + key, lowest, highest);
}

// The way out for every check in this file that finds a bad value. readRunRecord catches the
// exception and turns its reason into a Problem, so the readers below return only values that
// passed and need no failure result.
[[noreturn]] void refuse(std::string reason) { throw JsonValueError{std::move(reason)}; }

// Returns the text of `key` when it equals one of `known` exactly, case included. The list for the
// message is built while searching, so it is whole only when nothing matched, which is the one
// case that uses it.
std::string oneOf(const json& object, const char* key, const std::string& where,
                  std::initializer_list<const char*> known) {
    const std::string value = textMemberOf(object, key, where);
    std::string list;
    for (const char* each : known) {
        if (value == each) return value;
        list += std::string(list.empty() ? "" : ", ") + "\"" + each + "\"";
    }
    refuse(format("%s%s must be one of %s, not \"%s\"", where.c_str(), key, list.c_str(), displayName(value).c_str()));
}

// The name itself is returned, not its index: recordedRangeChanges later compares stretches by
// this text. A negative index from rangeByName means an unknown name.
std::string rangeOf(const json& object, const std::string& where) {
    const std::string range = textMemberOf(object, "range", where);
    if (rangeByName(range) < 0)
        refuse(format("%srange names no range of the card: \"%s\"", where.c_str(), displayName(range).c_str()));
    return range;
}

// The rows `first` to `last` of a log of `rows` rows (1 is the row after the header).
void checkRows(std::uint64_t first, std::uint64_t last, std::uint64_t rows, const std::string& where) {
    // Rows count from 1, so a row 0 is refused here even where the caller's own bounds let it
    // through, as readStretches does.
    if (first < 1 || first > last)
        refuse(format("%s names rows %llu to %llu: empty or reversed", where.c_str(),
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(last)));
    if (last > rows)
        refuse(format("%s names rows %llu to %llu of a log of %llu rows", where.c_str(),
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                      static_cast<unsigned long long>(rows)));
}

// Reads the logs in the order of the array. An index in `where` is the number of logs accepted so
// far, so it matches the JSON array's own index, from 0.
std::vector<RunLog> readLogs(const json& document) {
    std::vector<RunLog> logs;
    for (const json& log : arrayMemberOf(document, "logs")) {
        const std::string where = format("logs[%zu].", logs.size());
        RunLog named;
        named.kind = oneOf(log, "kind", where, {"histogram", "48-channel"});
        // A null name leaves `name` empty. The searches by name and the check against the given
        // files all skip such a log, though its row count still bounds the scan stretches.
        if (!memberOf(log, "name").is_null()) named.name = textMemberOf(log, "name", where);
        named.rows = whole(log, "rows", where, 0, mostCounted);
        // The digest is optional, but a record that gives one must give the size as well.
        if (log.contains("sha256")) {
            named.size = whole(log, "size", where, 0, mostCounted);
            named.sha256 = textMemberOf(log, "sha256", where);
            // Capital digits are refused too: checkRunRecordLogs compares digests as plain text,
            // so one spelling must hold.
            if (named.sha256.size() != 64 || named.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
                refuse(where + "sha256 must be 64 hexadecimal digits");
        }
        // One log of each kind at the most. runOf relies on this when it takes the name and rows
        // of the single 48-channel log.
        for (const RunLog& other : logs)
            if (other.kind == named.kind) refuse(format("logs name two %s logs", named.kind.c_str()));
        logs.push_back(named);
    }
    return logs;
}

// The rows of the log `name` by the record, or none when the record names no such log.
std::optional<std::uint64_t> rowsOfLog(const std::vector<RunLog>& logs, const std::string& name) {
    // A log without a name is passed over, or a step with an empty `log` would match it and be
    // held to its rows.
    for (const RunLog& log : logs)
        if (!log.name.empty() && log.name == name) return log.rows;
    return std::nullopt;
}

// Reads the plan's steps in order. It needs the logs already read, because a step's rows are
// checked against the row count of the log it names.
std::vector<RunStep> readSteps(const json& document, const std::vector<RunLog>& logs) {
    std::vector<RunStep> steps;
    for (const json& step : arrayMemberOf(document, "steps")) {
        const std::string where = format("steps[%zu].", steps.size());
        RunStep taken;
        // The lowest and highest allowed are the same, so the third step must carry the number 3:
        // a gap, a repeat or a changed order is refused.
        taken.number = static_cast<unsigned>(whole(step, "step", where, steps.size() + 1, steps.size() + 1));
        // oneOf has refused every other word, so anything that is not "scan" is "monitor" from
        // here on. The phase decides which keys are read next: only a monitor step has a channel,
        // and scans and passes are counted under different keys.
        taken.scan = oneOf(step, "phase", where, {"scan", "monitor"}) == "scan";
        if (!taken.scan) taken.channel = static_cast<int>(whole(step, "channel", where, 0, channelCount - 1));
        taken.range = rangeOf(step, where);
        taken.planned = whole(step, taken.scan ? "scans_planned" : "passes_planned", where, 1, mostCounted);
        // The upper bound is the count just read, so `planned` has to be read first. Fewer done
        // than planned is accepted, as in a run that ended early.
        taken.done = whole(step, taken.scan ? "scans_done" : "passes_done", where, 0, taken.planned);
        taken.log = textMemberOf(step, "log", where);
        if (step.contains("skipped")) {
            const json& skipped = memberOf(step, "skipped");
            if (!skipped.is_boolean()) refuse(where + "skipped must be true or false");
            taken.skipped = skipped.get<bool>();
            if (taken.skipped && taken.done != 0) refuse(where + "skipped must be false: some were done");
        }
        const json& first = memberOf(step, "first_row");
        const json& last = memberOf(step, "last_row");
        // A step with nothing done has no rows, and must say so with nulls instead of numbers that
        // would look like a real stretch.
        if (taken.done == 0) {
            if (!first.is_null() || !last.is_null()) refuse(where + "first_row and last_row must be null: none done");
        } else {
            taken.firstRow = wholeNumberOf(first, where + "first_row", 1, mostCounted);
            // The last row's lower bound is the first row, so the subtraction below cannot wrap
            // around. Rows 11 to 20 make 20 - 11 + 1 = 10, and `done` must then be 10.
            taken.lastRow = wholeNumberOf(last, where + "last_row", taken.firstRow, mostCounted);
            if (taken.lastRow - taken.firstRow + 1 != taken.done)
                refuse(format("step %u names rows %llu to %llu for %llu done", taken.number,
                              static_cast<unsigned long long>(taken.firstRow),
                              static_cast<unsigned long long>(taken.lastRow),
                              static_cast<unsigned long long>(taken.done)));
            // A step may name a log that the record's list does not hold by name; its rows then
            // have no count to be checked against and stand as given.
            if (const std::optional<std::uint64_t> rows = rowsOfLog(logs, taken.log))
                checkRows(taken.firstRow, taken.lastRow, *rows, format("step %u", taken.number));
        }
        steps.push_back(taken);
    }
    return steps;
}

// The stretches of the scan log: each at a range, in the log's order, none empty, none over
// another and none past the log's last row.
std::vector<RunStretch> readStretches(const json& document, std::uint64_t scanRows) {
    std::vector<RunStretch> stretches;
    for (const json& stretch : arrayMemberOf(document, "scan_stretches")) {
        const std::string where = format("scan_stretches[%zu].", stretches.size());
        // The braces fix the order of reading: range, first row, last row. A first row of 0 passes
        // this bound so that checkRows refuses it with both row numbers in the message.
        RunStretch taken{rangeOf(stretch, where), whole(stretch, "first_row", where, 0, mostCounted),
                         whole(stretch, "last_row", where, 0, mostCounted)};
        checkRows(taken.firstRow, taken.lastRow, scanRows, format("scan stretch %zu", stretches.size() + 1));
        // Gaps are allowed, overlaps are not: after a stretch that ends at row 100 the next may
        // begin at 101 or later, but not at 100. Comparing with the last one is enough, since
        // those before it end earlier still.
        if (!stretches.empty() && taken.firstRow <= stretches.back().lastRow)
            refuse(format("scan stretch %zu (rows %llu to %llu) begins inside the one before it (to row %llu)",
                          stretches.size() + 1, static_cast<unsigned long long>(taken.firstRow),
                          static_cast<unsigned long long>(taken.lastRow),
                          static_cast<unsigned long long>(stretches.back().lastRow)));
        stretches.push_back(taken);
    }
    return stretches;
}

// The monitor's measured sample period: null or absent (a record of a bench that measured none)
// for none; otherwise its mean within its shortest and longest, all within the span a bench can
// keep, and over no more passes than the monitor's steps completed.
std::optional<SamplePeriod> samplePeriodOf(const json& document, const std::vector<RunStep>& steps) {
    const auto member = document.find("sample_period_ms");
    if (member == document.end() || member->is_null()) return std::nullopt;
    const json& pace = *member;
    const std::string where = "sample_period_ms.";
    // Reads one of the three times and holds it to the shared span, naming its key in the refusal.
    const auto milliseconds = [&](const char* key) {
        const double value = finiteNumberOf(memberOf(pace, key), where + key, SamplePeriod::longestMs);
        if (value < SamplePeriod::shortestMs || value > SamplePeriod::longestMs)
            refuse(format("%s%s is %g ms: a monitor's sample period lies from %g to %g ms", where.c_str(), key, value,
                          SamplePeriod::shortestMs, SamplePeriod::longestMs));
        return value;
    };
    SamplePeriod period;
    period.mean = milliseconds("mean");
    period.least = milliseconds("min");
    period.most = milliseconds("max");
    // Equal values pass, as when every sample took the same time.
    if (period.least > period.mean || period.mean > period.most)
        refuse(format("sample_period_ms: min %g, mean %g and max %g ms are not in that order", period.least,
                      period.mean, period.most));
    std::uint64_t monitorPasses = 0;
    for (const RunStep& step : steps)
        if (!step.scan) monitorPasses += step.done;
    // Checked before `passes` is read, because its range would otherwise run from 1 to 0 and no
    // number could satisfy it.
    if (monitorPasses == 0) refuse("sample_period_ms is given, yet no monitor step completed a pass");
    period.passes = whole(pace, "passes", where, 1, monitorPasses);
    return period;
}

// Builds the record from the parsed document. The order matters: the steps need the logs, the
// stretches need the scan log's rows, and the sample period needs the passes done in the steps.
RunRecord runOf(const json& document) {
    RunRecord run;
    run.program = textMemberOf(document, "program", "");
    run.version = textMemberOf(document, "version", "");
    run.cardAccess = oneOf(document, "card_access", "", {"simulated card", "I/O ports"});
    if (document.contains("card_ports")) run.cardPorts = textMemberOf(document, "card_ports", "");
    run.base = textMemberOf(document, "base_address", "");
    run.card = textMemberOf(document, "card", "");
    run.operatorName = textMemberOf(document, "operator", "");
    run.station = textMemberOf(document, "station", "");
    run.started = textMemberOf(document, "started", "");
    run.ended = textMemberOf(document, "ended", "");
    const json& plan = memberOf(document, "plan");
    run.planFile = textMemberOf(plan, "file", "plan.");
    run.planSha256 = textMemberOf(plan, "sha256", "plan.");
    run.logs = readLogs(document);
    run.steps = readSteps(document, run.logs);
    // Stays 0 when the record lists no 48-channel log, and checkRows then refuses any stretch,
    // since its last row is at least 1.
    std::uint64_t scanRows = 0;
    for (const RunLog& log : run.logs)
        if (log.kind == "48-channel") {
            run.scanLog = log.name;
            scanRows = log.rows;
        }
    run.stretches = readStretches(document, scanRows);
    run.samplePeriod = samplePeriodOf(document, run.steps);
    run.end = oneOf(document, "end", "", {"complete", "aborted", "failed log", "stopped at fault", "running"});
    if (document.contains("aborted_by")) run.abortedBy = textMemberOf(document, "aborted_by", "");
    return run;
}

// Compares device and inode, so two spellings of a path, or a link and its target, count as the
// same file. A path that cannot be looked up equals nothing, not even itself.
bool sameFile(const std::string& one, const std::string& other) {
    struct stat first {
    }, second{};
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A bare file name has an empty parent, which becomes "." so that adding "/" and a name does not
// point at the root folder.
std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

// `run` is emptied only once the bytes are in, and filled only when runOf has accepted everything.
// A document that is refused thus leaves an empty record, never a half-filled one.
bool readRunRecord(const std::string& path, RunRecord& run, Problem& problem) {
    std::string bytes;
    if (!readInputFile(path, "run record", largestRecordFile, bytes, problem)) return false;
    run = RunRecord{};
    try {
        const json document = parseWithoutDuplicateKeys(bytes);
        // The type is tested first, because value() throws for anything but an object. A "record"
        // that is not text throws as well, and is caught below.
        if (!document.is_object() || document.value("record", "") != "quelnix run record")
            return reject(problem, path, 0, "not a run record of the bench (no \"record\": \"quelnix run record\")");
        run = runOf(document);
    } catch (const json::exception& error) {
        return reject(problem, path, 0, "not a run record: " + jsonFailure(error));
    } catch (const JsonValueError& error) {
        return reject(problem, path, 0, "not a run record: " + error.reason);
    }
    run.file = path;
    return true;
}

// The given record goes first and is not read here. Each folder is searched once per spelling of
// its path, and the comparison by file at the end catches what is met twice.
std::vector<std::string> runRecordsFor(const std::string& given, const std::vector<std::string>& logPaths) {
    std::vector<std::string> found;
    if (!given.empty()) found.push_back(given);
    std::set<std::string> folders;
    for (const std::string& log : logPaths) folders.insert(folderOf(log));
    for (const std::string& folder : folders) {
        std::error_code failed;
        std::vector<std::string> candidates;
        // With the error code, a folder that cannot be opened gives an empty listing instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("RUN-") && name.ends_with(".json")) candidates.push_back(entry.path().string());
        }
        // A directory is listed in no fixed order; sorting keeps the result the same from run to
        // run.
        std::sort(candidates.begin(), candidates.end());
        for (const std::string& candidate : candidates) {
            RunRecord run;
            Problem problem;
            // One that cannot be read might be the record of these logs: it goes on the list, for its
            // reading to refuse it, and never drops out of the report unseen.
            const bool readable = readRunRecord(candidate, run, problem);
            bool namesOne = !readable;
            for (const RunLog& named : run.logs)
                for (const std::string& log : logPaths)
                    if (!named.name.empty() && sameFile(folder + "/" + named.name, log)) namesOne = true;
            // A record given by the caller often lies beside the logs and is met again here,
            // perhaps under another spelling of its path.
            const bool already =
                std::any_of(found.begin(), found.end(), [&](const std::string& f) { return sameFile(f, candidate); });
            if (namesOne && !already) found.push_back(candidate);
        }
    }
    return found;
}

// `logPaths`, `logs` and `logSha256` run in parallel: the position found in the first is used in
// the other two, so all must have the same length and order.
bool checkRunRecordLogs(const RunRecord& run, const std::vector<std::string>& logPaths, const std::vector<Log>& logs,
                        const std::vector<std::string>& logSha256, std::vector<std::string>& missing,
                        Problem& problem) {
    const std::string folder = folderOf(run.file);
    for (const RunLog& named : run.logs) {
        if (named.name.empty()) continue;
        const std::string path = folder + "/" + named.name;
        const auto given =
            std::find_if(logPaths.begin(), logPaths.end(), [&](const std::string& log) { return sameFile(path, log); });
        // A log that was not given, or is no longer in the record's folder, is only noted. The
        // result can therefore be true with names in `missing`.
        if (given == logPaths.end()) {
            missing.push_back(named.name);
            continue;
        }
        struct stat status {};
        const std::string& sha256 = logSha256[static_cast<std::size_t>(given - logPaths.begin())];
        if (sha256.empty() || ::stat(path.c_str(), &status) != 0)
            return reject(problem, path, 0,
                          "cannot be read to check it against the run record " + displayName(run.file));
        // The size is looked up now, while the digest was made by the caller beforehand; both must
        // agree with the record.
        if (static_cast<std::uint64_t>(status.st_size) != named.size || sha256 != named.sha256)
            return reject(
                problem, path, 0,
                format("is not the log the run record %s names (%llu bytes, SHA-256 %s; the record: %llu bytes, %s)",
                       displayName(run.file).c_str(), static_cast<unsigned long long>(status.st_size), sha256.c_str(),
                       static_cast<unsigned long long>(named.size), named.sha256.c_str()));
        // The same bytes, so the same rows, unless the record's count was made up: its stretches
        // and steps must lie inside the log's rows, as read.
        const Log& log = logs[static_cast<std::size_t>(given - logPaths.begin())];
        const auto* hist = std::get_if<HistLog>(&log);
        // A histogram log has one entry for each pass, while a 48-channel log carries its scan
        // count, so neither needs the file read again.
        const std::uint64_t rows = hist ? hist->passes.size() : std::get<ScanLog>(log).scans;
        if (rows != named.rows)
            return reject(
                problem, path, 0,
                format("holds %llu rows, where the run record %s says %llu", static_cast<unsigned long long>(rows),
                       displayName(run.file).c_str(), static_cast<unsigned long long>(named.rows)));
    }
    return true;
}

// The first record that names the log decides, and later ones are not consulted. True with no
// changes means that the record shows a single range throughout; false leaves `changes` as it was.
bool recordedRangeChanges(const std::vector<RunRecord>& runs, const std::string& logPath,
                          std::vector<LevelChange>& changes) {
    for (const RunRecord& run : runs) {
        if (run.scanLog.empty() || !sameFile(runRecordLogPath(run, run.scanLog), logPath)) continue;
        changes.clear();
        for (std::size_t s = 1; s < run.stretches.size(); ++s) {
            const RunStretch& before = run.stretches[s - 1];
            const RunStretch& stretch = run.stretches[s];
            // Neighbouring stretches at the same range are no change. The test for row 0 guards
            // the subtraction below against wrapping around.
            if (stretch.firstRow == 0 || stretch.range == before.range) continue;
            // Rows count from 1 and scans from 0: a stretch that begins at row 101 changes the
            // range at scan 100.
            changes.push_back({stretch.firstRow - 1, 0, before.range, stretch.range});
        }
        return true;
    }
    return false;
}

// The name is taken relative to the record, not to the working folder: for a record
// "data/RUN-1.json" the log "a.csv" is "data/a.csv".
std::string runRecordLogPath(const RunRecord& run, const std::string& name) { return folderOf(run.file) + "/" + name; }

}  // namespace report
