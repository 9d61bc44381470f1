// quelnix-report: one test as a record keeps it: when and by what it was reported, the files it
// came from by their SHA-256, every check with its place in fields of their own, and its main
// figures. The JSON document and the database hold the same record.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "analyse/test_figures.hpp"
#include "write/report_data.hpp"

namespace report {

inline constexpr int documentSchemaVersion = 1;  // of the JSON document; docs/report.schema.json

// One check of the verdict.
struct DocumentCheck {
    std::size_t index = 0;               // its place in Verdict::checks
    std::string id;                      // stable within a report and from report to report of the same kind of logs
    std::string kind;                    // the check, "missing codes", "noise limit", ...
    std::string outcome;                 // "within", "fault", "not judged"
    bool required = true;                // not judged, it holds back a pass
    std::optional<std::string> log;      // its file
    std::optional<std::string> logKind;  // "histogram", "48-channel"
    std::optional<unsigned> channel;
    std::optional<std::string> range;
    std::optional<std::uint64_t> pass;       // of its log, from 1
    std::optional<std::uint64_t> line;       // of its log
    std::optional<std::uint64_t> firstScan;  // from 1
    std::optional<std::uint64_t> lastScan;
    std::optional<unsigned> code;
    std::optional<double> figure;
    std::optional<double> bound;
    std::string unit;
    std::string where, what;
};

std::vector<DocumentCheck> documentChecks(const ReportData& data);

// What a record holds beside the figures: when it was made and the files' SHA-256 (empty where a
// file could no longer be read).
struct DocumentFacts {
    std::int64_t madeAt = 0;             // seconds since 1970
    std::vector<std::string> logSha256;  // [log]
    std::string limitsSha256;            // empty without limits
    std::vector<Figure> figures;
};

// The SHA-256 of each of `paths`, on a thread of its own while the logs are read: a 100 MB log
// takes as long to hash as to read.
std::future<std::vector<std::string>> sha256InBackground(const std::vector<std::string>& paths);

// `logSha256` from sha256InBackground, for the logs in the order read.
DocumentFacts documentFacts(const std::vector<Log>& logs, const Analysis& analysis, const Limits& limits,
                            std::vector<std::string> logSha256);

// The SHA-256 over the logs' SHA-256s in order of their text: the same logs make the same test,
// in whatever order they were named.
std::string testKey(const DocumentFacts& facts);

// RFC 3339 in local time with its offset: "2026-12-25T17:42:06+01:00".
std::string rfc3339(std::int64_t seconds);

const char* programVersion();

}  // namespace report
