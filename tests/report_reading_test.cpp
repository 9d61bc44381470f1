// quelnix-report end to end: what it reads, what it rejects and how, and its command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "read/line_reader.hpp"
#include "read/read_logs.hpp"
#include "read/scan_sums.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

// A log with its header line and no rows is valid input: the report ends as not judged rather than
// rejected, with one "not judged" line for each log, in the order the logs were given.
TEST(ReportReading, HeaderOnlyLogsAreReportedEmpty) {
    TemporaryDirectory directory;
    writeFile("HIST0002.LOG", histHeader());
    writeFile("CH480002.LOG", scanHeader());
    // The header's length follows from its layout: 48 names of 4 characters, 47 tabs between them
    // and CR LF make 192 + 47 + 2 = 241 bytes. The second-look test further down uses the same
    // number as its first offset.
    ASSERT_EQ(readFile("CH480002.LOG").size(), 241u);
    const ReportRun run = runReport("HIST0002.LOG CH480002.LOG");
    ASSERT_EQ(run.status, statusNotJudged) << run.err;
    EXPECT_EQ(flagLines(run.out), (std::vector<std::string>{"not judged: HIST0002.LOG: no completed pass",
                                                            "not judged: CH480002.LOG: no completed scan"}));
    // The whole body is compared, not a part of it, so an extra line, a missing blank line between
    // the two logs or a "passes" turned to "pass" at a count of 0 fails here.
    EXPECT_EQ(reportBody(run.out),
              "HIST0002.LOG: histogram log, 0 passes of 1001 samples\n  no completed pass\n\n"
              "CH480002.LOG: 48-channel log, 0 scans\n  no completed scan\n");
}

