// The report's test as the database's rows.
#include "write/test_rows.hpp"

#include <algorithm>
#include <type_traits>

#include "model/text.hpp"
#include "write/json_report.hpp"

namespace report {
namespace {

// Turns a report's test into the rows a database keeps, without touching a database itself.
// storedTest makes the part that needs no verdict, and testToStore starts from that same part and
// adds the verdict, the logs, the limits, the bench run, the checks and the JSON record. Names
// pass through displayName on the way, and optional values through rowValue, which keeps an absent
// value apart from an empty or zero one.
template <typename Value>
RowValue rowValue(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    // Chosen at compile time, since std::to_string takes no string. Floating-point values get 17
    // significant digits, enough to read the same double back.
    if constexpr (std::is_same_v<Value, std::string>)
        return *value;
    else if constexpr (std::is_floating_point_v<Value>)
        return format("%.17g", *value);
    else
        return std::to_string(*value);
}

// The station and plan of the bench run the logs came from; the first record that names them.
void addRunRecord(const Provenance& provenance, TestToStore& rows) {
    // The station given for the report itself wins; a run's station only fills a gap.
    rows.station = displayName(provenance.station);
    for (const RunRecord& run : provenance.runRecords) {
        if (rows.station.empty()) rows.station = displayName(run.station);
        // File and hash are taken from one run together, so that they describe the same plan. The
        // station may come from a different run.
        if (rows.planFile.empty() && !run.planFile.empty()) {
            rows.planFile = displayName(run.planFile);
            rows.planSha256 = run.planSha256;
        }
    }
}

}  // namespace

// The largest modification time, in whatever order the files come: 100, 300, 200 gives 300, and an
// empty list gives 0.
std::int64_t testedAt(const std::vector<LogFile>& files) {
    std::int64_t newest = 0;
    for (const LogFile& file : files) newest = std::max(newest, file.modified);
    return newest;
}

StoredTest storedTest(const Provenance& provenance, const Limits& limits, const DocumentFacts& facts) {
    StoredTest test;
    test.key = testKey(facts);
    test.card = displayName(provenance.card);
    test.operatorName = displayName(provenance.operatorName);
    test.testedUnix = testedAt(provenance.files);
    test.testedAt = rfc3339(test.testedUnix);
    test.figures = facts.figures;
    // Marks the copy in test; facts.figures stays unmarked.
    markExempt(test.figures, limits);
    return test;
}

TestToStore testToStore(const ReportData& data, const DocumentFacts& facts) {
    TestToStore rows;
    // Built by the same function as the test used for the comparison, so key, time and figures
    // agree with it.
    rows.test = storedTest(data.provenance, data.limits, facts);
    rows.test.verdict = outcomeName(data.verdict.outcome);
    rows.test.checksJudged = data.verdict.judged();
    for (const LogRecord& log : data.logs) rows.test.logs.push_back(displayName(fileOf(log.log)));
    rows.reportedAt = rfc3339(facts.madeAt);
    rows.programVersion = programVersion();
    // Without a limits file all three fields keep their defaults.
    if (!data.limits.file.empty()) {
        rows.limitsFile = displayName(data.limits.file);
        rows.limitsSha256 = facts.limitsSha256;
        rows.limitsJson = limitsJsonText(data.limits, facts.limitsSha256);
    }
    addRunRecord(data.provenance, rows);
    // logSha256 is read by the log's position, so it must hold an entry for each log in the same
    // order.
    for (std::size_t l = 0; l < data.logs.size(); ++l)
        rows.logRows.push_back({displayName(fileOf(data.logs[l].log)),
                                std::holds_alternative<HistLog>(data.logs[l].log) ? "histogram" : "48-channel",
                                rfc3339(data.logs[l].file.modified), facts.logSha256[l], data.logs[l].file.bytes});
    // The values go in by position, and several neighbours have the same type: two of them swapped
    // would still compile.
    for (const DocumentCheck& check : documentChecks(data))
        rows.checks.push_back({check.id, check.kind, check.outcome, rowValue(check.log), rowValue(check.channel),
                               rowValue(check.range), rowValue(check.pass), rowValue(check.firstScan),
                               rowValue(check.lastScan), rowValue(check.code), rowValue(check.figure),
                               rowValue(check.bound), check.unit.empty() ? RowValue() : RowValue(check.unit),
                               check.where, check.what});
    rows.recordJson = jsonReport(data, facts);
    return rows;
}

}  // namespace report
