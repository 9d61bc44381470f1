// The logs: name search, creation that never overwrites, byte-exact files, write failures, whole runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "card/card.hpp"
#include "console/console.hpp"
#include "console/screen.hpp"
#include "logs/log_stream.hpp"
#include "logs/logs.hpp"
#include "messages/program_name.hpp"
#include "process/run_program.hpp"
#include "run/run.hpp"
#include "stats/stats.hpp"
#include "support/file_conditions.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::Entry;
using testing_support::FileSizeLimit;
using testing_support::fileTypeOf;
using testing_support::logLines;
using testing_support::make;
using testing_support::occurrences;
using testing_support::readFile;
using testing_support::split;
using testing_support::WithoutAccessOverride;

constexpr std::int64_t ms = 1'000'000;  // virtual clock nanoseconds
// Worked out from the header's text: "Channel", a tab and "Range" are 13 bytes, the codes 0 to
// 4095 take 4096 tabs and 15274 digits (10 + 180 + 2700 + 12384), and the line end is 2, which
// makes 19385.
constexpr std::size_t histHeaderBytes = 19385;
// 48 fields of four characters, the 47 tabs between them and a two-byte line end: 192 + 47 + 2 =
// 241. Because the header and a four-digit row are equally long, a log's size here is a line count
// times 241.
constexpr std::size_t ch48LineBytes = 241;  // the header, and a scan row of codes that all have four digits

const std::string ch48Header = testing_support::scanHeader();

// Console rows count from 1, so after a split on the newline, index 0 is console row 1 and index 2
// is row 3.
std::string screenText() {
    std::string text;
    for (int row = 1; row <= console::screen().rows; ++row) text += console::rowText(row) + "\n";
    return text;
}

// A screen row that holds `text` and nothing after it.
std::string wholeRow(const std::string& text) { return text + std::string(console::screenColumns - text.size(), ' '); }

// What one call of logs::ReportLogProblems gave: its return value and the lines it wrote. The two
// are kept apart because a passed-over name writes a line and still leaves `whole` true.
struct Report {
    bool whole;
    std::string text;
};

// Collects the report in memory through open_memstream. The stream sets `text` and `size` only
// when it is flushed or closed, so the close has to come before the string is built from them.
Report reportLogProblems() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const bool whole = logs::ReportLogProblems(out);
    std::fclose(out);
    Report report{whole, std::string(text, size)};
    // The buffer belongs to the caller of open_memstream, and closing the stream does not free it;
    // the string above already holds a copy.
    std::free(text);
    return report;
}

// Drives the log functions directly, without a run around them. The logs' state is global to the
// process, so what one test leaves open or recorded has to be reset in TearDown before the next
// one starts.
class LogsTest : public testing_support::HeadlessTest {
protected:
    // As a member it outlives TearDown, so the logs are closed before the folder they are in goes
    // away.
    testing_support::TemporaryDirectory directory;
    // Filled by the name search and then handed to OpenLogs; the size comes from the logs' own
    // constant, so a full name with its terminator fits.
    char histFilename[logs::filenameSize] = "";
    char ch48Filename[logs::filenameSize] = "";

    // The base fixture goes first, then the console is set up and cleared, so that a message
    // counted on the screen later comes from the test itself.
    void SetUp() override {
        HeadlessTest::SetUp();
        messages::setProgramName("quelnix");  // the first word of each line about a log, as in the card program
        console::textmode(64);
        console::clrscr();
    }
    // Puts the logs back to their start values before the base fixture is taken down. This also
    // closes a log that a test left open, for instance after a failed assertion.
    void TearDown() override {
        logs::restoreStartValuesForTests();
        HeadlessTest::TearDown();
    }

    // The usual opening: both names are searched before either file is created. In an empty folder
    // this gives HIST0000.LOG and CH480000.LOG, names that many tests below then write out
    // literally.
    void chooseNamesAndOpen() {
        EXPECT_EQ(logs::CreateUniqueFilename("HIST", histFilename), 1);
        EXPECT_EQ(logs::CreateUniqueFilename("CH48", ch48Filename), 1);
        logs::OpenLogs(histFilename, ch48Filename);
    }
};

// A name is free only when nothing exists under it. What is no old log is passed over all the same
// (every run would choose it, and fail to create it, again), with one line for each prefix.
struct NameSearchCase {
    const char* name;
    // Made in this order before the search starts; the kind says what stands under the name, since
    // a taken name need not be a regular file.
    std::vector<std::pair<Entry, std::string>> entries;
    const char* hist;
    const char* ch48;
    std::string passedOver;  // the lines for names that held no old log
};

// GoogleTest finds this overload by its argument and prints the row's name in its messages, where
// it would otherwise dump the bytes of the struct. The other tables below do the same.
void PrintTo(const NameSearchCase& c, std::ostream* out) { *out << c.name; }

std::vector<NameSearchCase> nameSearchCases() {
    return {
        {"empty directory", {}, "HIST0000.LOG", "CH480000.LOG", ""},
        {"a gap is reused",
         {{Entry::EmptyFile, "HIST0000.LOG"}, {Entry::EmptyFile, "HIST0002.LOG"}},
         "HIST0001.LOG",
         "CH480000.LOG",
         ""},
        {"the prefixes are searched apart",
         {{Entry::EmptyFile, "HIST0000.LOG"},
          {Entry::EmptyFile, "HIST0001.LOG"},
          {Entry::EmptyFile, "HIST0002.LOG"},
          {Entry::EmptyFile, "HIST0003.LOG"},
          {Entry::EmptyFile, "HIST0004.LOG"}},
         "HIST0005.LOG",
         "CH480000.LOG",
         ""},
        {"empty and read-only files are taken",
         {{Entry::EmptyFile, "CH480000.LOG"}, {Entry::ReadOnlyFile, "CH480001.LOG"}},
         "HIST0000.LOG",
         "CH480002.LOG",
         ""},
        {"a FIFO is taken, without waiting for a writer",
         {{Entry::Fifo, "HIST0000.LOG"}},
         "HIST0001.LOG",
         "CH480000.LOG",
         "quelnix: passed over HIST0000.LOG (a FIFO): the log is HIST0001.LOG\n"},
        {"a dangling link is taken",
         {{Entry::DanglingLink, "HIST0000.LOG"}},
         "HIST0001.LOG",
         "CH480000.LOG",
         "quelnix: passed over HIST0000.LOG (a symbolic link to nowhere): the log is HIST0001.LOG\n"},
        {"a looping link is taken",
         {{Entry::EmptyFile, "CH480000.LOG"}, {Entry::LoopingLink, "CH480001.LOG"}},
         "HIST0000.LOG",
         "CH480002.LOG",
         "quelnix: passed over CH480001.LOG (a symbolic link to nowhere): the log is CH480002.LOG\n"},
        {"a socket and a folder are taken, each prefix on its line",
         {{Entry::Socket, "HIST0000.LOG"}, {Entry::Folder, "CH480000.LOG"}},
         "HIST0001.LOG",
         "CH480001.LOG",
         "quelnix: passed over HIST0000.LOG (a socket): the log is HIST0001.LOG\n"
         "quelnix: passed over CH480000.LOG (a folder): the log is CH480001.LOG\n"},
        {"past three names the rest are counted",
         {{Entry::Folder, "HIST0000.LOG"},
          {Entry::EmptyFile, "HIST0001.LOG"},
          {Entry::DanglingLink, "HIST0002.LOG"},
          {Entry::Folder, "HIST0003.LOG"},
          {Entry::Fifo, "HIST0004.LOG"},
          {Entry::Folder, "HIST0005.LOG"}},
         "HIST0006.LOG",
         "CH480000.LOG",
         "quelnix: passed over HIST0000.LOG (a folder), HIST0002.LOG (a symbolic link to nowhere), HIST0003.LOG (a "
         "folder) and 2 more: the log is HIST0006.LOG\n"},
        {"other names are no candidates",
         {{Entry::EmptyFile, "HIST0000.TXT"}, {Entry::EmptyFile, "hist0000.log"}, {Entry::EmptyFile, "HIST000.LOG"}},
         "HIST0000.LOG",
         "CH480000.LOG",
         ""},
    };
}