// One log that must be rejected. The bytes go to bad.LOG unchanged; `where` and `reason` are
// checked separately, so `reason` may be just the part of the message that tells this fault from
// the others.
struct MalformedCase {
    const char* name;
    std::string bytes;
    std::string where;   // the message's file:line
    std::string reason;  // the heart of the message
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// parameter would be shown as a dump of the struct's raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

// Each bad log is made from a valid one by a single small edit, so that the fault under test is
// the first one the reader can meet. An edit that broke a second rule as well could bring up
// another message and fail the case for the wrong reason.
std::vector<MalformedCase> malformedCases() {
    // Pairs of code and count: code 2048 seen 1001 times, which is exactly one complete pass.
    // Codes that are not listed get the count 0.
    const std::vector<std::pair<unsigned, unsigned>> fullPass = {{2048, 1001}};
    const std::string goodPass = passRow(1, plusMinus + "5V", fullPass);
    const std::string goodScan = scanRow(noisyScans(1, 9)[0]);
    std::string histHeaderWrong = histHeader();
    // The first two fields are the channel and the range, so code 0 is field 3 and code 2 is field
    // 5, the number the message must give. The tabs on both sides keep the search from hitting 12
    // or 20.
    histHeaderWrong.replace(histHeaderWrong.find("\t2\t"), 3, "\t3\t");
    std::string histHeaderShort = histHeader();
    // Removes the tab and the four digits, 5 characters, and leaves CR LF in place: the header
    // goes from 4098 fields to 4097 but still ends as a complete line.
    histHeaderShort.erase(histHeaderShort.find("\t4095\r\n"), 5);
    std::string scanHeaderWrong = scanHeader();
    // CH00 is field 1, so the changed name, CH05, is field 6.
    scanHeaderWrong.replace(scanHeaderWrong.find("CH05"), 4, "CH5");
    std::string passShort = goodPass;
    // Drops the last field, the 0 counted for code 4095. The counts still add up to 1001, so the
    // number of fields is the one thing wrong with the row.
    passShort.erase(passShort.rfind("\t0"), 2);
    // Code 0 is counted once here so that "\t1\t" first matches that count: the channel, also 1,
    // has no tab before it. Read as a number, "01" would still bring the sum to 1001, so the
    // leading zero alone must cause the rejection.
    std::string leadingZeroPass = passRow(1, "0-5V", {{0, 1}, {2048, 1000}});
    leadingZeroPass.replace(leadingZeroPass.find("\t1\t"), 3, "\t01\t");
    Scan tooHigh = noisyScans(1, 3)[0];
    // One above the highest code, 4095. Index 12 counts from 0 and fields count from 1, hence
    // "field 13 (CH12)" in the message.
    tooHigh[12] = 4096;
    std::string scanLeadingZero = goodScan;
    // Replaces everything before the first tab, that is the code of CH00, whatever its number of
    // digits. The sign case below does the same.
    scanLeadingZero.replace(0, scanLeadingZero.find('\t'), "0123");
    std::string scanSigned = goodScan;
    scanSigned.replace(0, scanSigned.find('\t'), "+12");
    std::string scanEmptyField = goodScan;
    // The first tab stays, so the row still has 48 fields and the first of them is empty. Removing
    // the tab too would give the short row made below.
    scanEmptyField.erase(0, scanEmptyField.find('\t'));
    std::string scanTrailingTab = goodScan;
    // Goes in before CR LF, which makes an empty 49th field; the message must speak of the number
    // of fields, not of an empty one.
    scanTrailingTab.insert(scanTrailingTab.size() - 2, "\t");
    std::string scanShort = goodScan;
    // Takes the first code together with its tab, leaving 47 well-formed codes and a good line
    // end.
    scanShort.erase(0, scanShort.find('\t') + 1);
    std::string manyScans = scanHeader();
    for (const Scan& scan : noisyScans(6000, 4)) manyScans += scanRow(scan);
    // Rows far enough in for other threads to parse them: a fault in the middle of the log, and a
    // bad row before a bare LF, which is found while the row before it is still being parsed.
    std::vector<std::string> manyRows;
    for (const Scan& scan : noisyScans(6000, 4)) manyRows.push_back(scanRow(scan));
    const auto manyRowsWith = [&](std::vector<std::pair<std::size_t, std::string>> replaced) {
        for (const auto& [line, row] : replaced) manyRows[line - 2] = row;
        std::string bytes = scanHeader();
        for (const std::string& row : manyRows) bytes += row;
        // The lambda changes the shared manyRows, so the good rows go back before it returns;
        // otherwise the bad row of one case would also be in the next case's log. This needs
        // noisyScans to give the same scans again for the same arguments.
        for (const auto& [line, row] : replaced) manyRows[line - 2] = scanRow(noisyScans(6000, 4)[line - 2]);
        return bytes;
    };
    // The row is whole apart from its line end: CR LF is taken off and a lone LF put on.
    const std::string bareLf = goodScan.substr(0, goodScan.size() - 2) + "\n";

    return {
        {"empty file", "", "bad.LOG:1", "the file is empty"},
        {"unknown header", "Hello\tworld\r\n", "bad.LOG:1", "not a log of this bench"},
        {"wrong histogram header field", histHeaderWrong, "bad.LOG:1", "header field 5 is \"3\" where \"2\" belongs"},
        {"histogram header one field short", histHeaderShort, "bad.LOG:1",
         "the header line has 4097 fields; a histogram log header has 4098"},
        {"wrong 48-channel header field", scanHeaderWrong, "bad.LOG:1",
         "header field 6 is \"CH5\" where \"CH05\" belongs"},
        {"pass row one field short", histHeader() + goodPass + passShort, "bad.LOG:3",
         "the row has 4097 fields; a pass row has 4098"},
        {"scan row one field short", scanHeader() + goodScan + goodScan + scanShort, "bad.LOG:4",
         "the row has 47 fields; a scan row has 48"},
        {"scan row with a trailing tab", scanHeader() + scanTrailingTab, "bad.LOG:2", "the row has 49 fields"},
        {"code out of range", scanHeader() + scanRow(tooHigh), "bad.LOG:2",
         "field 13 (CH12): 4096 is out of range (0 to 4095)"},
        {"channel out of range", histHeader() + passRow(48, "0-5V", fullPass), "bad.LOG:2",
         "field 1 (channel): 48 is out of range (0 to 47)"},
        {"counts that do not make a pass", histHeader() + passRow(2, "0-5V", {{9, 1000}}), "bad.LOG:2",
         "the counts add up to 1000; a complete pass has 1001 samples"},
        {"count with a leading zero", histHeader() + leadingZeroPass, "bad.LOG:2",
         "field 3 (count of code 0): \"01\" has a leading zero"},
        {"code with a leading zero", scanHeader() + scanLeadingZero, "bad.LOG:2",
         "field 1 (CH00): \"0123\" has a leading zero"},
        {"code with a sign", scanHeader() + scanSigned, "bad.LOG:2",
         "field 1 (CH00): \"+12\" is not a plain decimal number"},
        {"empty field", scanHeader() + scanEmptyField, "bad.LOG:2", "field 1 (CH00): empty field"},
        {"empty line", scanHeader() + goodScan + "\r\n", "bad.LOG:3", "empty line"},
        {"plus-minus in UTF-8", histHeader() + passRow(1, plusMinusUtf8 + "5V", fullPass), "bad.LOG:2",
         "holds the plus-minus sign in UTF-8"},
        {"unknown range", histHeader() + passRow(1, plusMinus + "7V", fullPass), "bad.LOG:2",
         "field 2 (range): \"\\xF17V\" is no range text"},
        {"bare LF", scanHeader() + goodScan.substr(0, goodScan.size() - 2) + "\n", "bad.LOG:2",
         "the line ends in a bare LF"},
        {"header with a bare LF", scanHeader().substr(0, 239) + "\n", "bad.LOG:1", "the line ends in a bare LF"},
        {"text file of another kind", "<!DOCTYPE html>\n<html>\n", "bad.LOG:1", "not a log of this bench"},
        {"fault far into a large log", manyScans + scanShort, "bad.LOG:6002", "the row has 47 fields"},
        {"fault in the middle of a large log", manyRowsWith({{3001, scanSigned}}), "bad.LOG:3001",
         "field 1 (CH00): \"+12\" is not a plain decimal number"},
        {"bad row, then a bare LF", manyRowsWith({{4000, scanShort}, {4010, bareLf}}), "bad.LOG:4000",
         "the row has 47 fields"},
        {"bare LF after many good rows", manyRowsWith({{5003, bareLf}}), "bad.LOG:5003", "the line ends in a bare LF"},
    };
}

class ReportReadingMalformed : public testing::TestWithParam<MalformedCase> {};

// Runs the program on one bad log and takes the error line apart: its start must be the program's
// name and file:line, its text must hold the reason, and there must be no output.
TEST_P(ReportReadingMalformed, RejectedNamingFileLineAndFault) {
    TemporaryDirectory directory;
    const MalformedCase& test = GetParam();
    writeFile("bad.LOG", test.bytes);
    const ReportRun run = runReport("bad.LOG");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "no report from a rejected log";
    // rfind with position 0 can match at the start alone, so this is a test for a prefix; a match
    // further on would give npos.
    EXPECT_EQ(run.err.rfind("quelnix-report: " + test.where + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(test.reason), std::string::npos) << run.err;
    // Counting line feeds shows that one fault gives one message, also where several threads parse
    // the log or more than one row is bad.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportReadingMalformed, testing::ValuesIn(malformedCases()),
                         testing_support::CaseNamed());

// A power cut can leave a cut line, NUL bytes, or both after the last complete line: the complete
// lines are reported and the cut is named. Anything else stays a fault, and so does a cut header.
struct CutCase {
    const char* name;
    std::string bytes;
    // Doubles as the switch between the two outcomes: the test takes an empty heading to mean that
    // the log must be rejected.
    std::string heading;  // the text report's first line when the log is taken; empty when rejected
    // For a rejected log this text starts with "cut.LOG:" and the line number, and the test puts
    // just the program's name before it. For a log that is taken it holds the note alone, and the
    // test adds the file name.
    std::string message;  // the cut's note after the file name, or the fault after file:line
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// Pairs tails that could be the start of a row with tails that could not. A tail is judged field
// by field under the same limits as a whole row, except that its last field may be unfinished.
std::vector<CutCase> cutCases() {
    const std::string goodPass = passRow(1, plusMinus + "5V", {{2047, 500}, {2048, 501}});
    const std::vector<Scan> scans = noisyScans(3, 5);
    const std::string scanRows = scanRow(scans[0]) + scanRow(scans[1]) + scanRow(scans[2]);
    // Even a row of one-digit codes is 48 + 47 + 2 = 97 bytes long, so 77 bytes stop short of the
    // line end whatever the codes are.
    const std::string cutScan = scanRow(scans[0]).substr(0, 77);
    // Round brackets matter here: they ask for 4096 NUL characters, while braces would make a
    // string of two characters from a list.
    const std::string nulBlock(4096, '\0');
    const std::string scanLog = scanHeader() + scanRows;
    const std::string histLog = histHeader() + goodPass;
    const std::string notACutScan =
        "cut.LOG:5: the last line has no CR LF line end, and its bytes are not what a power cut leaves (the start "
        "of a scan row): ";
    const std::string notACutPass =
        "cut.LOG:3: the last line has no CR LF line end, and its bytes are not what a power cut leaves (the start "
        "of a pass row): ";
    std::string scanWithOneFieldTooMany = scanRow(scans[1]);
    // Overwrites CR LF with a 49th field, so the tail has no line end and each of its fields is
    // valid; the number of fields alone shows that it is not a cut row.
    scanWithOneFieldTooMany.replace(scanWithOneFieldTooMany.size() - 2, 2, "\t7");
    // Builds the note expected for a cut tail. `bytes` counts everything after the last complete
    // line, NUL bytes included: "4095", a tab and the NUL block make 4 + 1 + 4096 = 4101. `lines`
    // counts the header too, so three scans give 4.
    const auto cutNote = [](std::size_t bytes, unsigned lines) {
        return "the last " + std::to_string(bytes) + " bytes after line " + std::to_string(lines) +
               " are cut off, as after a power cut; lines 1 to " + std::to_string(lines) + " are reported";
    };
    // A row that has its CR but not its LF counts as cut although all its codes are there, so that
    // case reports 2 scans, not 3. Counts are also added up along a cut pass row: 1000, 0 and 2
    // are each within 0 to 1001, but their sum, 1002, is more than a pass can hold, so the tail is
    // rejected.
    return {
        {"cut scan row", scanHeader() + scanRows + cutScan, "cut.LOG: 48-channel log, 3 scans",
         "the last 77 bytes after line 4 are cut off, as after a power cut; lines 1 to 4 are reported"},
        {"NUL bytes", scanHeader() + scanRows + nulBlock, "cut.LOG: 48-channel log, 3 scans",
         "the last 4096 bytes after line 4 are cut off, as after a power cut; lines 1 to 4 are reported"},
        {"cut scan row, then NUL bytes", scanHeader() + scanRows + cutScan + nulBlock,
         "cut.LOG: 48-channel log, 3 scans",
         "the last 4173 bytes after line 4 are cut off, as after a power cut; lines 1 to 4 are reported"},
        {"scan row cut between its CR and LF", scanHeader() + scanRows.substr(0, scanRows.size() - 1),
         "cut.LOG: 48-channel log, 2 scans",
         "the last " + std::to_string(scanRow(scans[2]).size() - 1) +
             " bytes after line 3 are cut off, as after a power cut; lines 1 to 3 are reported"},
        {"cut pass row", histHeader() + goodPass + goodPass.substr(0, 5000),
         "cut.LOG: histogram log, 1 pass of 1001 samples",
         "the last 5000 bytes after line 2 are cut off, as after a power cut; lines 1 to 2 are reported"},
        {"header alone, then NUL bytes", histHeader() + nulBlock, "cut.LOG: histogram log, 0 passes of 1001 samples",
         "the last 4096 bytes after line 1 are cut off, as after a power cut; lines 1 to 1 are reported"},
        {"cut header", scanHeader().substr(0, 100), "",
         "cut.LOG:1: the header line is cut off, as after a power cut: the file ends after 100 bytes"},
        {"cut header, then NUL bytes", histHeader().substr(0, 9000) + nulBlock, "",
         "cut.LOG:1: the header line is cut off, as after a power cut: the file ends after 13096 bytes"},
        {"NUL bytes alone", nulBlock, "",
         "cut.LOG:1: the header line is cut off, as after a power cut: the file ends after 4096 bytes"},
        {"cut line of another kind of file", "Hello\tworld", "", "cut.LOG:1: not a log of this bench"},
        {"bad row in the middle", scanHeader() + scanRow(scans[0]) + "1\t2\r\n" + scanRow(scans[1]) + cutScan, "",
         "cut.LOG:3: the row has 2 fields"},
        {"bare LF before the cut", scanHeader() + scanRow(scans[0]).substr(0, 50) + "\n" + cutScan, "",
         "cut.LOG:2: the line ends in a bare LF"},
        {"NUL bytes, then a complete line", scanHeader() + nulBlock + scanRow(scans[0]), "",
         "cut.LOG:2: field 1 (CH00): \"\\x00\\x00"},
        {"NUL bytes, then a cut line", scanHeader() + nulBlock + cutScan, "",
         "cut.LOG:2: the last line has no CR LF line end, and its bytes are not what a power cut leaves"},
        {"cut line with a CR inside", scanHeader() + "12\r34", "",
         "cut.LOG:2: the last line has no CR LF line end, and its bytes are not what a power cut leaves"},
        // Only the start of a row the bench writes is a cut row: whole fields in range, the last
        // one the start of a valid number or range text, no more fields than a row has.
        {"scan row cut inside a code", scanLog + "4095\t0\t12", "cut.LOG: 48-channel log, 3 scans", cutNote(9, 4)},
        {"scan row cut just after a tab, then NUL bytes", scanLog + "4095\t" + nulBlock,
         "cut.LOG: 48-channel log, 3 scans", cutNote(4101, 4)},
        {"scan row cut before its CR", scanLog + scanRow(scans[1]).substr(0, scanRow(scans[1]).size() - 2),
         "cut.LOG: 48-channel log, 3 scans", cutNote(scanRow(scans[1]).size() - 2, 4)},
        {"pass row cut inside the range text", histLog + "47\t" + plusMinus + "0.6",
         "cut.LOG: histogram log, 1 pass of 1001 samples", cutNote(7, 2)},
        {"pass row cut inside a count", histLog + "0\t0-10V\t0\t0\t100",
         "cut.LOG: histogram log, 1 pass of 1001 samples", cutNote(15, 2)},
        {"pass row cut between its CR and LF", histLog + goodPass.substr(0, goodPass.size() - 1),
         "cut.LOG: histogram log, 1 pass of 1001 samples", cutNote(goodPass.size() - 1, 2)},
        {"operator's note after a scan log", scanLog + "operator notes: channel 7 cable loose", "",
         notACutScan + "field 1 (CH00): \"operator notes: channel 7 cable ...\" is not a plain decimal number"},
        {"text after a pass row", histLog + "99999\tnot a row at all", "",
         notACutPass + "field 1 (channel): 99999 is out of range (0 to 47)"},
        {"markup after a pass row", histLog + "<script>", "",
         notACutPass + "field 1 (channel): \"<script>\" is not a plain decimal number"},
        {"code out of range in a whole field", scanLog + "4096\t1", "",
         notACutScan + "field 1 (CH00): 4096 is out of range (0 to 4095)"},
        {"code out of range in the cut field", scanLog + "12\t4096", "",
         notACutScan + "field 2 (CH01): 4096 is out of range (0 to 4095)"},
        {"cut code with a leading zero", scanLog + "12\t05", "",
         notACutScan + "field 2 (CH01): \"05\" has a leading zero"},
        {"empty whole field", scanLog + "12\t\t5", "", notACutScan + "field 2 (CH01): empty field"},
        {"scan row with one field too many", scanLog + scanWithOneFieldTooMany, "",
         notACutScan + "it has 49 fields; a scan row has 48"},
        {"cut scan row with a CR that is no whole row", scanLog + "1\t2\r", "",
         notACutScan + "the row has 2 fields; a scan row has 48"},
        {"channel out of range", histLog + "48\t0-5V", "",
         notACutPass + "field 1 (channel): 48 is out of range (0 to 47)"},
        {"count out of range", histLog + "1\t0-5V\t0\t1002", "",
         notACutPass + "field 4 (count of code 1): 1002 is out of range (0 to 1001)"},
        {"counts above a pass", histLog + "1\t0-5V\t1000\t0\t2", "",
         notACutPass + "the counts up to field 5 (count of code 2) add up to 1002; a complete pass has 1001 samples"},
        {"whole range field that is no range text", histLog + "1\t0-7V\t5", "",
         notACutPass + "field 2 (range): \"0-7V\" is no range text"},
        {"cut range field that begins no range text", histLog + "1\t0-7", "",
         notACutPass + "field 2 (range): \"0-7\" is not the start of a range text"},
    };
}

class ReportReadingCutTail : public testing::TestWithParam<CutCase> {};

// Runs the same log twice, as text and as an HTML page, because the note must appear in both and
// the two runs must agree in status and error text.
TEST_P(ReportReadingCutTail, ReportsTheCompleteLinesAndRejectsEveryOtherFault) {
    TemporaryDirectory directory;
    const CutCase& test = GetParam();
    writeFile("cut.LOG", test.bytes);
    const ReportRun text = runReport("cut.LOG");
    const ReportRun html = runReport("-o page.html cut.LOG");
    // A rejected log ends the test here: there is no heading to look for, and page.html is not
    // read.
    if (test.heading.empty()) {
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.out, "");
        EXPECT_EQ(text.err.rfind("quelnix-report: " + test.message, 0), 0u) << text.err;
        EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << text.err;
        EXPECT_EQ(html.status, 1);
        return;
    }
    const std::string note = "cut.LOG: " + test.message;
    // Status 1 belongs to rejected logs. The status of a log that was taken depends on its
    // verdict, which these cases leave open.
    EXPECT_NE(text.status, 1);
    EXPECT_EQ(text.err, "quelnix-report: " + note + "\n");
    // The note must stand directly under the log's heading, indented by two spaces, so a reader
    // sees the cut before any figures. Only the start is compared, as the figures follow it.
    EXPECT_EQ(reportBody(text.out).rfind(test.heading + "\n  " + note + "\n", 0), 0u) << text.out.substr(0, 300);
    EXPECT_EQ(html.status, text.status);
    EXPECT_EQ(html.err, text.err);
    // The notes for cut logs hold no character that HTML needs escaped, so the same text can be
    // looked for in the page as it stands.
    EXPECT_NE(readFile("page.html").find("<li class=\"warning\">" + note + "</li>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportReadingCutTail, testing::ValuesIn(cutCases()), testing_support::CaseNamed());

// Runs `child` in a child process that is killed after 5 s, so that a wait on an input fails the
// test instead of hanging it: the child's exit status, or -1 when it had to be killed.
int exitStatusWithinDeadline(const std::function<void()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Meant to end the child itself, by exec or _exit. If it returns, for example because exec
        // failed, the next line gives status 127, which no caller expects, and _exit keeps the
        // copied test program from running on or flushing the parent's buffers a second time.
        child();
        _exit(127);
    }
    // 500 looks with 10 ms between them make the 5 s. WNOHANG lets waitpid return 0 at once while
    // the child is still running.
    for (int waited = 0; waited < 500; ++waited) {
        int raw = 0;
        // A child ended by a signal, such as a crash, also gives -1, so a caller cannot tell it
        // from one that ran out of time.
        if (waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        usleep(10'000);
    }
    kill(pid, SIGKILL);
    // Collects the killed child so that it does not stay behind as a zombie. SIGKILL cannot be
    // caught or ignored, so a child waiting on a FIFO ends and this wait returns.
    waitpid(pid, nullptr, 0);
    return -1;
}

// The report on `log`, its standard error in report.err; -1 when it did not end by the deadline.
int runReportWithinDeadline(const std::string& log) {
    // Starts the program with exec and no shell between, so the process that is killed at the
    // deadline is the report itself and not a shell that would leave it running.
    return exitStatusWithinDeadline([&] {
        // O_TRUNC empties the files on each run. The caller reads them after each input, and text
        // left from the run before would otherwise mix with the new message.
        const int err = open("report.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = open("report.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        dup2(out, STDOUT_FILENO);
        // The cast is needed because execl takes a variable argument list: a plain null constant
        // might be passed as an integer instead of a pointer. On success the call does not return.
        execl(reportProgram.c_str(), reportProgram.c_str(), log.c_str(), static_cast<char*>(nullptr));
    });
}

// A log must be a regular file: a FIFO without a writer would make the report wait forever, a
// device can act on the open. Each is refused at once with one line, on the first look and on the
// second (the scans at a bucket's edge, read again), also when the file was swapped in between.
TEST(ReportReading, RefusesAtOnceEveryInputThatIsNotARegularFile) {
    TemporaryDirectory directory;
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait until
    // the deadline.
    ASSERT_EQ(mkfifo("fifo.LOG", 0644), 0);
    ASSERT_EQ(mkdir("folder.LOG", 0755), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "socket.LOG");
    // Binding a Unix socket to a path is what creates the socket file. The path is relative, so
    // the file lands in the temporary directory.
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    struct Case {
        const char* path;
        const char* kind;
    };
    // The message must name the kind of file, so each path has its own wording. /dev/null would
    // read as an empty file and /dev/zero would not end, yet both must get the same refusal.
    for (const Case& test :
         {Case{"fifo.LOG", "a FIFO"}, Case{"socket.LOG", "a socket"}, Case{"/dev/null", "a character device"},
          Case{"/dev/zero", "a character device"}, Case{"folder.LOG", "a directory"}}) {
        SCOPED_TRACE(test.path);
        EXPECT_EQ(runReportWithinDeadline(test.path), 1);
        EXPECT_EQ(readFile("report.err"), std::string("quelnix-report: ") + test.path + ": not a regular file but " +
                                              test.kind + "; a log is a regular file: give the log file itself\n");
        EXPECT_EQ(readFile("report.out"), "");
    }
    close(listening);

    // The second look at a few scans, for exact sums over part of a bucket, opens the log again:
    // buckets of two scans, scan 1 alone asked for, and a FIFO where the log was.
    report::ScanBuckets buckets;
    // Four scans at two per bucket need two entries in each vector: bucket 0 holds scans 0 and 1,
    // bucket 1 holds scans 2 and 3.
    buckets.scans = 4;
    buckets.scansPerBucket = 2;
    buckets.sums.resize(2);
    // Where each bucket's first row starts in the file: after the 241-byte header, then two rows
    // later. A row of four-digit codes is as long as the header, 241 bytes, which puts the second
    // bucket at 723.
    buckets.offsets = {241, 241 + 2 * 241};
    buckets.lines = {2, 4};
    ASSERT_EQ(mkfifo("CH480006.LOG", 0644), 0);
    report::Problem problem;
    // sumScans is called in a child process so that an open that waits on the FIFO runs into the
    // deadline, and gives -1, instead of hanging the whole test program.
    EXPECT_EQ(exitStatusWithinDeadline([&] {
                  std::array<report::ScanSums, 48> sums;
                  const bool summed = report::sumScans("CH480006.LOG", buckets, 1, 2, sums, problem);
                  _exit(!summed && problem.file == "CH480006.LOG" && problem.line == 0 &&
                                problem.reason ==
                                    "not a regular file but a FIFO; a log is a regular file: give the log file itself"
                            ? 0
                            : 1);
              }),
              0);
}

// The second look reads the file the first look read, as it was: a log appended to, touched or
// replaced in between is refused with its name and what changed, and a read error is told as one.
struct LookCase {
    const char* name;
    // A plain function pointer: the lambdas capture nothing and so convert to it. They name the
    // log by its relative path and act on the file the test has just written.
    void (*change)();
    // Just the middle of the message; the test puts the fixed beginning and end around it.
    std::string reason;  // empty: read
};

void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

std::vector<LookCase> secondLookCases() {
    // Some changes alter more than one property, and the expected reason shows which is told.
    // Appending moves the modification time too, but the size is named; a replacement is new in
    // time as well, but the device or inode is named. The touched file differs in its time alone.
    return {
        {"unchanged", [] {}, ""},
        {"appended to", [] { std::ofstream("CH480000.LOG", std::ios::app | std::ios::binary) << "1\r\n"; },
         "its size changed"},
        {"touched", [] { utimensat(AT_FDCWD, "CH480000.LOG", nullptr, 0); }, "its modification time changed"},
        {"replaced",
         [] {
             // A copy with the same bytes keeps the size equal. It is written while the first file
             // still exists, so the two cannot share an inode; deleting the log and writing it
             // again could get the old inode back.
             writeFile("other.LOG", readFile("CH480000.LOG"));
             rename("other.LOG", "CH480000.LOG");
         },
         "another file (another device or inode) is at its name now"},
    };
}

class ReportReadingSecondLook : public testing::TestWithParam<LookCase> {};

// The order of the steps is the test: write the log, set its time, open it and keep its identity,
// change it, then ask for a sum that needs the file again.
TEST_P(ReportReadingSecondLook, ReadsTheFileOfTheFirstOrSaysWhyNot) {
    TemporaryDirectory directory;
    const std::string log = scanLog(noisyScans(4, 5));
    report::ScanBuckets buckets;
    buckets.scans = 4;
    buckets.scansPerBucket = 2;
    buckets.sums.resize(2);
    buckets.offsets = {log.find('\n') + 1, log.find('\n') + 1 + 2 * (scanRow(noisyScans(4, 5)[0]).size())};
    buckets.lines = {2, 4};
    const LookCase& test = GetParam();
    writeFile("CH480000.LOG", log);
    // Sets the file's time far back, to 1,000,000,000 s after the epoch. A change made right after
    // the first look then gives a clearly different time even where the file system's clock is
    // coarse. It must come before the open, or it would itself count as a change.
    const timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "CH480000.LOG", past, 0), 0);
    report::LineReader first;
    report::Problem problem;
    ASSERT_TRUE(first.open("CH480000.LOG", problem)) << problem.reason;
    // Stores what the file was at the first look, for sumScans to compare with what it finds at
    // that name. Taken after test.change() it would describe the changed file, and no case would
    // be refused.
    buckets.file = first.identity();
    test.change();
    std::array<report::ScanSums, 48> sums;
    // Asks for scan 1 alone, from 1 up to but not including 2. That is half of bucket 0, so sums
    // kept for whole buckets cannot answer it and the log has to be read again.
    const bool summed = report::sumScans("CH480000.LOG", buckets, 1, 2, sums, problem);
    EXPECT_EQ(summed, test.reason.empty()) << problem.reason;
    if (test.reason.empty()) {
        // The sum over a single scan is that scan's code, here for channel 7; a wrong start or one
        // row too many would give a different sum unless the codes happened to hide it.
        EXPECT_EQ(sums[7].sum, noisyScans(4, 5)[1][7]);
    } else {
        EXPECT_EQ(problem.file, "CH480000.LOG");
        EXPECT_EQ(problem.reason, "not the file that was read first: " + test.reason +
                                      " while it was being read; give it again once it is complete");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportReadingSecondLook, testing::ValuesIn(secondLookCases()),
                         testing_support::CaseNamed());

// Runs the program under strace twice: first untouched, to make sure the log is opened a second
// time, then with read errors injected from that second look on.
TEST(ReportReading, AReadErrorOnTheSecondLookIsNamed) {
    TemporaryDirectory directory;
    // A read error on the second look, through strace: the first look reads the whole file, then
    // its end twice, so the fourth read of the log is the second look's.
    std::vector<Scan> scans = noisyScans(3001, 6);
    writeFile("CH480001.LOG", scanLog(scans));
    const std::string path = directory.path() + "/CH480001.LOG";
    // -P limits the trace to calls that concern this path, and -qq keeps strace's own remarks out
    // of strace.out, so each line in the file is one open of the log.
    const testing_support::ProgramRun clean =
        testing_support::runProgram({"strace", "-f", "-qq", "-o", "strace.out", "-E", sanitizerOptionsUnderStrace(),
                                     "-P", path, "-e", "trace=openat", reportProgram, path});
    ASSERT_TRUE(clean.finished);
    // Guards the run below: if the log were opened just once, there would be no second look and
    // the injected error would test something else.
    ASSERT_EQ(splitLines(readFile("strace.out")).size(), 2u) << "the log is opened twice: " << readFile("strace.out");
    // when=4+ fails the fourth read and those after it, so trying again cannot succeed. The count
    // depends on the first look taking exactly three reads; a different buffer size or a larger
    // log would move the second look to another number.
    const testing_support::ProgramRun failed = testing_support::runProgram(
        {"strace", "-f", "-qq", "-o", "/dev/null", "-E", sanitizerOptionsUnderStrace(), "-P", path, "-e", "trace=read",
         "-e", "inject=read:error=EIO:when=4+", reportProgram, path});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "quelnix-report: " + path + ": cannot read: Input/output error\n");
}

// One good log, one with a bad row and one that does not exist. Both faults must be told, in the
// order of the arguments, so reading goes on past the first rejected log.
TEST(ReportReading, OneRejectedLogStopsTheWholeReport) {
    TemporaryDirectory directory;
    writeFile("HIST0003.LOG", histHeader() + passRow(1, "0-5V", {{5, 1001}}));
    // The short row has its CR LF, so it is a complete line and a fault, not a cut tail that would
    // be passed over with a note.
    writeFile("CH480003.LOG", scanHeader() + "1\t2\r\n");
    const ReportRun run = runReport("HIST0003.LOG CH480003.LOG missing.LOG -o page.html");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quelnix-report: CH480003.LOG:2: the row has 2 fields; a scan row has 48, one code for each of "
              "CH00 to CH47\n"
              "quelnix-report: missing.LOG: cannot open: No such file or directory\n");
    // The page was asked for and the first log is good, so its absence shows that nothing is
    // written once a log is rejected.
    EXPECT_EQ(access("page.html", F_OK), -1) << "no page from a partial set of logs";
}

// One command line with the answer expected from it. Both texts are compared as prefixes, so a
// case may stop before the part of a message that does not matter to it.
struct CommandLineCase {
    const char* arguments;
    int status;
    // An empty text is a prefix of everything, so "" here leaves standard output unchecked.
    const char* out;  // expected at the start of standard output
    // Here "" is stricter than for standard output: the test then asks for an empty error stream.
    const char* err;  // expected at the start of standard error
};

// An empty command line as words, so that its case reads as one in ctest's list.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << (*c.arguments ? c.arguments : "no arguments"); }

// The statuses fall into groups: 0 for help, 2 for a command line that cannot be carried out, 1
// for a file that cannot be opened or created, and 4 for a report that is not judged, which is
// what the header-only HIST0004.LOG gives.
std::vector<CommandLineCase> commandLineCases() {
    // An option that needs a value takes the next word whatever it looks like: "-o --help" names a
    // file called --help and leaves no log, and -1e-4 is read as a rate and refused for its sign.
    // After "--" a word is a file name, so --version cannot be opened. For rates, inf is a number
    // above the limit while nan is none, and 1e-400, too small for a double, must be told apart
    // from a 0 that was typed.
    return {
        {"--help", 0, "Usage: quelnix-report [-o REPORT.html] [--json REPORT.json] [--limits LIMITS.toml]\n", ""},
        {"-h HIST0004.LOG", 0, "Usage: quelnix-report", ""},
        {"", 2, "",
         "quelnix-report: no log file given (nor a run record that names its logs) (see quelnix-report --help)\n"},
        {"--frobnicate HIST0004.LOG", 2, "",
         "quelnix-report: unknown option --frobnicate (see quelnix-report --help)\n"},
        {"HIST0004.LOG -o", 2, "", "quelnix-report: -o needs a file name (see quelnix-report --help)\n"},
        {"--output= HIST0004.LOG", 2, "", "quelnix-report: --output= needs a file name (see quelnix-report --help)\n"},
        {"-o a.html -o b.html HIST0004.LOG", 2, "",
         "quelnix-report: --output given twice: only one, please (see quelnix-report --help)\n"},
        {"--card= HIST0004.LOG", 2, "", "quelnix-report: --card= needs a text (see quelnix-report --help)\n"},
        {"HIST0004.LOG --limits", 2, "", "quelnix-report: --limits needs a file name (see quelnix-report --help)\n"},
        {"--record r.sqlite HIST0004.LOG", 2, "",
         "quelnix-report: --record needs --card (or a run record that names the card): a card's history is kept by "
         "its name (see quelnix-report --help)\n"},
        {"history r.sqlite", 2, "", "quelnix-report history: give one --card (see quelnix-report history --help)\n"},
        {"compare r.sqlite --card A", 2, "",
         "quelnix-report compare: give a database and two --card, or two JSON records (see quelnix-report compare --help)\n"},
        {"history --help", 0, "Usage: quelnix-report history DB --card TEXT [-o PAGE.html]\n", ""},
        {"--json r.json -o r.json HIST0004.LOG", 2, "",
         "quelnix-report: -o and --json name the same file (see quelnix-report --help)\n"},
        {"--json - -o - HIST0004.LOG", 2, "",
         "quelnix-report: -o - and --json - cannot both have standard output (see quelnix-report --help)\n"},
        {"-o no/such/dir/page.html HIST0004.LOG", 1, "",
         "quelnix-report: cannot create a temporary file beside no/such/dir/page.html: No such file or directory; "
         "nothing else there was changed\n"},
        {"-- HIST0004.LOG", 4, "verdict: not judged\n", ""},
        // The false-fault rate: above 0 and at most the report's design rate, 0.001, and a number.
        {"--false-fault-rate 1e-6 HIST0004.LOG", 4, "verdict: not judged\n", ""},
        {"--false-fault-rate=0.001 HIST0004.LOG", 4, "verdict: not judged\n", ""},
        {"--false-fault-rate 0.0011 HIST0004.LOG", 2, "",
         "quelnix-report: --false-fault-rate 0.0011 must be at most 0.001: the report is designed for that rate, and "
         "a larger one would fault good cards more often (see quelnix-report --help)\n"},
        {"--false-fault-rate inf HIST0004.LOG", 2, "", "quelnix-report: --false-fault-rate inf must be at most 0.001"},
        {"--false-fault-rate 0 HIST0004.LOG", 2, "",
         "quelnix-report: --false-fault-rate 0 must be above 0: at 0 no evidence would make a fault (see "
         "quelnix-report --help)\n"},
        {"--false-fault-rate -1e-4 HIST0004.LOG", 2, "", "quelnix-report: --false-fault-rate -1e-4 must be above 0"},
        {"--false-fault-rate 1e-400 HIST0004.LOG", 2, "",
         "quelnix-report: --false-fault-rate 1e-400 is too close to 0 to be told from it (see quelnix-report --help)\n"},
        {"--false-fault-rate 1e-4% HIST0004.LOG", 2, "",
         "quelnix-report: --false-fault-rate 1e-4% is not a number (see quelnix-report --help)\n"},
        {"--false-fault-rate nan HIST0004.LOG", 2, "", "quelnix-report: --false-fault-rate nan is not a number"},
        {"HIST0004.LOG --false-fault-rate", 2, "",
         "quelnix-report: --false-fault-rate needs a rate (see quelnix-report --help)\n"},
        {"--false-fault-rate 1e-4 --false-fault-rate 1e-5 HIST0004.LOG", 2, "",
         "quelnix-report: --false-fault-rate given twice: only one, please"},
        {"-o --help", 2, "",
         "quelnix-report: no log file given (nor a run record that names its logs) (see quelnix-report --help)\n"},
        {"-- --version", 1, "", "quelnix-report: --version: cannot open: No such file or directory\n"},
    };
}

class ReportReadingCommandLine : public testing::TestWithParam<CommandLineCase> {};

// The log is written for every case, so a case that names it and still fails does so because of
// its options or its output path.
TEST_P(ReportReadingCommandLine, IsAnsweredAsTheManualSays) {
    TemporaryDirectory directory;
    writeFile("HIST0004.LOG", histHeader());
    const CommandLineCase& test = GetParam();
    SCOPED_TRACE(test.arguments);
    const ReportRun run = runReport(test.arguments);
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.out.rfind(test.out, 0), 0u) << run.out;
    EXPECT_EQ(run.err.rfind(test.err, 0), 0u) << run.err;
    // The prefix test above holds for any text when nothing is expected, so an empty error stream
    // needs this check of its own.
    if (*test.err == '\0') {
        EXPECT_EQ(run.err, "");
    }
}

// Names each test by its index and its arguments. GoogleTest needs distinct names, and the index
// gives caseName a different text for each case, also for the empty command line.
INSTANTIATE_TEST_SUITE_P(Cases, ReportReadingCommandLine, testing::ValuesIn(commandLineCases()),
                         [](const testing::TestParamInfo<CommandLineCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.arguments);
                         });

}  // namespace
