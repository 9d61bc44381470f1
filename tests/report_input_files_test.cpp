// The report's small inputs under hostile conditions: a run record or a JSON record that is a FIFO,
// a device, 200 MB or damaged ends the report at once with one line naming it; a run record's
// values are held to what the bench writes; a record the bench never finished is not judged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "read/run_record_file.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using namespace std::chrono_literals;
using testing_support::TemporaryDirectory;
namespace fs = std::filesystem;

// A record as quelnix-sim writes it for one pass of channel 1 and twelve scans at +-5V.
const char* const benchRecord = R"({
  "record": "quelnix run record", "program": "quelnix-sim", "version": "1.0.0",
  "card_access": "simulated card", "faults": [], "base_address": "0x200",
  "card": "SN-1", "operator": "Ann", "station": "jig",
  "started": "2027-01-04T04:20:01+00:00", "ended": "2027-01-04T04:20:07+00:00",
  "plan": {"file": "jig.toml", "sha256": "0ae05f772e9a34d487c04b959af352f73e348491af08bb6d2059aac928cf24e5"},
  "steps": [
    {"step": 1, "phase": "monitor", "channel": 1, "range": "\u00b15V", "range_key": "a", "passes_planned": 1,
     "passes_done": 1, "log": "HIST0000.LOG", "first_row": 1, "last_row": 1},
    {"step": 2, "phase": "scan", "range": "\u00b15V", "range_key": "a", "scans_planned": 12, "scans_done": 12,
     "log": "CH480000.LOG", "first_row": 1, "last_row": 12}
  ],
  "scan_stretches": [{"range": "\u00b15V", "first_row": 1, "last_row": 12}],
  "logs": [
    {"kind": "histogram", "name": "HIST0000.LOG", "rows": 1, "whole": true, "size": 27590,
     "sha256": "443abb0edc5fc4f3794697d1cb6938d8be0a2e6d29b6908cd052c391672028e1"},
    {"kind": "48-channel", "name": "CH480000.LOG", "rows": 12, "whole": true, "size": 2892,
     "sha256": "632b920ceeca4c316761c1fd3843f15c6093885c7539b14a2ffebea832e74985"}
  ],
  "end": "complete"
})";

// Puts the report's own name in front of the split arguments, as the first word of a command line,
// and runs it as a child process. Without the 10 s deadline a report that waits on a FIFO or reads
// an endless device would hold up the test with it; the callers see such a run in its finished and
// status members.
testing_support::ProgramRun reportWithin10s(const std::string& arguments) {
    std::vector<std::string> words = testing_support::shellWords(arguments);
    words.insert(words.begin(), reportProgram);
    return testing_support::runProgram(
        words, {.onTerminal = false, .environment = {}, .prepareChild = nullptr, .deadline = 10s});
}

// A 48-channel log of a few scans and a JSON record of it, in the current folder.
void writeLogAndJsonRecord() {
    // The report makes good.json itself, so the compare cases edit a record of the format it
    // writes now, not a copy kept by hand. When the assertion below fails it leaves only this
    // helper, and the calling test goes on with its next statement.
    writeFile("CH480000.LOG", scanLog(noisyScans(20, 7)));
    ASSERT_EQ(runReport("--json good.json CH480000.LOG").status, statusPass);
}

// The FIFO has no writer, so a plain open of it for reading blocks until one comes: a program has
// to ask for the file's type before it opens it. ASSERT_EQ returns without a value, which is why
// these helpers return void.
void makeFifo(const char* name) { ASSERT_EQ(::mkfifo(name, 0644), 0) << name; }

// A file of 200 MB that takes no room on the disk.
void makeHuge(const char* name) {
    // The brace lets the file begin as a JSON object does. resize_file then only sets the length,
    // and the added part reads as zeros. At 200,000,000 bytes it is far over the 1,048,576 the
    // expected messages name.
    writeFile(name, "{");
    fs::resize_file(name, 200'000'000);
}

struct HostileFile {
    const char* name;
    // Runs inside the case's temporary directory, so the relative names it creates are the ones
    // that arguments refers to. It is empty where the system already has the file, as with
    // /dev/zero.
    std::function<void()> prepare;
    std::string arguments;
    std::string err;  // the whole of standard error
};

