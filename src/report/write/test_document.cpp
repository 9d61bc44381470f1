// One test as a record keeps it.
#include "write/test_document.hpp"

#include <algorithm>
#include <ctime>
#include <map>

#include "digest/digest.hpp"
#include "model/text.hpp"

#ifndef QUELNIX_VERSION
#error "QUELNIX_VERSION must come from the project version in CMakeLists.txt"
#endif

namespace report {
namespace {

// "noise limit" -> "noise-limit", "DNL" -> "dnl", "±5V" -> "+-5v"; other marks left out.
std::string slug(const std::string& text) {
    std::string slug;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The ± sign is two bytes in UTF-8, so both are matched at once and the extra step of i
        // passes over the second.
        if (text.compare(i, 2, "\xC2\xB1") == 0) {
            slug += "+-";
            ++i;
        } else if (c == ' ') {
            slug += '-';
        } else if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
            slug += c;
        }
    }
    return slug;
}

const char* kindOf(const Log& log) { return std::holds_alternative<HistLog>(log) ? "histogram" : "48-channel"; }

// The log's place among the logs of its kind, from 1: "hist1", "scan2". A bench run writes one of
// each, so the identifiers of two tests of a card name the same checks.
std::string logSlug(const std::vector<LogRecord>& logs, std::size_t l) {
    std::size_t ordinal = 0;
    // Counts the logs of the same variant alternative up to and including l: for histogram, scan,
    // histogram and l = 2 the sum is 1 + 0 + 1, giving "hist2".
    for (std::size_t i = 0; i <= l; ++i) ordinal += logs[i].log.index() == logs[l].log.index();
    return format("%s%zu", std::holds_alternative<HistLog>(logs[l].log) ? "hist" : "scan", ordinal);
}

// Builds the record and its identifier together: the kind's slug, "@", then a place that the
// switch extends or replaces. Pass and channel places index data.logs by line.log without testing
// it, so such a check must carry a log, and one of the matching kind, or std::get throws.
DocumentCheck checkRecord(const ReportData& data, const Check& line) {
    DocumentCheck check;
    check.kind = checkKindText(line.kind);
    check.outcome = checkResultName(line.outcome);
    check.required = line.required;
    check.code = line.code;
    check.figure = line.figure;
    check.bound = line.bound;
    check.unit = line.unit;
    check.where = line.where;
    check.what = line.what;
    std::string place;
    if (line.log != noLog) {
        const Log& log = data.logs[line.log].log;
        check.log = displayName(fileOf(log));
        check.logKind = kindOf(log);
        place = logSlug(data.logs, line.log);
    }
    switch (line.place.kind) {
        case Place::Kind::pass: {
            const Pass& pass = std::get<HistLog>(data.logs[line.log].log).passes[line.place.index];
            check.pass = line.place.index + 1;
            check.line = pass.line;
            check.channel = pass.channel;
            check.range = inputRanges[static_cast<std::size_t>(pass.range)].displayText;
            place += format(".pass%zu", line.place.index + 1);
            break;
        }
        case Place::Kind::density: {
            const CodeDensity& density = data.analysis.passes.densities[line.place.index];
            check.channel = density.channel;
            check.range = inputRanges[static_cast<std::size_t>(density.range)].displayText;
            // Assigned, not appended: a density is named by channel and range alone, so any log
            // slug set above is dropped.
            place = format("density.ch%02u.%s", density.channel, slug(*check.range).c_str());
            break;
        }
        case Place::Kind::channel: {
            const ScanLog& log = std::get<ScanLog>(data.logs[line.log].log);
            check.channel = static_cast<unsigned>(line.place.channel);
            // A channel that never changes is judged over the whole log, whatever its stretches.
            const std::vector<Stretch> stretches =
                line.kind == CheckKind::channelNeverChanges
                    ? std::vector<Stretch>{{0, log.scans, log.driftScans, &log.channels}}
                    : stretchesOf(log, log.analysis);
            // The stretch number is clamped to the last stretch, which for a channel that never
            // changes is the single whole-log one. The list must not be empty, or size() - 1 would
            // wrap round.
            const Stretch& stretch = stretches[std::min(line.place.stretch, stretches.size() - 1)];
            // A stretch counts scans from 0 and excludes its end; the record counts from 1 and
            // includes it, so first 0 and end 100 become scans 1 to 100.
            check.firstScan = stretch.first + 1;
            check.lastScan = stretch.end;
            if (stretches.size() > 1) place += format(".segment%zu", line.place.stretch + 1);
            place += format(".ch%02zu", line.place.channel);
            break;
        }
        case Place::Kind::limits:
        case Place::Kind::history: place = "limits." + slug(line.where); break;
        case Place::Kind::plan: {
            // A bench run's record by its step, not by its path, which differs from folder to folder.
            const std::size_t colon = line.where.rfind(": ");
            // The text after the last ": " names the step: "runs/a: noise limit" at index 0 gives
            // "plan1.noise-limit".
            place = format("plan%zu.", line.place.index + 1) +
                    slug(colon == std::string::npos ? line.where : line.where.substr(colon + 2));
            break;
        }
        case Place::Kind::log:
            // With a log, the place is already its slug, such as "hist1".
            if (line.log == noLog) place = slug(line.where);
            break;
        case Place::Kind::checks: break;
    }
    if (check.code) place += format(".code%u", *check.code);
    check.id = slug(checkKindText(line.kind)) + "@" + place;
    return check;
}

}  // namespace

