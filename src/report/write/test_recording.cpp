// The report's record kept and compared.
#include "write/test_recording.hpp"

#include <algorithm>
#include <cstdio>

#include "model/text.hpp"
#include "write/json_report.hpp"

namespace report {

// Keeps a report's test in a database and looks up the card's test before it. Calls go in the
// order open, findPrevious, store: open fills store_, which the other two work through, and
// findPrevious leaves the earlier test's key in previousKey_ for store to write as the link
// between them. Both take the card name, the time and the key in the same way, so what one run
// stores the next can find. A failure goes through failed, which prints one line and gives the
// false that the caller returns. A test without files gets time 0.
std::int64_t testedAt(const std::vector<LogFile>& files) {
    std::int64_t newest = 0;
    for (const LogFile& file : files) newest = std::max(newest, file.modified);
    return newest;
}

// The database as a line names it: a password that a URI should not hold is left out.
std::string TestRecording::shownTarget() const {
    std::string shown = target_;
    const std::size_t scheme = shown.find("://");
    if (scheme == std::string::npos) return displayName(shown);
    const std::size_t at = shown.find('@', scheme), colon = shown.find(':', scheme + 3),
                      slash = shown.find('/', scheme + 3);
    if (at != std::string::npos && colon < at && at < slash) shown.replace(colon, at - colon, ":...");
    // A password given as a parameter is cut up to the next '&' or the end; 9 is the length of
    // "password=". The search goes on from key + 1, so it moves forward and ends.
    for (std::size_t key = shown.find("password="); key != std::string::npos; key = shown.find("password=", key + 1))
        shown.replace(key + 9,
                      shown.find('&', key) == std::string::npos ? std::string::npos : shown.find('&', key) - key - 9,
                      "...");
    return displayName(shown);
}

// Returns false in every case, so that a caller can report and leave in one statement.
bool TestRecording::failed(const std::string& error) {
    std::fprintf(stderr, "quelnix-report: cannot keep the record in %s: %s\n", shownTarget().c_str(), error.c_str());
    return false;
}

bool TestRecording::open(const std::string& target) {
    // Set before the database is opened, because failed names the target from target_.
    target_ = target;
    std::string error;
    store_ = RecordStore::open(target, error);
    return store_ || failed(error);
}

bool TestRecording::findPrevious(const RunRecord& record, const RecordFacts& facts,
                                 std::optional<StoredTest>& previous) {
    std::string error;
    if (!store_->previousTest(displayName(record.card), testedAt(record.files), testKey(facts), previous, error))
        return failed(error);
    // Without a previous test previousKey_ stays as it was, empty in a new object.
    if (previous) previousKey_ = previous->key;
    return true;
}

bool TestRecording::store(const ReportData& data, const RecordFacts& facts) {
    TestToStore record;
    StoredTest& test = record.test;
    test.key = testKey(facts);
    test.card = displayName(data.record.card);
    test.tester = displayName(data.record.tester);
    test.testedUnix = testedAt(data.record.files);
    test.testedAt = rfc3339(test.testedUnix);
    test.verdict = outcomeName(data.verdict.outcome);
    test.checksJudged = data.verdict.judged();
    test.figures = facts.figures;
    // changes and changeIsFault run in parallel: each text pushed to one needs its flag pushed to
    // the other. Plain changes come first, then the history checks that failed.
    for (const Check& line : data.verdict.changes) {
        test.changes.push_back(line.text());
        record.changeIsFault.push_back(false);
    }
    for (const Check& check : data.verdict.checks)
        if (check.place.kind == Place::Kind::history && check.outcome == CheckResult::fault) {
            test.changes.push_back(check.text());
            record.changeIsFault.push_back(true);
        }
    record.previousKey = previousKey_;
    record.reportedAt = rfc3339(facts.madeAt);
    record.programVersion = programVersion();
    if (!data.limits.file.empty()) {
        record.limitsFile = displayName(data.limits.file);
        record.limitsSha256 = facts.limitsSha256;
        record.limitsJson = limitsJsonText(data.limits, facts.limitsSha256);
    }
    // logSha256 needs an entry for each log. One empty hash ends the call before anything reaches
    // the database, as the key is made from these hashes.
    for (std::size_t l = 0; l < data.logs.size(); ++l) {
        if (facts.logSha256[l].empty())
            return failed("the log " + displayName(fileOf(data.logs[l].log)) + " can no longer be read");
        record.logRows.push_back({displayName(fileOf(data.logs[l].log)),
                                  std::holds_alternative<HistLog>(data.logs[l].log) ? "histogram" : "48-channel",
                                  rfc3339(data.logs[l].file.modified), facts.logSha256[l], data.logs[l].file.bytes});
    }
    // An absent value becomes a null, not an empty text; 17 significant digits bring a double back
    // exactly when it is read.
    const auto text = [](const auto& value) -> SqlValue {
        if (!value) return std::nullopt;
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, std::string>)
            return *value;
        else if constexpr (std::is_floating_point_v<std::decay_t<decltype(*value)>>)
            return format("%.17g", *value);
        else
            return std::to_string(*value);
    };
    for (const CheckRecord& check : checkRecords(data))
        record.checks.push_back({check.id, check.kind, check.outcome, text(check.log), text(check.channel),
                                 text(check.range), text(check.pass), text(check.firstScan), text(check.lastScan),
                                 text(check.code), text(check.figure), text(check.bound),
                                 check.unit.empty() ? SqlValue() : SqlValue(check.unit), check.where, check.what});
    record.recordJson = jsonReport(data, facts);
    bool sameLogs = false;
    std::string error;
    // Logs already recorded are no failure: store_ reports them in sameLogs, and the method still
    // returns true after its warning.
    if (!store_->store(record, sameLogs, error)) return failed(error);
    if (sameLogs)
        std::fprintf(stderr,
                     "quelnix-report: warning: these logs (by their SHA-256) are already recorded in %s: one test, "
                     "kept as it was recorded first\n",
                     shownTarget().c_str());
    return true;
}

}  // namespace report