// The case's name alone in the test's listing.
void PrintTo(const HostileFile& hostile, std::ostream* out) { *out << hostile.name; }

class ReportInputFiles : public testing::TestWithParam<HostileFile> {};

// Each case runs the real program on a folder that holds one valid log, one valid JSON record and
// the one bad input, so that the bad input alone can account for the result.
TEST_P(ReportInputFiles, EndsAtOnceWithStatusOneAndTheLineThatNamesIt) {
    TemporaryDirectory directory;
    writeLogAndJsonRecord();
    // Has to follow writeLogAndJsonRecord(): that helper runs the report on CH480000.LOG, and a
    // bad RUN-HIST0000-CH480000.json already lying there would make the setup run fail instead of
    // the run under test.
    GetParam().prepare();
    const testing_support::ProgramRun run = reportWithin10s(GetParam().arguments);
    // An ASSERT, because the status and output of a run that was cut off at the deadline say
    // nothing about how the report answers.
    ASSERT_TRUE(run.finished) << "the report waited on it";
    EXPECT_EQ(run.status, 1) << run.out;
    // Compared whole, not searched: a second line, or a parser's message after the first, fails
    // the case.
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_EQ(run.out, "");
}

// Start of the message for a record the report finds by itself. It is looked for under a name made
// from the logs' names, even when only CH480000.LOG is given, and is named with "./" in front. A
// record given by --run-record is named just as it was typed.
const std::string beside = "quelnix-report: ./RUN-HIST0000-CH480000.json: ";

// The run record's FIFO, device and oversize cases come in pairs, once found beside the log and
// once given by name, since both ways must end alike. The compare cases put the bad file second,
// after a good.json that can be read. The last argument gives each case its readable name;
// GoogleTest takes only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(
    Each, ReportInputFiles,
    testing::Values(
        HostileFile{"FifoBesideTheLogs", [] { makeFifo("RUN-HIST0000-CH480000.json"); }, "CH480000.LOG",
                    beside + "the run record is not a regular file but a FIFO\n"},
        HostileFile{"FifoGiven", [] { makeFifo("run.json"); }, "--run-record run.json CH480000.LOG",
                    "quelnix-report: run.json: the run record is not a regular file but a FIFO\n"},
        HostileFile{"DevZeroLinkedBesideTheLogs", [] { fs::create_symlink("/dev/zero", "RUN-HIST0000-CH480000.json"); },
                    "CH480000.LOG", beside + "the run record is not a regular file but a character device\n"},
        HostileFile{"DevZeroGiven", [] {}, "--run-record /dev/zero CH480000.LOG",
                    "quelnix-report: /dev/zero: the run record is not a regular file but a character device\n"},
        HostileFile{"HugeBesideTheLogs", [] { makeHuge("RUN-HIST0000-CH480000.json"); }, "CH480000.LOG",
                    beside + "the run record is larger than 1048576 bytes (1 MiB): not a run record\n"},
        HostileFile{"HugeGiven", [] { makeHuge("run.json"); }, "--run-record run.json CH480000.LOG",
                    "quelnix-report: run.json: the run record is larger than 1048576 bytes (1 MiB): not a run "
                    "record\n"},
        HostileFile{
            "DamagedBesideTheLogs",
            [] { writeFile("RUN-HIST0000-CH480000.json", R"({"record": "quelnix run record", "program": 5})"); },
            "CH480000.LOG", beside + "not a run record: program must be a string, not 5\n"},
        HostileFile{"FifoToCompare", [] { makeFifo("b.json"); }, "compare good.json b.json",
                    "quelnix-report: b.json: the JSON record is not a regular file but a FIFO\n"},
        HostileFile{"DevZeroToCompare", [] {}, "compare good.json /dev/zero",
                    "quelnix-report: /dev/zero: the JSON record is not a regular file but a character device\n"},
        HostileFile{"HugeToCompare", [] { makeHuge("b.json"); }, "compare good.json b.json",
                    "quelnix-report: b.json: the JSON record is larger than 1048576 bytes (1 MiB): not a JSON "
                    "record\n"}),
    [](const testing::TestParamInfo<HostileFile>& each) { return std::string(each.param.name); });