class LogsTestNameSearch : public LogsTest, public testing::WithParamInterface<NameSearchCase> {};

// Runs both searches over the prepared folder and opens no log, so the report can hold only what
// the searches themselves recorded.
TEST_P(LogsTestNameSearch, TheNameSearchTakesTheFirstNameWhereNothingExists) {
    const NameSearchCase& c = GetParam();
    for (const auto& [kind, name] : c.entries) make(kind, name);
    alarm(10);  // a search that waits on the FIFO ends the program here instead of hanging
    EXPECT_EQ(logs::CreateUniqueFilename("HIST", histFilename), 1);
    EXPECT_STREQ(histFilename, c.hist);
    EXPECT_EQ(logs::CreateUniqueFilename("CH48", ch48Filename), 1);
    EXPECT_STREQ(ch48Filename, c.ch48);
    // Cancels the pending alarm; left running, its signal would end the whole test program during
    // some later test.
    alarm(0);
    EXPECT_EQ(reportLogProblems().text, c.passedOver);
    // The search may only look: each entry must still be there, whatever its kind, with 0 standing
    // for a name that has nothing under it.
    for (const auto& [kind, name] : c.entries) EXPECT_NE(fileTypeOf(name), 0u) << name << " was removed";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsTestNameSearch, testing::ValuesIn(nameSearchCases()), testing_support::CaseNamed());

// Just inside the limit: with 0000 to 9998 taken, the last number is still a name (the table of
// LogsRunTest has every name taken).
TEST_F(LogsTest, WithAllButTheLastNameTakenTheLastIsChosen) {
    // Takes 0000 to 9998, which is 9999 files, and leaves 9999 as the one free number.
    for (int i = 0; i < 9999; ++i) {
        char name[logs::filenameSize];
        std::snprintf(name, sizeof name, "HIST%04d.LOG", i);
        make(Entry::EmptyFile, name);
    }
    EXPECT_EQ(logs::CreateUniqueFilename("HIST", histFilename), 1);
    EXPECT_STREQ(histFilename, "HIST9999.LOG");
}

// One entry standing under a name that is already chosen; `prefix` selects which of the two logs
// meets it.
struct CreationNeverOverwritesCase {
    const char* name;
    const char* prefix;
    Entry entry;
};

void PrintTo(const CreationNeverOverwritesCase& c, std::ostream* out) { *out << c.name; }

std::vector<CreationNeverOverwritesCase> creationNeverOverwritesCases() {
    return {
        {"dangling link under the histogram name", "HIST", Entry::DanglingLink},
        {"looping link under the histogram name", "HIST", Entry::LoopingLink},
        {"dangling link under the 48-channel name", "CH48", Entry::DanglingLink},
        {"socket under the 48-channel name", "CH48", Entry::Socket},
    };
}

class LogsTestCreationNeverOverwrites : public LogsTest,
                                        public testing::WithParamInterface<CreationNeverOverwritesCase> {};

