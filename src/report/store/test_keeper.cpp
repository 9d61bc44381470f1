// The report's record kept and compared.
#include "store/test_keeper.hpp"

#include <cstdio>

#include "model/text.hpp"
#include "store/database_name.hpp"

namespace report {

// Returns false in every case, so that a caller can report and give up in one statement.
bool TestKeeper::failed(const std::string& error) {
    std::fprintf(err_, "quelnix-report: cannot keep the record in %s: %s\n", shownDatabase(target_).c_str(),
                 error.c_str());
    return false;
}

bool TestKeeper::open(const std::string& target) {
    // Set before opening, because the line written on failure names the database. The other
    // methods use store_ unchecked and need this one to have succeeded.
    target_ = target;
    std::string error;
    store_ = TestDatabase::open(target, error);
    return store_ || failed(error);
}

// Has to run before store, which writes the key remembered here beside each change.
bool TestKeeper::findPrevious(const StoredTest& test, std::optional<StoredTest>& previous) {
    std::string error;
    if (!store_->previousTest(test.card, test.testedUnix, test.key, previous, error)) return failed(error);
    if (previous) previousKey_ = previous->key;
    return true;
}

bool TestKeeper::store(TestToStore test, const Verdict& verdict) {
    // A log without its hash stops the record before any transaction begins.
    for (const TestToStore::LogRow& log : test.logRows)
        if (log.sha256.empty()) return failed("the log " + log.name + " can no longer be read");
    // The text and its flag are added in pairs, which TestDatabase::store relies on. Two changes
    // and one history fault give the flags false, false, true.
    for (const Check& line : verdict.changes) {
        test.test.changes.push_back(line.text());
        test.changeIsFault.push_back(false);
    }
    for (const Check& check : verdict.checks)
        if (check.place.kind == Place::Kind::history && check.outcome == CheckResult::fault) {
            test.test.changes.push_back(check.text());
            test.changeIsFault.push_back(true);
        }
    test.previousKey = previousKey_;
    bool sameLogs = false;
    std::string error;
    if (!store_->store(test, sameLogs, error)) return failed(error);
    // A repeat is a warning and still returns true.
    if (sameLogs)
        std::fprintf(err_,
                     "quelnix-report: warning: these logs (by their SHA-256) are already recorded for card %s in %s: "
                     "one test, kept as it was recorded first\n",
                     test.test.card.c_str(), shownDatabase(target_).c_str());
    return true;
}

}  // namespace report
