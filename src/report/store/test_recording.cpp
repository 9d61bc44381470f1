// The report's record kept and compared.
#include "store/test_recording.hpp"

#include <cstdio>

#include "analyse/history_comparison.hpp"
#include "model/text.hpp"
#include "store/database_name.hpp"

namespace report {

// The constant false lets callers write the line and return in one step.
bool TestRecording::failed(const std::string& error) {
    std::fprintf(stderr, "quelnix-report: cannot keep the record in %s: %s\n", shownDatabase(target_).c_str(),
                 error.c_str());
    return false;
}

// The target is kept even when opening fails, as the error line needs it. The methods below use
// store_ without a check, so they may follow only a successful open.
bool TestRecording::open(const std::string& target) {
    target_ = target;
    std::string error;
    store_ = RecordStore::open(target, error);
    return store_ || failed(error);
}

// Adds the comparison to the caller's verdict, so it must run before store is given that verdict.
// A card's first test returns true with nothing added.
bool TestRecording::compareWithPrevious(const StoredTest& test, const Limits& limits, Verdict& verdict) {
    std::optional<StoredTest> previous;
    std::string error;
    if (!store_->previousTest(test.card, test.testedUnix, test.key, previous, error)) return failed(error);
    if (!previous) return true;
    previousKey_ = previous->key;
    // Marks where the comparison's faults begin. With two faults already there and one added at
    // the end, this is 2 and store picks up faults[2]; earlier faults must therefore keep their
    // places.
    faultsBefore_ = verdict.faults.size();
    addToVerdict(verdict, compareTests(previous->figures, test.figures, "the test of " + previous->testedAt, limits));
    return true;
}

bool TestRecording::store(TestToStore test, const Verdict& verdict) {
    for (const TestToStore::LogRow& log : test.logRows)
        if (log.sha256.empty()) return failed("the log " + log.name + " can no longer be read");
    for (const VerdictLine& line : verdict.changes) {
        test.test.changes.push_back(line.text());
        test.changeIsFault.push_back(false);
    }
    // Without a previous test there is nothing to compare, and the empty key skips the loop, so
    // the verdict's faults are not recorded as changes.
    for (std::size_t f = faultsBefore_; !previousKey_.empty() && f < verdict.faults.size(); ++f) {
        test.test.changes.push_back(verdict.faults[f].text());
        test.changeIsFault.push_back(true);
    }
    test.previousKey = previousKey_;
    bool sameLogs = false;
    std::string error;
    if (!store_->store(test, sameLogs, error)) return failed(error);
    // The logs were found for this card, so nothing new was kept; the run still counts as a
    // success.
    if (sameLogs)
        std::fprintf(stderr,
                     "quelnix-report: warning: these logs (by their SHA-256) are already recorded for card %s in %s: "
                     "one test, kept as it was recorded first\n",
                     test.test.card.c_str(), shownDatabase(target_).c_str());
    return true;
}

}  // namespace report