std::vector<DocumentCheck> documentChecks(const ReportData& data) {
    std::vector<DocumentCheck> checks;
    for (const Check& line : data.verdict.checks) {
        checks.push_back(checkRecord(data, line));
        // Set before the sort, so it keeps the check's position in the verdict.
        checks.back().index = checks.size() - 1;
    }
    // Stability matters here: checks with equal identifiers stay in verdict order, which decides
    // the one that gets "#2" below.
    std::stable_sort(checks.begin(), checks.end(),
                     [](const DocumentCheck& a, const DocumentCheck& b) { return a.id < b.id; });
    // A code density's DNL and its limit, say, are told apart by their kind; the same kind at the
    // same place twice (two not-judged lines of one log) by a count.
    std::map<std::string, std::size_t> seen;
    // The count is looked up under the bare identifier before the suffix is added, so three equal
    // ones become x, x#2 and x#3.
    for (DocumentCheck& check : checks)
        if (const std::size_t count = ++seen[check.id]; count > 1) check.id += format("#%zu", count);
    return checks;
}

std::future<std::vector<std::string>> sha256InBackground(const std::vector<std::string>& paths) {
    // The paths are captured by copy, so the caller's list may go away while the thread runs.
    // Destroying the returned future waits for the hashing to end.
    return std::async(std::launch::async, [paths] {
        std::vector<std::string> hashes;
        std::string error;
        // Each path gets its entry even when hashing fails, so hashes stay aligned with paths; the
        // error text is dropped.
        for (const std::string& path : paths) hashes.push_back(digest::sha256OfFile(path, error));
        return hashes;
    });
}

DocumentFacts documentFacts(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits,
                            std::vector<std::string> logSha256) {
    DocumentFacts facts;
    facts.madeAt = static_cast<std::int64_t>(std::time(nullptr));
    facts.logSha256 = std::move(logSha256);
    std::string error;
    // Without a limits file the hash keeps its default value.
    if (!limits.file.empty()) facts.limitsSha256 = digest::sha256OfFile(limits.file, error);
    facts.figures = mainFigures(logs, analysis);
    return facts;
}

std::string testKey(const DocumentFacts& facts) {
    // Sorting a copy makes the key independent of the order in which the logs were given, and
    // leaves the order in facts alone. A log given twice still counts twice.
    std::vector<std::string> hashes = facts.logSha256;
    std::sort(hashes.begin(), hashes.end());
    std::string joined;
    for (const std::string& hash : hashes) joined += hash + "\n";
    return digest::sha256(joined);
}

std::string rfc3339(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[40];
    // A time that cannot be converted, or a text that does not fit, gives an empty string.
    if (!localtime_r(&time, &local) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local)) return "";
    // strftime's %z is +0100; RFC 3339 writes +01:00.
    std::string stamp = text;
    // Goes in before the last two digits, the minutes of the offset.
    stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

const char* programVersion() { return QUELNIX_VERSION; }

}  // namespace report