// ---- A run record's values ----

struct RecordEdit {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from the other rows' names.
    const char* name;
    // Changes one parsed copy of benchRecord in place. Each test parses its own copy, so an edit
    // cannot reach the next case.
    std::function<void(nlohmann::ordered_json&)> edit;
    std::string reason;  // after "not a run record: "
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as RecordEdit; without it a failing case would be listed as raw bytes.
void PrintTo(const RecordEdit& edit, std::ostream* out) { *out << edit.name; }

// Carries no state; it only hands the row to the TEST_P. The plain TESTs below share its name
// without a clash, because the instantiated suite is registered as Each/RunRecordValues.
class RunRecordValues : public testing::TestWithParam<RecordEdit> {};

// Calls the reader directly instead of running the program, so that the file and the reason can be
// checked apart from the program's own prefix. The unedited record is shown to be accepted in the
// next test; a refusal here is therefore owed to the edit alone.
TEST_P(RunRecordValues, AreHeldToWhatTheBenchWrites) {
    TemporaryDirectory directory;
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(benchRecord);
    GetParam().edit(record);
    writeFile("RUN.json", record.dump(2));
    report::RunRecord run;
    report::Problem problem;
    EXPECT_FALSE(report::readRunRecord("RUN.json", run, problem));
    EXPECT_EQ(problem.file, "RUN.json");
    // The whole reason must match, which pins the path of the key, the bounds and the value shown.
    // A record turned down by some other check than the one the row is about fails here.
    EXPECT_EQ(problem.reason, "not a run record: " + GetParam().reason);
}

// The counterpart to the refusals: benchRecord as it stands must be read, and its values must
// arrive in the right members. The reader accepts "running" as well; holding back the verdict on
// such a run is checked further down, in ProvisionalRunRecord.
TEST(RunRecordValues, TheBenchsOwnRecordAndAProvisionalOneAreTaken) {
    TemporaryDirectory directory;
    for (const char* end : {"complete", "running"}) {
        SCOPED_TRACE(end);
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(benchRecord);
        record["end"] = end;
        writeFile("RUN.json", record.dump(2));
        report::RunRecord run;
        report::Problem problem;
        ASSERT_TRUE(report::readRunRecord("RUN.json", run, problem)) << problem.reason;
        EXPECT_EQ(run.end, end);
        ASSERT_EQ(run.stretches.size(), 1u);
        EXPECT_EQ(run.stretches[0].lastRow, 12u);
        ASSERT_EQ(run.steps.size(), 2u);
        EXPECT_EQ(run.steps[0].channel, 1);
        EXPECT_EQ(run.logs[1].rows, 12u);
        EXPECT_FALSE(run.samplePeriod) << "a record without sample_period_ms measured no pace";
    }
    // The monitor's measured pace, as the bench writes it.
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(benchRecord);
    // The braces become a JSON object because each inner pair starts with a string. The keys min
    // and max are read into the members least and most.
    record["sample_period_ms"] = {{"mean", 3.0115}, {"min", 3.0113}, {"max", 3.0118}, {"passes", 1}};
    writeFile("RUN.json", record.dump(2));
    report::RunRecord run;
    report::Problem problem;
    ASSERT_TRUE(report::readRunRecord("RUN.json", run, problem)) << problem.reason;
    ASSERT_TRUE(run.samplePeriod);
    // Exact comparison of doubles is sound here: dump() writes enough digits for the parser to get
    // the same double back.
    EXPECT_EQ(run.samplePeriod->mean, 3.0115);
    EXPECT_EQ(run.samplePeriod->least, 3.0113);
    EXPECT_EQ(run.samplePeriod->most, 3.0118);
    EXPECT_EQ(run.samplePeriod->passes, 1u);
}

// A record that names the log's own bytes but counts rows the log does not hold is refused: its
// stretches would lie past the log's end.
TEST(RunRecordValues, RowsTheLogDoesNotHoldAreRefused) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + cleanPass());
    writeFile("CH480000.LOG", scanLog(quietScans(11)));
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(benchRecord);
    for (auto& log : record["logs"]) {
        const std::string name = log["name"];
        // The size and digest in benchRecord belong to other files. With both replaced by those of
        // the logs just written, the row count is the one thing left that disagrees: 11 scans in
        // the file, 12 in the record.
        log["size"] = fs::file_size(name);
        // sha256sum prints the 64 hexadecimal digits first and the file's name after them.
        log["sha256"] = testing_support::runProgram({"sha256sum", name}).out.substr(0, 64);
    }
    writeFile("RUN-HIST0000-CH480000.json", record.dump(2));
    const auto run = reportWithin10s("HIST0000.LOG CH480000.LOG");
    EXPECT_EQ(run.status, 1);
    // Unlike the damaged records above, this one can be read, and the mismatch shows only against
    // the log. The message therefore names the log first and the record second, and a closing line
    // says that no report was written.
    EXPECT_EQ(run.err,
              "quelnix-report: ./CH480000.LOG: holds 11 rows, where the run record "
              "./RUN-HIST0000-CH480000.json says 12\nquelnix-report: no report written\n");
    // The same record with the log's own count is taken.
    record["logs"][1]["rows"] = 11;
    // The rows count cannot be lowered alone: a step or stretch still naming rows 1 to 12 would be
    // refused as reaching past a log of 11, and a step of 11 rows must have 11 scans done.
    record["steps"][1]["scans_planned"] = record["steps"][1]["scans_done"] = 11;
    record["steps"][1]["last_row"] = record["scan_stretches"][0]["last_row"] = 11;
    writeFile("RUN-HIST0000-CH480000.json", record.dump(2));
    // Asks only that the record is no longer refused. Which verdict these quiet scans earn is not
    // this test's matter, so any status but 1 will do.
    EXPECT_NE(reportWithin10s("HIST0000.LOG CH480000.LOG").status, 1);
}