// Skips the name search and gives OpenLogs a taken name, so that creation alone has to refuse it.
// One log is refused, and the other must be created and written as usual.
TEST_P(LogsTestCreationNeverOverwrites, CreationNeverOverwritesNorFollowsWhatExistsUnderTheChosenName) {
    const CreationNeverOverwritesCase& c = GetParam();
    const std::string taken = std::string(c.prefix) + "0000.LOG";
    make(c.entry, taken);
    // Noted before opening, to tell afterwards whether the entry was replaced by a regular file.
    const mode_t type = fileTypeOf(taken);
    const bool histRefused = std::string(c.prefix) == "HIST";

    // As when the entry appears between the search and the creation.
    std::snprintf(histFilename, sizeof histFilename, "%s", histRefused ? taken.c_str() : "HIST0000.LOG");
    std::snprintf(ch48Filename, sizeof ch48Filename, "%s", histRefused ? "CH480000.LOG" : taken.c_str());
    logs::OpenLogs(histFilename, ch48Filename);
    // Gives the 48-channel log one row, so that in the rows where the histogram name is refused
    // the other log is shown to take data and not merely to exist. The temporary vector lives
    // until the call returns.
    logs::LogCh48Scan(std::vector<std::uint16_t>(48, 7).data());
    logs::CloseLogs();

    EXPECT_EQ(fileTypeOf(taken), type) << "the entry itself is unchanged";
    // symlink_status does not follow links, so anything at all under that name would be seen, even
    // another link.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("missing-target")))
        << "nothing is created through the link";
    const std::string screen = screenText();
    EXPECT_EQ(occurrences(screen, "Error opening histogram log file!"), histRefused ? 1 : 0);
    EXPECT_EQ(occurrences(screen, "Error opening 48-channel log file!"), histRefused ? 0 : 1);
    // The other log is not affected.
    if (histRefused) {
        std::string sevens;
        // 47 fields each followed by a tab; the last 7 is added below without one, as a row has no
        // tab before its line end.
        for (int channel = 0; channel < 47; ++channel) sevens += "7\t";
        EXPECT_EQ(readFile(ch48Filename), ch48Header + sevens + "7\r\n");
    } else {
        // No pass was logged, so the histogram log is its header and nothing more.
        EXPECT_EQ(readFile(histFilename).size(), histHeaderBytes);
    }
    const Report report = reportLogProblems();
    // A log that could not be created makes the report not whole, in contrast to a name that was
    // merely passed over.
    EXPECT_FALSE(report.whole);
    EXPECT_EQ(report.text, "quelnix: " + taken + ": not created: File exists\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsTestCreationNeverOverwrites, testing::ValuesIn(creationNeverOverwritesCases()),
                         testing_support::CaseNamed());

// A file that the user may not open is no old log of theirs to read back: it is passed over, with its
// line, and left as it was.
TEST_F(LogsTest, AnUnreadableFileIsPassedOverAndLeftAsItWas) {
    make(Entry::ReadOnlyFile, "HIST0000.LOG");
    // With no permission bits left the file cannot be opened even by its owner, unless the process
    // holds capabilities that override the bits.
    ASSERT_EQ(chmod("HIST0000.LOG", 0), 0);
    {
        // Lasts for this block alone, so the access override is given up just for the search and
        // the opening. If it cannot be given up, as may happen under root, the file would stay
        // readable and the case could not arise, hence the skip.
        WithoutAccessOverride permissionBitsApply;
        if (!permissionBitsApply) GTEST_SKIP() << "cannot give up the capabilities that override permission bits";
        chooseNamesAndOpen();
    }
    EXPECT_STREQ(histFilename, "HIST0001.LOG");
    EXPECT_TRUE(logs::histLogOpen());
    EXPECT_TRUE(logs::ch48LogOpen());
    logs::CloseLogs();
    struct stat status {};
    ASSERT_EQ(stat("HIST0000.LOG", &status), 0);
    // Read before the chmod below changes the bits: the run itself must not have altered them.
    EXPECT_EQ(status.st_mode & 07777, 0u);
    ASSERT_EQ(chmod("HIST0000.LOG", 0444), 0);  // to read it back without root's override
    EXPECT_EQ(readFile("HIST0000.LOG"), "from an earlier run\r\n");
    const Report report = reportLogProblems();
    // Passing over a name is told but is no loss: both logs were created, so the report is whole
    // although it has text.
    EXPECT_TRUE(report.whole);
    EXPECT_EQ(report.text,
              "quelnix: passed over HIST0000.LOG (a file that cannot be opened: Permission denied): the log is "
              "HIST0001.LOG\n");
}

// Calls the writers before the logs are open and again after they are closed. Neither may leave a
// trace, so the files must end up as the header lines alone.
TEST_F(LogsTest, WithNothingCompletedEachLogHoldsItsHeaderLineAlone) {
    logs::LogCh48Scan(std::vector<std::uint16_t>(48, 0).data());
    logs::LogHistogramPass(stats::fullCounts);
    EXPECT_TRUE(std::filesystem::is_empty(".")) << "no writer acts before the logs are open";

    chooseNamesAndOpen();
    logs::CloseLogs();
    // A write after closing must be dropped; the size check below would show a row that got
    // through.
    logs::LogHistogramPass(stats::fullCounts);
    EXPECT_FALSE(logs::histLogOpen());

    const std::string hist = readFile("HIST0000.LOG");
    EXPECT_EQ(hist.size(), histHeaderBytes);
    EXPECT_TRUE(hist.starts_with("Channel\tRange\t0\t1\t2\t3\t")) << hist.substr(0, 40);
    EXPECT_TRUE(hist.ends_with("\t4094\t4095\r\n"));
    const std::vector<std::string> lines = logLines("HIST0000.LOG");
    ASSERT_EQ(lines.size(), 1u);
    // Two leading fields and one for each code, so the column of code c is at index 2 + c.
    const std::vector<std::string> fields = split(lines[0], "\t");
    ASSERT_EQ(fields.size(), 2u + 4096u);
    for (std::size_t c = 0; c < 4096; ++c) ASSERT_EQ(fields[2 + c], std::to_string(c));

    EXPECT_EQ(readFile("CH480000.LOG"), ch48Header);
    // Ties the header's real length to the constant that the size calculations in the failure
    // tests rest on.
    EXPECT_EQ(ch48Header.size(), ch48LineBytes);
    EXPECT_EQ(screenText().find("Error"), std::string::npos);
    const Report report = reportLogProblems();
    EXPECT_TRUE(report.whole);
    EXPECT_EQ(report.text, "");
}

// Feeds one full pass through stats::histogram, which logs the row by itself when the pass
// completes, and one scan directly, then compares the files with rows written out by hand.
TEST_F(LogsTest, RowsAreByteForByte) {
    chooseNamesAndOpen();
    // The channel and the gain set here become the first two fields of the pass row: "5" and the
    // text of the range at gain 0.
    card::SetChannel(5);
    card::SetGain(0);
    // One pass: code 0 once, code 1 twice, code 4095 for the rest; the pass end logs the row.
    stats::histogram(0, 50, 5);
    stats::histogram(1, 50, 5);
    stats::histogram(1, 50, 5);
    // Three samples are already in, so with HistNumSamples at 1001 this adds 998 of code 4095 and
    // the last one ends the pass.
    for (int i = 3; i < stats::HistNumSamples; ++i) stats::histogram(4095, 50, 5);
    // Eight values are given and the language sets the other 40 to zero, which is why the expected
    // row below ends in 40 zero fields.
    const std::uint16_t scan[48] = {2048, 0, 291, 4095, 1, 10, 100, 1000};
    logs::LogCh48Scan(scan);
    logs::CloseLogs();

    const std::string hist = readFile(histFilename);
    ASSERT_GT(hist.size(), histHeaderBytes);
    // The literal is in two parts because a hex escape takes in every hex digit that follows: in
    // one piece the 5 of "5V" would become part of the escape.
    EXPECT_EQ(hist.substr(histHeaderBytes, 6),
              "5\t\xF1"
              "5V\t");
    const std::vector<std::string> lines = logLines(histFilename);
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> fields = split(lines[1], "\t");
    ASSERT_EQ(fields.size(), 2u + 4096u);
    int sum = 0;
    for (std::size_t c = 0; c < 4096; ++c) {
        const char* expected = c == 0 ? "1" : c == 1 ? "2" : c == 4095 ? "998" : "0";
        ASSERT_EQ(fields[2 + c], expected) << "code " << c;
        sum += std::stoi(fields[2 + c]);
    }
    // The counts of a row add up to the samples of a pass: 1 + 2 + 998 = 1001.
    EXPECT_EQ(sum, stats::HistNumSamples);

    std::string zeros;
    for (int i = 8; i < 48; ++i) zeros += "\t0";
    EXPECT_EQ(readFile(ch48Filename), ch48Header + "2048\t0\t291\t4095\t1\t10\t100\t1000" + zeros + "\r\n");
}

// Every code has four digits, so each row is exactly ch48LineBytes long and the row that crosses a
// size limit can be calculated.
const std::vector<std::uint16_t> fourDigitCodes(48, 4095);
// A row of the empty pass counts on channel 5 at the first range: "5", tab, the range text,
// 4096 times a tab and 0, the line end.
constexpr std::size_t emptyPassRowBytes = 1 + 1 + 3 + 4096 * 2 + 2;

// A size limit and what it leaves of each log. The limit holds for each file separately, so the
// two logs reach it at different rows, and one may stop while the other goes on.
struct FailedWriteCase {
    const char* name;
    rlim_t limit;
    int scans;
    std::size_t histBytes;
    std::size_t ch48Bytes;
    bool histStops;
    bool ch48Stops;
    std::string report;
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.name; }

// In the second row the limit is 19385 + 8199 + 100 = 27684 bytes. The header and one pass row
// take 27584, so the next pass row crosses it. In the other log 114 lines take 27474 bytes and a
// 115th would end at 27715, so the header and 113 scan rows stay.
std::vector<FailedWriteCase> failedWriteCases() {
    return {
        {"the histogram header does not fit", 10000, 3, 0, 4 * ch48LineBytes, true, false,
         "quelnix: HIST0000.LOG: stopped before its header line: File too large\n"},
        {"the second pass row and the 114th scan line do not fit", histHeaderBytes + emptyPassRowBytes + 100, 120,
         histHeaderBytes + emptyPassRowBytes, 114 * ch48LineBytes, true, true,
         "quelnix: HIST0000.LOG: stopped after 1 row: File too large\n"
         "quelnix: CH480000.LOG: stopped after 113 rows: File too large\n"},
        {"everything fits", 1 << 20, 120, histHeaderBytes + 3 * emptyPassRowBytes, 121 * ch48LineBytes, false, false,
         ""},
    };
}

class LogsTestFailedWrite : public LogsTest, public testing::WithParamInterface<FailedWriteCase> {};

// Writes past the limit and goes on calling the writers after a log has stopped. The later calls
// must neither add bytes nor repeat the message on the screen.
TEST_P(LogsTestFailedWrite, AFailedWriteCutsTheLogBackToItsLastLineAndStopsItWithOneMessage) {
    const FailedWriteCase& c = GetParam();
    card::SetChannel(5);
    card::SetGain(0);
    {
        // Set before the logs are opened, because in the first row the header line itself must
        // already fail.
        FileSizeLimit limit(c.limit);
        chooseNamesAndOpen();
        // No sample was taken, so the counts are still all zero and each row has the length
        // emptyPassRowBytes gives.
        for (int pass = 0; pass < 3; ++pass) logs::LogHistogramPass(stats::fullCounts);
        for (int scan = 0; scan < c.scans; ++scan) logs::LogCh48Scan(fourDigitCodes.data());
    }
    EXPECT_EQ(logs::histLogOpen(), !c.histStops);
    EXPECT_EQ(logs::ch48LogOpen(), !c.ch48Stops);
    logs::CloseLogs();
    // An exact size shows that the part of the failed line already written was cut off again: 0
    // bytes when the header did not fit, a whole number of lines otherwise.
    EXPECT_EQ(readFile(histFilename).size(), c.histBytes);
    EXPECT_EQ(readFile(ch48Filename).size(), c.ch48Bytes);
    logLines(histFilename);
    logLines(ch48Filename);
    const std::string screen = screenText();
    EXPECT_EQ(occurrences(screen, "Error writing histogram log file!"), c.histStops ? 1 : 0);
    EXPECT_EQ(occurrences(screen, "Error writing 48-channel log file!"), c.ch48Stops ? 1 : 0);
    const Report report = reportLogProblems();
    // Whole exactly when there is nothing to report; no name was passed over in these rows.
    EXPECT_EQ(report.whole, c.report.empty());
    EXPECT_EQ(report.text, c.report);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsTestFailedWrite, testing::ValuesIn(failedWriteCases()),
                         testing_support::CaseNamed());

// Guards what TearDown relies on: the reset closes logs that are still open and clears their
// outcome, so no report from one test shows up in the next.
TEST_F(LogsTest, RestoringStartValuesClosesAnOpenLogAndForgetsItsOutcome) {
    chooseNamesAndOpen();
    logs::restoreStartValuesForTests();
    EXPECT_FALSE(logs::histLogOpen());
    EXPECT_FALSE(logs::ch48LogOpen());
    EXPECT_EQ(readFile("CH480000.LOG"), ch48Header);
    const Report report = reportLogProblems();
    EXPECT_TRUE(report.whole);
    EXPECT_EQ(report.text, "");
}

// The scan line of 48 codes 7.
std::string sevensRow() {
    testing_support::Scan sevens;
    sevens.fill(7);
    return testing_support::scanRow(sevens);
}

// The syncs the log stream makes, counted through its seam by what was synced and by whom:
// "data HIST0000.LOG by the writer", "directory quelnix-test-ab12cd by the syncing thread". A sync
// from another thread that could take the end signals counts as "by a thread open to signals".
// The chosen kind of sync fails with EIO instead of being counted.
class CountedSyncs {
public:
    // Which syncs fail: those of file data off the writer's thread, those of a directory, or
    // whichever the writer's own thread makes.
    enum class Failing { none, rowsOnTheSyncingThread, directory, atClose };

    // Must be made on the thread that writes the logs, and before they are opened, since that
    // thread's id is how the two sides are told apart. The seam is installed last, when the fields
    // its functions read are set.
    explicit CountedSyncs(Failing failingCall = Failing::none) {
        writer = gettid();
        failing = failingCall;
        {
            const std::lock_guard<std::mutex> held(lock);
            counts.clear();
        }
        logs::stream::useSyncCalls({syncData, syncDirectory});
    }
    // Gives the stream its system calls back, so that the replacement does not outlast the test
    // that asked for it.
    ~CountedSyncs() { logs::stream::useSystemSyncCalls(); }
    // A copy's destructor would also switch the seam back while the first object is still in use.
    CountedSyncs(const CountedSyncs&) = delete;
    CountedSyncs& operator=(const CountedSyncs&) = delete;

    // Returns a copy made under the lock, as the syncing thread may be adding to the map at the
    // same moment.
    std::map<std::string, int> taken() const {
        const std::lock_guard<std::mutex> held(lock);
        return counts;
    }

    // Two more rounds of the syncing thread: the second began after everything written so far.
    static void waitForTwoRounds() {
        // One round is not enough, because the round now under way may have passed a log before
        // its last line was written. At a count of 7 the wait is for 9: round 8 may be that one,
        // and round 9 starts after it.
        const unsigned long target = logs::stream::syncRounds() + 2;
        // Twenty intervals, 10 s at the half-second pace, so that a thread that has stopped makes
        // the test fail and not hang.
        const auto deadline = std::chrono::steady_clock::now() + 20 * logs::stream::syncInterval;
        while (logs::stream::syncRounds() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // An ASSERT in a helper returns from the helper alone; the caller goes on to its own
        // checks with the failure recorded.
        ASSERT_GE(logs::stream::syncRounds(), target) << "the syncing thread does not go round";
    }

private:
    static int syncData(int descriptor) { return note("data", descriptor); }
    static int syncDirectory(int descriptor) { return note("directory", descriptor); }

    // Stands in for the sync call: it fails with -1 and errno as a system call does, or counts the
    // call and returns 0. Nothing is really synced. It runs on whichever thread the stream syncs
    // from.
    static int note(const char* what, int descriptor) {
        const bool byWriter = gettid() == writer;
        const bool isDirectory = std::string(what) == "directory";
        // A failed call returns before the count. The test for `atClose` looks at the thread and
        // not at the moment, which works because the writer's thread syncs when the logs are
        // closed and leaves the rest to the syncing thread.
        if ((failing == Failing::rowsOnTheSyncingThread && !isDirectory && !byWriter) ||
            (failing == Failing::directory && isDirectory) || (failing == Failing::atClose && byWriter)) {
            // EIO is the cause the reports must show in words, as "Input/output error".
            errno = EIO;
            return -1;
        }
        sigset_t blocked;
        // With no new set given this changes nothing and just reads the calling thread's mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        const char* const by =
            byWriter ? "the writer"
            : sigismember(&blocked, SIGINT) && sigismember(&blocked, SIGTERM) && sigismember(&blocked, SIGWINCH)
                ? "the syncing thread"
                : "a thread open to signals";
        // The link under /proc/self/fd leads from the descriptor back to the path it was opened
        // with, so the count can carry the name of the file or folder.
        const std::filesystem::path synced =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor));
        const std::lock_guard<std::mutex> held(lock);
        ++counts[std::string(what) + " " + synced.filename().string() + " by " + by];
        return 0;
    }

    // The seam takes plain functions, which have no object to refer to, so the state is static.
    // The lock covers `counts`, which both threads use.
    static inline std::mutex lock;
    static inline std::map<std::string, int> counts;
    static inline pid_t writer = 0;
    static inline Failing failing = Failing::none;
};

// Builds up one map of expected counts in three stages: after the header lines, after a single
// scan row and after closing. Comparing the whole map also catches a sync that should not have
// happened.
TEST_F(LogsTest, EachLogThatTookLinesIsSyncedOffTheWritersThreadItsDirectoryOnceAndEveryLogAtClose) {
    const CountedSyncs syncs;
    // The last part of the folder's path, which is the form in which note() names a directory.
    const std::string here = std::filesystem::path(directory.path()).filename().string();
    chooseNamesAndOpen();
    CountedSyncs::waitForTwoRounds();
    // The directory counts 2 because each of the two logs has it synced once for its own new
    // entry; two rounds without new lines add nothing to that.
    std::map<std::string, int> expected = {
        {"directory " + here + " by the syncing thread", 2},
        {"data HIST0000.LOG by the syncing thread", 1},
        {"data CH480000.LOG by the syncing thread", 1},
    };
    EXPECT_EQ(syncs.taken(), expected) << "after the header lines";

    logs::LogCh48Scan(std::vector<std::uint16_t>(48, 7).data());
    CountedSyncs::waitForTwoRounds();
    expected["data CH480000.LOG by the syncing thread"] = 2;
    EXPECT_EQ(syncs.taken(), expected) << "after one scan row: only the log that took it";

    // Closing syncs both logs on the writer's thread, also the histogram log, which took no line
    // since its header was synced.
    logs::CloseLogs();
    expected["data HIST0000.LOG by the writer"] = 1;
    expected["data CH480000.LOG by the writer"] = 1;
    EXPECT_EQ(syncs.taken(), expected) << "after closing";
    EXPECT_EQ(readFile("CH480000.LOG"), ch48Header + sevensRow());
    EXPECT_TRUE(reportLogProblems().whole);
}