// The second key is put in as text, since an ordered_json object holds one value for a key and
// could not be made to write two. Taking either value silently would leave open which card the run
// was on.
TEST(RunRecordValues, AKeyGivenTwiceIsRefused) {
    TemporaryDirectory directory;
    std::string text = benchRecord;
    text.insert(text.find("\"card\": \"SN-1\""), "\"card\": \"SN-0042\", ");
    writeFile("RUN.json", text);
    report::RunRecord run;
    report::Problem problem;
    EXPECT_FALSE(report::readRunRecord("RUN.json", run, problem));
    EXPECT_EQ(problem.reason, "not a run record: the key card is given twice in one object");
}

TEST(RunRecordValues, AnUnclosedStringIsQuotedShort) {
    TemporaryDirectory directory;
    // 500,012 bytes, under the 1 MiB bound, so the size check lets the file through and the parser
    // runs to its end in search of the closing quote. The parser's message quotes what it has
    // read, and would be as long as the file if it were passed on whole.
    writeFile("RUN.json", "{\"record\": \"" + std::string(500'000, 'x'));
    report::RunRecord run;
    report::Problem problem;
    EXPECT_FALSE(report::readRunRecord("RUN.json", run, problem));
    // Only the start is compared, as the column depends on the length of the text. rfind with
    // position 0 can match at the start and nowhere else, so 0 means that the reason begins this
    // way.
    EXPECT_EQ(
        problem.reason.rfind("not a run record: [json.exception.parse_error.101] parse error at line 1, column ", 0),
        0u)
        << problem.reason.substr(0, 300);
    // The parser's part is cut to 200 bytes and three dots are added: 18 for the prefix, 200 and 3
    // make 221.
    EXPECT_EQ(problem.reason.size(), std::string("not a run record: ").size() + 200 + 3)
        << problem.reason.substr(0, 300);
    EXPECT_TRUE(problem.reason.ends_with("xxx...")) << problem.reason.substr(0, 300);
}

// Far more levels than a recursive writer has stack for: the reason names the value's kind.
TEST(RunRecordValues, ANestingTooDeepToWriteOutIsNamedNotWritten) {
    TemporaryDirectory directory;
    std::string text = benchRecord;
    // The search text up to the digit is 11 characters long, so the sum is the position of the 1
    // itself, and the replacement below swaps that one character for the nested arrays.
    const std::size_t channel = text.find("\"channel\": 1") + 11;
    // 800,000 brackets and the rest of the record stay under 1,048,576 bytes, so the file is not
    // turned away for its size and the nesting reaches the check of the channel's value.
    text.replace(channel, 1, std::string(400'000, '[') + std::string(400'000, ']'));
    writeFile("RUN.json", text);
    report::RunRecord run;
    report::Problem problem;
    EXPECT_FALSE(report::readRunRecord("RUN.json", run, problem));
    EXPECT_EQ(problem.reason,
              "not a run record: steps[0].channel must be a whole number from 0 to 47, not an array (no number)");
}

// 1099511627777, whose low 32 bits are exactly 1. Cut to 32 bits before the check it would pass as
// step number 1, so the bounds have to be applied to the full value.
const std::uint64_t twoTo40Plus1 = (std::uint64_t{1} << 40) + 1;
// 9007199254740993, the first whole number a double cannot hold. Turned into a double it becomes
// 9007199254740992, which is the upper bound itself, and would be taken; it has to be compared as
// an integer.
const std::uint64_t twoTo53Plus1 = (std::uint64_t{1} << 53) + 1;

// Two ways of counting meet in these reasons: a path such as steps[1] counts from 0, as JSON
// arrays do, while "step 2" and "scan stretch 1" count from 1. Several upper bounds come from the
// record itself: scans_done may reach 12 because scans_planned is 12, and passes_done may reach 1.
INSTANTIATE_TEST_SUITE_P(
    Each, RunRecordValues,
    testing::Values(
        RecordEdit{"EmptyStretch", [](auto& r) { r["scan_stretches"][0]["last_row"] = 0; },
                   "scan stretch 1 names rows 1 to 0: empty or reversed"},
        RecordEdit{"ReversedStretch",
                   [](auto& r) {
                       // Rows count from 1 and both ends belong to the stretch, so 1 to 12 is
                       // twelve rows. A last row one below the first, as in 11 to 10, gives a
                       // length of 0, which must be refused before anything is computed from it.
                       r["scan_stretches"][0]["first_row"] = 11;
                       r["scan_stretches"][0]["last_row"] = 10;
                   },
                   "scan stretch 1 names rows 11 to 10: empty or reversed"},
        RecordEdit{"StretchFromRowZero", [](auto& r) { r["scan_stretches"][0]["first_row"] = 0; },
                   "scan stretch 1 names rows 0 to 12: empty or reversed"},
        RecordEdit{"OverlappingStretches",
                   [](auto& r) {
                       // Row 12 already belongs to the first stretch, 1 to 12, and the other range
                       // does not excuse the overlap; row 13 would be the first free one. The
                       // string is split because a hexadecimal escape takes in every hexadecimal
                       // digit after it, and would swallow the 10 of 10V.
                       r["scan_stretches"].push_back({{"range",
                                                       "\xC2\xB1"
                                                       "10V"},
                                                      {"first_row", 12},
                                                      {"last_row", 12}});
                   },
                   "scan stretch 2 (rows 12 to 12) begins inside the one before it (to row 12)"},
        RecordEdit{"StretchPastTheLog", [](auto& r) { r["scan_stretches"][0]["last_row"] = 13; },
                   "scan stretch 1 names rows 1 to 13 of a log of 12 rows"},
        RecordEdit{"StepPastItsLog", [](auto& r) { r["logs"][0]["rows"] = 0; },
                   "step 1 names rows 1 to 1 of a log of 0 rows"},
        RecordEdit{"StepRowsNotItsCount", [](auto& r) { r["steps"][1]["last_row"] = 11; },
                   "step 2 names rows 1 to 11 for 12 done"},
        RecordEdit{"Channel48", [](auto& r) { r["steps"][0]["channel"] = 48; },
                   "steps[0].channel must be a whole number from 0 to 47, not 48 (out of range)"},
        RecordEdit{"StepNumberOutOfOrder", [](auto& r) { r["steps"][1]["step"] = 3; },
                   "steps[1].step must be a whole number from 2 to 2, not 3 (out of range)"},
        RecordEdit{"StepNumberThatWrapsToOne", [](auto& r) { r["steps"][0]["step"] = twoTo40Plus1; },
                   "steps[0].step must be a whole number from 1 to 1, not 1099511627777 (out of range)"},
        RecordEdit{"NegativeCount", [](auto& r) { r["steps"][0]["passes_done"] = -1; },
                   "steps[0].passes_done must be a whole number from 0 to 1, not -1 (negative)"},
        RecordEdit{"FractionalCount", [](auto& r) { r["steps"][1]["scans_done"] = 11.5; },
                   "steps[1].scans_done must be a whole number from 0 to 12, not 11.5 (a fraction or a number "
                   "too large to be taken exactly)"},
        RecordEdit{"MoreDoneThanPlanned", [](auto& r) { r["steps"][0]["passes_done"] = 2; },
                   "steps[0].passes_done must be a whole number from 0 to 1, not 2 (out of range)"},
        RecordEdit{"SizeOver2To53", [](auto& r) { r["logs"][1]["size"] = twoTo53Plus1; },
                   "logs[1].size must be a whole number from 0 to 9007199254740992, not 9007199254740993 (out of "
                   "range)"},
        RecordEdit{"SizeOf1e300", [](auto& r) { r["logs"][1]["size"] = 1e300; },
                   "logs[1].size must be a whole number from 0 to 9007199254740992, not 1e+300 (a fraction or a "
                   "number too large to be taken exactly)"},
        RecordEdit{"UnknownRange", [](auto& r) { r["steps"][1]["range"] = "+-7V"; },
                   "steps[1].range names no range of the card: \"+-7V\""},
        RecordEdit{"UnknownPhase", [](auto& r) { r["steps"][1]["phase"] = "soak"; },
                   "steps[1].phase must be one of \"scan\", \"monitor\", not \"soak\""},
        RecordEdit{"UnknownEnd", [](auto& r) { r["end"] = "finished"; },
                   "end must be one of \"complete\", \"aborted\", \"failed log\", \"stopped at fault\", \"running\", "
                   "not \"finished\""},
        RecordEdit{"SkippedAsAWord", [](auto& r) { r["steps"][1]["skipped"] = "yes"; },
                   "steps[1].skipped must be true or false"},
        RecordEdit{"SkippedThoughDone", [](auto& r) { r["steps"][1]["skipped"] = true; },
                   "steps[1].skipped must be false: some were done"},
        RecordEdit{"ShortDigest", [](auto& r) { r["logs"][0]["sha256"] = "443abb"; },
                   "logs[0].sha256 must be 64 hexadecimal digits"},
        RecordEdit{"SamplePeriodOfNoBench",
                   [](auto& r) {
                       // 0.3 passes the first check, for a number from -100 to 100, and fails the
                       // narrower one from 1 to 100 ms. The three values are equal, so their order
                       // cannot be what is refused.
                       r["sample_period_ms"] = {{"mean", 0.3}, {"min", 0.3}, {"max", 0.3}, {"passes", 1}};
                   },
                   "sample_period_ms.mean is 0.3 ms: a monitor's sample period lies from 1 to 100 ms"},
        RecordEdit{"SamplePeriodOutOfOrder",
                   [](auto& r) {
                       // Each value lies between 1 and 100 ms, so only the order is left to object
                       // to: a mean of 3.01 is below the minimum of 3.02.
                       r["sample_period_ms"] = {{"mean", 3.01}, {"min", 3.02}, {"max", 3.03}, {"passes", 1}};
                   },
                   "sample_period_ms: min 3.02, mean 3.01 and max 3.03 ms are not in that order"},
        RecordEdit{"SamplePeriodOfMorePassesThanDone",
                   [](auto& r) {
                       // benchRecord's one monitor step has one pass done, so the period cannot
                       // have been measured over two.
                       r["sample_period_ms"] = {{"mean", 3.01}, {"min", 3.01}, {"max", 3.01}, {"passes", 2}};
                   },
                   "sample_period_ms.passes must be a whole number from 1 to 1, not 2 (out of range)"},
        RecordEdit{"SamplePeriodAsText",
                   [](auto& r) {
                       // The text is refused, not converted, though "3" would lie within the
                       // bounds. The reason shows it in quotes to tell it from the number 3.
                       r["sample_period_ms"] = {{"mean", "3"}, {"min", 3.01}, {"max", 3.01}, {"passes", 1}};
                   },
                   "sample_period_ms.mean must be a number from -100 to 100, not \"3\""}),
    [](const testing::TestParamInfo<RecordEdit>& each) { return std::string(each.param.name); });

// ---- A provisional record ----

TEST(ProvisionalRunRecord, LeavesTheLogsNotJudgedWithTheReason) {
    TemporaryDirectory directory;
    writeFile("CH480000.LOG", scanLog(noisyScans(12, 3)));
    const std::string sha256 = testing_support::runProgram({"sha256sum", "CH480000.LOG"}).out.substr(0, 64);
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(benchRecord);
    // Makes the record that of a run with scans only. Erasing by index moves the scan step to
    // index 0, and it then has to be renumbered, because step numbers must run on from 1.
    record["steps"].erase(0);
    record["steps"][0]["step"] = 1;
    // The histogram entry stays in the list with a null name and 0 rows, so the 48-channel log
    // keeps its index 1 for the two lines below.
    record["logs"][0] = {{"kind", "histogram"}, {"name", nullptr}, {"rows", 0}, {"whole", true}};
    record["logs"][1]["size"] = fs::file_size("CH480000.LOG");
    record["logs"][1]["sha256"] = sha256;
    // The same record is tried with both ends. "complete" is the control: it passes, which shows
    // that "running" alone takes the verdict away and not some other mismatch between record and
    // log.
    for (const char* end : {"complete", "running"}) {
        SCOPED_TRACE(end);
        record["end"] = end;
        // "none" stands in the place of the histogram log's name in the file name the report looks
        // for, matching the null name in the record.
        writeFile("RUN-none-CH480000.json", record.dump(2));
        const ReportRun run = runReport("--json record.json CH480000.LOG");
        const std::string notFinished =
            "not judged: ./RUN-none-CH480000.json: the run's record was never finished: the run was cut off, or "
            "its record could not be written";
        // end is a pointer to characters; the std::string makes this a comparison of the text, not
        // of addresses.
        if (std::string(end) == "running") {
            EXPECT_EQ(run.status, statusNotJudged) << run.err;
            EXPECT_NE(run.out.find(notFinished + "\n"), std::string::npos) << run.out.substr(0, 1500);
            // A run that is not judged still gets its JSON record, and that record must satisfy
            // the schema like any other.
            EXPECT_EQ(schemaErrors("record.json"), "");
        } else {
            EXPECT_EQ(run.status, statusPass) << run.err << run.out.substr(0, 1500);
            EXPECT_EQ(run.out.find(notFinished), std::string::npos);
        }
    }
}

// ---- compare's JSON records ----

struct JsonRecordEdit {
    const char* name;
    // Works on a parsed copy of good.json; the file itself stays as it was, for the other side of
    // the comparison.
    std::function<void(nlohmann::ordered_json&)> edit;
    std::string reason;  // after "b.json: "
};

void PrintTo(const JsonRecordEdit& edit, std::ostream* out) { *out << edit.name; }

class JsonRecordValues : public testing::TestWithParam<JsonRecordEdit> {};

// The first figure of the record that names a channel.
nlohmann::ordered_json& figureWithChannel(nlohmann::ordered_json& record) {
    // Taken by reference, since the caller writes through the result. That reference points into
    // record's own array and holds only while the array is not resized.
    for (auto& figure : record["figures"])
        if (!figure["channel"].is_null()) return figure;
    // There is no element to refer to here. Throwing ends the test with a clear reason, where a
    // made-up element would let the edit vanish and the case fail for no visible cause.
    throw std::logic_error("the record names no figure of a channel");
}

// Compares an untouched record with an edited one, so the single error line must name b.json. The
// large values matter because converting a double such as 1e300 to an integer type that cannot
// hold it is undefined in C++: the check has to come before the conversion, not after.
TEST_P(JsonRecordValues, AreRefusedBeforeAnyCast) {
    TemporaryDirectory directory;
    writeLogAndJsonRecord();
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(testing_support::readFile("good.json"));
    GetParam().edit(record);
    writeFile("b.json", record.dump(2));
    const ReportRun run = runReport("compare good.json b.json");
    EXPECT_EQ(run.status, 1) << run.out;
    // The reason brings its own joint: most rows begin with a colon and the key's path, while the
    // row for the schema version goes on with a bracket after "--json".
    EXPECT_EQ(run.err, "quelnix-report: b.json: not a record of quelnix-report --json" + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Each, JsonRecordValues,
    testing::Values(
        JsonRecordEdit{"FigureOf1e300", [](auto& r) { r["figures"][0]["value"] = 1e300; },
                       ": figures[0].value must be a number from -9.0072e+15 to 9.0072e+15, not 1e+300"},
        JsonRecordEdit{"ChannelOf1e300", [](auto& r) { figureWithChannel(r)["channel"] = 1e300; },
                       ": figures[0].channel must be a whole number from 0 to 47, not 1e+300 (a fraction or a "
                       "number too large to be taken exactly)"},
        JsonRecordEdit{"Channel48", [](auto& r) { figureWithChannel(r)["channel"] = 48; },
                       ": figures[0].channel must be a whole number from 0 to 47, not 48 (out of range)"},
        JsonRecordEdit{"NegativeChecksJudged", [](auto& r) { r["checks_judged"] = -1; },
                       ": checks_judged must be a whole number from 0 to 9007199254740992, not -1 (negative)"},
        JsonRecordEdit{"ChecksJudgedOf1e300", [](auto& r) { r["checks_judged"] = 1e300; },
                       ": checks_judged must be a whole number from 0 to 9007199254740992, not 1e+300 (a fraction "
                       "or a number too large to be taken exactly)"},
        JsonRecordEdit{"FractionalTime", [](auto& r) { r["logs"][0]["modified_unix_seconds"] = 1.5; },
                       ": logs[0].modified_unix_seconds must be a whole number from -9007199254740992 to "
                       "9007199254740992, not 1.5"},
        JsonRecordEdit{"CheckFigureOfMinus1e300", [](auto& r) { r["checks"][0]["figure"] = -1e300; },
                       ": checks[0].figure must be a number from -9.0072e+15 to 9.0072e+15, not -1e+300"},
        JsonRecordEdit{"VersionOf1e300", [](auto& r) { r["schema_version"] = 1e300; }, " (schema version 1)"},
        JsonRecordEdit{"UnknownFigureName", [](auto& r) { r["figures"][0]["name"] = "noize"; },
                       ": figures[0].name must be a figure the report keeps, not \"noize\""},
        JsonRecordEdit{"UnknownVerdict", [](auto& r) { r["verdict"] = "passed"; },
                       ": verdict must be \"pass\", \"fault\" or \"not judged\", not \"passed\""}),
    [](const testing::TestParamInfo<JsonRecordEdit>& each) { return std::string(each.param.name); });

// Such names are no ground for refusal: the comparison runs and ends with status 0. What is held
// here is the output, where bytes that a terminal would act on or not show at all appear as
// visible escapes.
TEST(JsonRecordValues, NamesOfAHandMadeRecordAreShownEscaped) {
    TemporaryDirectory directory;
    writeLogAndJsonRecord();
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(testing_support::readFile("good.json"));
    // The three bytes are U+202E in UTF-8, which turns the reading direction of what follows. The
    // string is split because the 2400 after the escape are hexadecimal digits too and would be
    // read as part of it.
    record["card"] =
        "SN-\xE2\x80\xAE"
        "2400";
    record["logs"][0]["name"] = "CH48\xE2\x80\x8B.LOG";
    writeFile("b.json", record.dump(2));
    const ReportRun run = runReport("compare good.json b.json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("SN-\\xE2\\x80\\xAE2400 ("), std::string::npos) << run.out;
    // Both characters put in above begin with these two bytes, so one search covers the card and
    // the log's name.
    EXPECT_EQ(run.out.find("\xE2\x80"), std::string::npos) << run.out;
}

}  // namespace