// The syncing thread's pace, read from its rounds as they come: docs/logs.md promises a row on the disk
// at most 0.5 s after it is complete. Never sooner than that after the last round (a shorter interval
// would sync a busy log many times a second), and on average within a few intervals even on a loaded
// machine (a longer one leaves more rows to a power cut).
TEST_F(LogsTest, TheSyncingThreadGoesRoundEveryHalfSecond) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds promised{500};
    // Checks the constant itself; the rounds measured below then show that the thread keeps to it.
    EXPECT_EQ(logs::stream::syncInterval, promised);
    chooseNamesAndOpen();
    std::vector<Clock::time_point> roundsSeen;
    unsigned long lastRound = logs::stream::syncRounds();
    // 15 s for five rounds that should take about 2.5 s, which leaves room for a loaded machine.
    const auto deadline = Clock::now() + 30 * promised;
    while (roundsSeen.size() < 5 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const unsigned long round = logs::stream::syncRounds();
        // The counter is polled every 2 ms, and most polls find the same round as before.
        if (round == lastRound) continue;
        EXPECT_EQ(round, lastRound + 1) << "two rounds within 2 ms";
        lastRound = round;
        roundsSeen.push_back(Clock::now());
    }
    ASSERT_EQ(roundsSeen.size(), 5u) << "the syncing thread does not go round";
    // Both ends of a gap are seen a little late by the polling, so a gap may look slightly shorter
    // than it was; the 5 ms allow for that.
    for (std::size_t index = 1; index < roundsSeen.size(); ++index)
        EXPECT_GE(roundsSeen[index] - roundsSeen[index - 1], promised - std::chrono::milliseconds(5))
            << "round " << index;
    // Five sightings enclose four gaps, so this is their mean, which may reach 1.5 s.
    EXPECT_LE((roundsSeen.back() - roundsSeen.front()) / 4, 3 * promised);
    logs::CloseLogs();
}

// A sync that fails is a failed write: the log stops, whole lines kept, and the run says why.
struct FailedSyncCase {
    const char* name;
    CountedSyncs::Failing failing;
    // Whether the scan row sent after two rounds still reaches the file. It does if the failure
    // comes at closing; otherwise the log has stopped by then.
    bool scanRowWritten;
    std::string report;
};

void PrintTo(const FailedSyncCase& c, std::ostream* out) { *out << c.name; }

// The reports count rows without the header line, hence "0 rows" for a log that holds its header
// alone. In the last row the scan was written before the failing sync, so that log reports 1 row.
std::vector<FailedSyncCase> failedSyncCases() {
    using Failing = CountedSyncs::Failing;
    return {
        {"the syncing thread's sync of the header lines", Failing::rowsOnTheSyncingThread, false,
         "quelnix: HIST0000.LOG: stopped after 0 rows: Input/output error\n"
         "quelnix: CH480000.LOG: stopped after 0 rows: Input/output error\n"},
        {"the sync of the directory", Failing::directory, false,
         "quelnix: HIST0000.LOG: stopped after 0 rows: Input/output error\n"
         "quelnix: CH480000.LOG: stopped after 0 rows: Input/output error\n"},
        {"the last sync at close", Failing::atClose, true,
         "quelnix: HIST0000.LOG: stopped after 0 rows: Input/output error\n"
         "quelnix: CH480000.LOG: stopped after 1 row: Input/output error\n"},
    };
}

class LogsTestFailedSync : public LogsTest, public testing::WithParamInterface<FailedSyncCase> {};

// The two rounds let a failure on the syncing thread happen before the scan row is offered. The
// row then finds its log stopped and is not written, while the header stays: a failed sync removes
// no complete line.
TEST_P(LogsTestFailedSync, AFailedSyncStopsTheLogAsAFailedWriteDoes) {
    const FailedSyncCase& c = GetParam();
    const CountedSyncs syncs(c.failing);
    chooseNamesAndOpen();
    CountedSyncs::waitForTwoRounds();
    logs::LogCh48Scan(std::vector<std::uint16_t>(48, 7).data());
    EXPECT_EQ(logs::ch48LogOpen(), c.scanRowWritten);
    logs::CloseLogs();
    EXPECT_EQ(readFile("CH480000.LOG"), ch48Header + (c.scanRowWritten ? sevensRow() : ""));
    EXPECT_EQ(readFile("HIST0000.LOG").size(), histHeaderBytes);
    // The message appears on the screen when the failure is met during the run; a failure at
    // closing is told in the report alone.
    EXPECT_EQ(occurrences(screenText(), "Error writing 48-channel log file!"), c.scanRowWritten ? 0 : 1);
    const Report report = reportLogProblems();
    EXPECT_FALSE(report.whole);
    EXPECT_EQ(report.text, c.report);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsTestFailedSync, testing::ValuesIn(failedSyncCases()), testing_support::CaseNamed());

// The stream beneath both logs takes lines longer than its buffer, and cuts back such a line too.
TEST(LogStreamTest, ALineLongerThanTheBufferIsWrittenWholeOrNotAtAll) {
    testing_support::TemporaryDirectory directory;
    static logs::stream::LogStream log;
    ASSERT_TRUE(logs::stream::create(log, "long.txt"));
    // 7000 characters more than the buffer holds, so the line has to be written out in parts
    // before its end is known.
    const std::string longText(logs::stream::bufferSize + 7000, 'x');
    logs::stream::putText(log, longText.c_str());
    EXPECT_TRUE(logs::stream::endLine(log));
    {
        // The first line takes the text and its two-byte line end. A second would end 4 bytes past
        // this limit, so nearly all of it can be in the file when the failure comes and has to be
        // cut back.
        FileSizeLimit limit(2 * longText.size());
        logs::stream::putText(log, longText.c_str());
        EXPECT_FALSE(logs::stream::endLine(log));
    }
    // A negative descriptor marks the stream as closed: the failure stops the log at once and
    // keeps the cause and the number of complete lines for the report.
    EXPECT_LT(log.descriptor, 0);
    EXPECT_EQ(log.failure, EFBIG);
    EXPECT_EQ(log.completeLines, 1u);
    EXPECT_EQ(readFile("long.txt"), longText + "\r\n");
    logs::stream::reset(log);
}

// Whole runs on the simulated card, or on the recording bus where every code is 4095.
class LogsRunTest : public testing_support::HeadlessTest {
protected:
    testing_support::TemporaryDirectory directory;
    std::string lastScanScreen;  // the screen at the last wait of the scan phase

    // The headless fixture asks for its bus through this override; the write failure test passes
    // the recording bus itself.
    const ports::PortBus& bus() override { return ports::simulatedCard; }

    void SetUp() override {
        HeadlessTest::SetUp();
        messages::setProgramName("quelnix");
    }

    // Enter at the prompt, Enter to leave the monitor after `monitorMs`, Esc `scanMs` later.
    void script(std::int64_t monitorMs, std::int64_t scanMs) {
        frontend.type("\r");
        frontend.typeAt(monitorMs * ms, "\r");
        // The times are points on the virtual clock, not gaps, so Esc comes at the sum:
        // script(7000, 2000) leaves the monitor at 7 s and ends the scan at 9 s.
        frontend.typeAt((monitorMs + scanMs) * ms, "\x1b");
        // `monitorMs` is captured by value because the callback is called long after this function
        // has returned. Each later wait overwrites the saved screen, so the last one stays.
        frontend.onWait = [this, monitorMs](std::int64_t now) {
            if (now > (monitorMs + 200) * ms) lastScanScreen = screenText();
        };
    }
};

// A row that is not there gives no fields, so the caller's check of the field count fails instead
// of the test reading past the end.
std::vector<std::string> fieldsOfRow(const std::vector<std::string>& lines, std::size_t row) {
    return row < lines.size() ? split(lines[row], "\t") : std::vector<std::string>{};
}

struct CompletedRunCase {
    const char* name;
    std::int64_t monitorMs;
    // Passes completed before Enter leaves the monitor; a pass cut short is not logged.
    std::size_t passes;
};

void PrintTo(const CompletedRunCase& c, std::ostream* out) { *out << c.name; }

std::vector<CompletedRunCase> completedRunCases() {
    return {
        {"the monitor ends before the first pass completes", 1000, 0},
        {"two passes complete", 7000, 2},
    };
}

class LogsRunTestCompletedRun : public LogsRunTest, public testing::WithParamInterface<CompletedRunCase> {};

TEST_P(LogsRunTestCompletedRun, ARunLogsEveryCompletedPassAndScanAndEndsWithStatusZero) {
    const CompletedRunCase& c = GetParam();
    script(c.monitorMs, 2000);
    EXPECT_EQ(process::runProgram(bus(), frontend), 0);
    // No keys left over shows that the run went through prompt, monitor and scan and did not end
    // early.
    EXPECT_EQ(frontend.scriptedKeysLeft(), 0u);

    const std::vector<std::string> hist = logLines("HIST0000.LOG");
    // The header line and one row for each completed pass.
    ASSERT_EQ(hist.size(), 1 + c.passes);
    for (std::size_t row = 1; row < hist.size(); ++row) {
        const std::vector<std::string> fields = fieldsOfRow(hist, row);
        ASSERT_EQ(fields.size(), 2u + 4096u);
        EXPECT_EQ(fields[0], "0");
        EXPECT_EQ(fields[1],
                  "\xF1"
                  "5V");
        int sum = 0;
        for (std::size_t f = 2; f < fields.size(); ++f) sum += std::stoi(fields[f]);
        // Each pass row is complete on its own: its counts add up to one pass, which they would
        // not if they ran on from the pass before.
        EXPECT_EQ(sum, stats::HistNumSamples);
    }

    // About ten scans of 192 ms; the last row holds the codes the last scan showed in hexadecimal.
    const std::vector<std::string> ch48 = logLines("CH480000.LOG");
    ASSERT_GE(ch48.size(), 10u);
    EXPECT_EQ(ch48[0] + "\r\n", ch48Header);
    const std::vector<std::string> last = fieldsOfRow(ch48, ch48.size() - 1);
    ASSERT_EQ(last.size(), 48u);
    const std::vector<std::string> screenRows = split(lastScanScreen, "\n");
    for (std::size_t channel = 0; channel < 47; ++channel) {  // channel 47's line comes after the last wait
        char shown[16];
        // The log holds decimal codes and the screen four hexadecimal digits, so the logged value
        // is put into the screen's form: 2048 on channel 5 becomes "ch 05 0800", ten characters.
        std::snprintf(shown, sizeof shown, "ch %02zu %04X", channel, static_cast<unsigned>(std::stoul(last[channel])));
        EXPECT_EQ(screenRows[channel].substr(0, 10), shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsRunTestCompletedRun, testing::ValuesIn(completedRunCases()),
                         testing_support::CaseNamed());

// The hardware bus tells after the run of rights it lost during it; the process says so and ends
// with status 1 after an otherwise clean run. A bus with nothing to tell leaves the status 0.
struct BusProblemCase {
    const char* name;
    // A plain function pointer, as the bus holds it; the lambdas in the table convert to one
    // because they capture nothing.
    std::string (*problemAfterRun)();
    int status;
    std::string err;
};

void PrintTo(const BusProblemCase& c, std::ostream* out) { *out << c.name; }

std::vector<BusProblemCase> busProblemCases() {
    return {
        {"a problem", [] { return std::string("quelnix: the ports were taken away during the run"); }, 1,
         "quelnix: the ports were taken away during the run\n"},
        {"nothing to tell", [] { return std::string(); }, 0, ""},
    };
}

class LogsRunTestBusProblem : public LogsRunTest, public testing::WithParamInterface<BusProblemCase> {};

TEST_P(LogsRunTestBusProblem, ABusProblemAfterTheRunGivesItsLineAndStatusOne) {
    const BusProblemCase& c = GetParam();
    script(1000, 2000);
    // A copy, so that the replaced function does not stay in the shared bus that other tests use.
    ports::PortBus telling = bus();
    telling.problemAfterRun = c.problemAfterRun;
    testing::internal::CaptureStderr();
    const int status = process::runProgram(telling, frontend);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(logLines("HIST0000.LOG").size(), 1u) << "the logs as a clean run leaves them";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsRunTestBusProblem, testing::ValuesIn(busProblemCases()),
                         testing_support::CaseNamed());

struct EndSignalCase {
    const char* name;
    int signalNumber;
    // On the same clock as the script, counted from the start of the run: the scan begins at 7000,
    // so 7000 + 1000 falls one second into it.
    std::int64_t atMs;
    std::size_t passes;
    bool scansLogged;
};

void PrintTo(const EndSignalCase& c, std::ostream* out) { *out << c.name; }

std::vector<EndSignalCase> endSignalCases() {
    return {
        {"SIGINT in the monitor after one pass", SIGINT, 4000, 1, false},
        {"SIGTERM in the scan", SIGTERM, 7000 + 1000, 2, true},
    };
}

class LogsRunTestEndSignal : public LogsRunTest, public testing::WithParamInterface<EndSignalCase> {};

// The script's own Esc would come at 12 s, so in both rows the signal ends the run first. The
// monitor's Enter at 7 s is what brings the second row into the scan.
TEST_P(LogsRunTestEndSignal, AnEndSignalClosesTheLogsWithWholeRows) {
    const EndSignalCase& c = GetParam();
    script(7000, 5000);
    // Replaces the callback that script() installed; this test does not look at the saved screen.
    // The signal is noted directly and not raised, at a wait on the virtual clock, so its moment
    // is the same in every run.
    frontend.onWait = [&c](std::int64_t now) {
        if (now >= c.atMs * ms) console::noteEndSignal(c.signalNumber);
    };
    // The shell's convention for a process ended by a signal: 130 for SIGINT (2) and 143 for
    // SIGTERM (15).
    EXPECT_EQ(process::runProgram(bus(), frontend), 128 + c.signalNumber);
    EXPECT_FALSE(logs::histLogOpen());
    EXPECT_FALSE(logs::ch48LogOpen());
    EXPECT_EQ(logLines("HIST0000.LOG").size(), 1 + c.passes);
    const std::vector<std::string> ch48 = logLines("CH480000.LOG");
    // A signal in the monitor comes before any scan, so the 48-channel log is still its header
    // alone; one in the scan must leave at least one row.
    if (c.scansLogged)
        EXPECT_GE(ch48.size(), 2u);
    else
        EXPECT_EQ(ch48.size(), 1u);
    for (std::size_t row = 1; row < ch48.size(); ++row) EXPECT_EQ(fieldsOfRow(ch48, row).size(), 48u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsRunTestEndSignal, testing::ValuesIn(endSignalCases()),
                         testing_support::CaseNamed());

// Where a log cannot be had, the run goes on without it: the start screen says so in the system's
// own words, nothing that was there is touched, and stderr names the cause, signed with the name
// the program was started as (here the simulated card's) and with the folder's name escaped.
struct UncreatedLogCase {
    const char* name;
    bool readOnlyDirectory;
    // Fills every number of one prefix, so that the search fails for this log while the other one
    // finds its first name free.
    const char* takenPrefix;            // every name of this prefix is taken, if not null
    std::vector<std::string> lines;     // the start screen's rows 3 and 4
    std::vector<std::string> logsMade;  // the logs the run creates
    std::string report;                 // "@" stands for the folder
};

void PrintTo(const UncreatedLogCase& c, std::ostream* out) { *out << c.name; }

std::vector<UncreatedLogCase> uncreatedLogCases() {
    return {
        {"a read-only folder",
         true,
         nullptr,
         {"Error opening histogram log file!", "Error opening 48-channel log file!"},
         {},
         "quelnix-sim: HIST0000.LOG: not created: Permission denied\n"
         "quelnix-sim: CH480000.LOG: not created: Permission denied\n"},
        {"every histogram log name taken",
         false,
         "HIST",
         {"Could not create unique HIST filename!", ""},
         {"CH480000.LOG"},
         "quelnix-sim: HIST0000.LOG to HIST9999.LOG are all taken in @ (move old logs to another folder)\n"},
        {"every 48-channel log name taken",
         false,
         "CH48",
         {"Could not create unique CH48 filename!", ""},
         {"HIST0000.LOG"},
         "quelnix-sim: CH480000.LOG to CH489999.LOG are all taken in @ (move old logs to another folder)\n"},
    };
}

class LogsRunTestUncreatedLog : public LogsRunTest, public testing::WithParamInterface<UncreatedLogCase> {};

TEST_P(LogsRunTestUncreatedLog, WhereALogCannotBeCreatedTheRunGoesOnWithoutIt) {
    messages::setProgramName("quelnix-sim");
    const UncreatedLogCase& c = GetParam();
    // A folder whose name would clear the screen if it reached the terminal as it is.
    const std::string hostileFolder = "logs\x1B[2J\xFF";
    std::filesystem::create_directory(hostileFolder);
    std::filesystem::current_path(hostileFolder);
    std::vector<std::string> before;  // what the folder held, each name with its bytes
    if (c.takenPrefix != nullptr) {
        // Up to and including the last number, 10000 files in all. The last one gets some text, so
        // that a run which wrote over it would be found out.
        for (int i = 0; i <= logs::lastSequenceNumber; ++i) {
            char name[logs::filenameSize];
            std::snprintf(name, sizeof name, "%s%04d.LOG", c.takenPrefix, i);
            std::ofstream{name} << (i == logs::lastSequenceNumber ? "from an earlier run\r\n" : "");
        }
        before.push_back(readFile(std::string(c.takenPrefix) + "9999.LOG"));
    }
    // Made only for the read-only folder, and held in an optional declared out here so that it
    // lasts through the run and not just to the end of the block below.
    std::optional<WithoutAccessOverride> permissionBitsApply;
    if (c.readOnlyDirectory) {
        ASSERT_EQ(chmod(".", 0555), 0);
        if (!permissionBitsApply.emplace()) {
            std::printf("row \"%s\" left out: cannot give up the capabilities that override permission bits\n", c.name);
            return;
        }
    }
    script(4000, 1000);
    std::string startScreen;
    // The script's callback is kept and called from the new one, as this test needs both the start
    // screen and the last scan screen.
    auto scanScreen = frontend.onWait;
    frontend.onWait = [&](std::int64_t now) {
        // The first wait after the announcement is the card's, after OpenLogs.
        if (startScreen.empty() && console::rowText(1).starts_with("Quelnix is at")) startScreen = screenText();
        scanScreen(now);
    };
    // Calls the run itself and not process::runProgram, so the report is still there to be read by
    // the test afterwards.
    run::main();

    EXPECT_EQ(frontend.scriptedKeysLeft(), 0u);
    const std::vector<std::string> rows = split(startScreen, "\n");
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 31), "Quelnix is at base address 200.");
    // Compared over the full width, so nothing may follow the message; an empty expected line
    // stands for a blank row.
    EXPECT_EQ(rows[2], wholeRow(c.lines[0]));
    EXPECT_EQ(rows[3], wholeRow(c.lines[1]));
    EXPECT_TRUE(lastScanScreen.starts_with("ch 00 ")) << "the scan ran";
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        const bool made = std::find(c.logsMade.begin(), c.logsMade.end(), name) != c.logsMade.end();
        // Whatever is in the folder was either there before or is a log the run was meant to
        // create.
        EXPECT_TRUE(made || (c.takenPrefix != nullptr && name.starts_with(c.takenPrefix))) << name;
        ++entries;
    }
    // 10001 entries when one prefix was full, none in the read-only folder.
    EXPECT_EQ(entries, c.logsMade.size() + (c.takenPrefix != nullptr ? logs::lastSequenceNumber + 1 : 0));
    for (const std::string& made : c.logsMade) logLines(made);
    if (c.takenPrefix != nullptr) {
        EXPECT_EQ(readFile(std::string(c.takenPrefix) + "9999.LOG"), before[0]);
    }
    const Report report = reportLogProblems();
    EXPECT_FALSE(report.whole);
    std::string expected = c.report;
    // Puts in the folder's path with its escape byte and its FF byte written out as the visible
    // text \x1B and \xFF, the form in which the report has to show them.
    if (const std::size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, directory.path() + "/logs\\x1B[2J\\xFF");
    EXPECT_EQ(report.text, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsRunTestUncreatedLog, testing::ValuesIn(uncreatedLogCases()),
                         testing_support::CaseNamed());

// In a child process, so that the file size limit and the exit status are the run's own. Nothing
// ignores SIGXFSZ beforehand, as in a shell after `ulimit -f`: the run itself must.
// On the recording bus every code is 4095: a pass row is "0", tab, the range text, 4095 times
// a tab and 0, a tab and 1001, the line end; every scan line is as long as the header.
constexpr std::size_t passRowBytes = 1 + 1 + 3 + 4095 * 2 + 5 + 2;

struct MidRunFailureCase {
    const char* name;
    rlim_t limit;
    // Counts the header line, so 2 means the header and one pass row, and 0 means that not even
    // the header fitted.
    std::size_t histLines;
    std::size_t ch48Lines;
    std::string report;
};

void PrintTo(const MidRunFailureCase& c, std::ostream* out) { *out << c.name; }

// In the first row 10000 bytes hold 41 lines of 241 (9881 bytes), the header and 40 scans. In the
// second the limit is 19385 + 8202 + 100 = 27687: the histogram log stops at 27587 bytes and the
// other at 114 lines, 27474 bytes.
std::vector<MidRunFailureCase> midRunFailureCases() {
    return {
        {"the limit falls inside the histogram header", 10000, 0, 41,
         "quelnix: HIST0000.LOG: stopped before its header line: File too large\n"
         "quelnix: CH480000.LOG: stopped after 40 rows: File too large\n"},
        {"the limit falls inside the second pass row", histHeaderBytes + passRowBytes + 100, 2, 114,
         "quelnix: HIST0000.LOG: stopped after 1 row: File too large\n"
         "quelnix: CH480000.LOG: stopped after 113 rows: File too large\n"},
    };
}

class LogsRunTestWriteFailure : public LogsRunTest, public testing::WithParamInterface<MidRunFailureCase> {};

TEST_P(LogsRunTestWriteFailure, AWriteFailureInMidRunKeepsWholeLinesAndEndsWithStatusOne) {
    const MidRunFailureCase& c = GetParam();
    const pid_t child = fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        // The report goes to the child's stderr, which is sent to a file where the parent can read
        // it after the child has ended.
        const int errors = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errors, STDERR_FILENO);
        FileSizeLimit fileSizeLimit(c.limit, FileSizeLimit::Signal::Default);
        // 30 s of scanning at 192 ms a scan is about 156 scans, more than the 113 that fit, so the
        // 48-channel log reaches its limit in both rows.
        script(7000, 30000);
        const int status = process::runProgram(ports::recorder, frontend);
        // The child's memory is its own, so the saved screen is passed to the parent through a
        // file.
        std::ofstream{"screen.txt"} << lastScanScreen;
        // _exit leaves at once, without destructors or exit handlers. Otherwise the child would go
        // on as a second copy of the test program and remove the folder that the parent still has
        // to read.
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Shows that the run survived the limit: with SIGXFSZ at its default action, a write past the
    // limit would have killed the child, and the status would name the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "the run ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile("stderr.txt"), c.report);
    const std::size_t histBytes = c.histLines == 0 ? 0 : histHeaderBytes + (c.histLines - 1) * passRowBytes;
    EXPECT_EQ(readFile("HIST0000.LOG").size(), histBytes);
    EXPECT_EQ(logLines("HIST0000.LOG").size(), c.histLines);
    EXPECT_EQ(readFile("CH480000.LOG").size(), c.ch48Lines * ch48LineBytes);
    EXPECT_EQ(logLines("CH480000.LOG").size(), c.ch48Lines);
    // The scans went on for some time after the log had stopped, and still the message was written
    // once.
    EXPECT_EQ(occurrences(readFile("screen.txt"), "Error writing 48-channel log file!"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogsRunTestWriteFailure, testing::ValuesIn(midRunFailureCases()),
                         testing_support::CaseNamed());

}  // namespace
