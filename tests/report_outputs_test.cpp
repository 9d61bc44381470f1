// What the report writes and where: never over an input, a log, a device or through a symbolic
// link; whole or not at all; a log given twice read once; names from outside shown safely.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

std::set<std::string> filesHere() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

// A steady pass with a missing code, and a quiet scan log: a small run that has something to show.
// A report that writes its files as a shell with umask 027 would: readable by its group only.
bool groupReadableFiles() {
    umask(027);
    return true;
}

// The same, with the files it writes limited to 4096 bytes (ulimit -f 8 of 512-byte blocks).
bool groupReadableFilesOf4096Bytes() {
    const rlimit fileSize{4096, 4096};
    return groupReadableFiles() && setrlimit(RLIMIT_FSIZE, &fileSize) == 0;
}

void writeRun() {
    writeFile("HIST0000.LOG", histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()));
    writeFile("CH480000.LOG", scanLog(noisyScans(50, 3)));
}

struct RefusalCase {
    const char* arguments;
    std::string err;
    bool needsRoot = false;  // its output is a device, which only root can make
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.arguments; }

std::vector<RefusalCase> refusalCases() {
    return {
        {"-o HIST0000.LOG CH480000.LOG HIST0000.LOG",
         "will not write the report to HIST0000.LOG: it is one of the input logs"},
        {"--json ./CH480000.LOG CH480000.LOG HIST0000.LOG",
         "will not write the report to ./CH480000.LOG: it is the same file as the input log CH480000.LOG (same device "
         "and inode)"},
        {"-o CH480009.LOG HIST0000.LOG CH480000.LOG",
         "will not write the report to CH480009.LOG: it holds a bench log (its first line is a log header); the "
         "report never writes over a log"},
        {"-o link.html HIST0000.LOG",
         "will not write the report to link.html: it is a symbolic link, which the report does not follow; name the "
         "file itself"},
        {"--json fifo.html HIST0000.LOG",
         "will not write the report to fifo.html: it exists and is not a regular file (a directory, device, FIFO or "
         "socket); the report writes only regular files"},
        {"-o folder.html HIST0000.LOG",
         "will not write the report to folder.html: it exists and is not a regular file (a directory, device, FIFO "
         "or socket); the report writes only regular files"},
        {"--limits jig.toml -o jig.toml HIST0000.LOG", "will not write the report to jig.toml: it is the limits file"},
        {"--limits jig.toml --json here/jig.toml HIST0000.LOG",
         "will not write the report to here/jig.toml: it is the same file as the limits file jig.toml (same device "
         "and inode)"},
        {"-o new.html --json ./new.html HIST0000.LOG", "-o and --json name the same file"},
        {"-o new.html --json here/new.html HIST0000.LOG", "-o and --json name the same file"},
        {"-o target.html --json linked.html HIST0000.LOG", "-o and --json name the same file"},
        {"-o full.html HIST0000.LOG",
         "will not write the report to full.html: it exists and is not a regular file (a directory, "
         "device, FIFO or socket); the report writes only regular files",
         true},
    };
}

class ReportOutputsRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(ReportOutputsRefused, WhenTheyWouldDestroyAFile) {
    const RefusalCase& test = GetParam();
    TemporaryDirectory directory;
    writeRun();
    writeFile("CH480009.LOG", scanLog(noisyScans(20, 4)));  // a log of another run, not given
    writeFile("target.html", "someone else's page\n");
    ASSERT_EQ(symlink("target.html", "link.html"), 0);
    ASSERT_EQ(mkfifo("fifo.html", 0644), 0);
    std::filesystem::create_directory("folder.html");
    writeFile("jig.toml", "[scan]\nmax_noise_codes = 1\n");
    ASSERT_EQ(symlink(".", "here"), 0);
    ASSERT_EQ(link("target.html", "linked.html"), 0);
    // Only root can make a device here.
    if (geteuid() == 0)
        ASSERT_EQ(mknod("full.html", S_IFCHR | 0666, makedev(1, 7)), 0);
    else if (test.needsRoot)
        GTEST_SKIP() << "making a device needs root";
    const std::set<std::string> before = filesHere();
    const std::string hist = readFile("HIST0000.LOG"), scan = readFile("CH480000.LOG");
    const std::string usage = " (see quelnix-report --help)\n";
    const ReportRun run = runReport(test.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "quelnix-report: " + test.err + usage);
    std::set<std::string> after = filesHere();
    after.erase("report.out");
    after.erase("report.err");
    EXPECT_EQ(after, before) << "nothing written, nothing removed";
    EXPECT_EQ(readFile("HIST0000.LOG"), hist);
    EXPECT_EQ(readFile("CH480000.LOG"), scan);
    EXPECT_EQ(readFile("target.html"), "someone else's page\n");
    EXPECT_EQ(readFile("jig.toml"), "[scan]\nmax_noise_codes = 1\n");
    EXPECT_TRUE(std::filesystem::is_symlink("link.html"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportOutputsRefused, testing::ValuesIn(refusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.arguments);
                         });

// Under a file size limit the page cannot be written whole: the older report stays as it was and
// the temporary file goes. Without the limit the new page replaces it, with the mode of a new file.
TEST(ReportOutputs, AFailedWriteLeavesTheOlderReportWhole) {
    TemporaryDirectory directory;
    writeRun();
    writeFile("page.html", "the older report\n");
    writeFile("page.json", "{\"older\": true}\n");
    testing_support::RunOptions underTheLimit;
    underTheLimit.prepareChild = groupReadableFilesOf4096Bytes;
    const ReportRun limited = testing_support::runProgram(
        {reportProgram, "-o", "page.html", "--json", "page.json", "HIST0000.LOG", "CH480000.LOG"}, underTheLimit);
    ASSERT_TRUE(limited.finished);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err,
              "quelnix-report: cannot write page.html: File too large; nothing else there was changed\n"
              "quelnix-report: cannot write page.json: File too large; nothing else there was changed\n");
    EXPECT_EQ(readFile("page.html"), "the older report\n");
    EXPECT_EQ(readFile("page.json"), "{\"older\": true}\n");
    for (const std::string& name : filesHere()) EXPECT_NE(name[0], '.') << name << " left behind";

    testing_support::RunOptions withoutALimit;
    withoutALimit.prepareChild = groupReadableFiles;
    const ReportRun unlimited =
        testing_support::runProgram({reportProgram, "-o", "page.html", "HIST0000.LOG", "CH480000.LOG"}, withoutALimit);
    ASSERT_EQ(unlimited.status, statusFault) << unlimited.out << unlimited.err;
    EXPECT_EQ(readFile("page.html").rfind("<!DOCTYPE html>", 0), 0u);
    struct stat page {};
    ASSERT_EQ(stat("page.html", &page), 0);
    EXPECT_EQ(page.st_mode & 0777, 0640u);

    // The longest name a file may have: the temporary name beside it still fits.
    const std::string longest(NAME_MAX - 5, 'r');
    EXPECT_EQ(runReport("-o " + longest + ".html HIST0000.LOG").status, statusFault);
    EXPECT_EQ(readFile(longest + ".html").rfind("<!DOCTYPE html>", 0), 0u);
}

// A bench log that appears at an output's name after the first look is kept all the same: the
// report writes its page to a pipe that is read only once the log is there, and the JSON after it.
TEST(ReportOutputs, ABenchLogThatAppearsWhileTheReportRunsIsKept) {
    TemporaryDirectory directory;
    writeRun();
    const std::string benchLog = scanLog(noisyScans(20, 4));
    std::FILE* report =
        popen((reportProgram + " -o - --json out.json HIST0000.LOG CH480000.LOG 2>report.err").c_str(), "r");
    ASSERT_NE(report, nullptr);
    std::string page(1, '\0');
    // Its first byte on the pipe: the outputs were looked at, and the page blocks on the full pipe.
    ASSERT_EQ(std::fread(page.data(), 1, 1, report), 1u);
    writeFile("out.json", benchLog);
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, report)) > 0;) page.append(buffer, got);
    const int status = pclose(report);
    ASSERT_GT(page.size(), 2u << 16) << "the page must outgrow the pipe, or the JSON could be written before the log";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile("report.err"),
              "quelnix-report: will not put the report in place at out.json: it holds a bench log (its first line is "
              "a log header); the report never writes over a log; nothing else there was changed\n");
    EXPECT_EQ(readFile("out.json"), benchLog);
    for (const std::string& name : filesHere()) EXPECT_NE(name[0], '.') << name << " left behind";
}

// Another process swaps the output's name between a bench log, a symbolic link and nothing while
// the report is written again and again: neither may ever be replaced. Each is put there as one
// more hard link of its own file and taken away by a rename, so that its link count tells whether
// the report removed one.
TEST(ReportOutputs, NoSwapOfTheNameReplacesALinkOrABenchLog) {
    TemporaryDirectory directory;
    writeRun();
    writeFile("CH480009.LOG", scanLog(noisyScans(20, 4)));
    writeFile("target.html", "someone else's page\n");
    ASSERT_EQ(symlink("target.html", "link.html"), 0);
    std::atomic<bool> done = false;
    unsigned placed[2] = {0, 0}, takenBack[2] = {0, 0};
    std::thread swapper([&] {
        const char* const kept[2] = {"CH480009.LOG", "link.html"};
        for (unsigned round = 0; !done; ++round) {
            if (::link(kept[round % 2], "out.html") == 0) ++placed[round % 2];
            std::this_thread::yield();
            if (::rename("out.html", "taken") != 0) continue;
            struct stat taken {
            }, keptFile{};
            for (unsigned which = 0; which < 2; ++which)
                if (::lstat("taken", &taken) == 0 && ::lstat(kept[which], &keptFile) == 0 &&
                    taken.st_ino == keptFile.st_ino)
                    ++takenBack[which];
            ::unlink("taken");
        }
    });
    std::map<int, unsigned> statuses;
    for (int run = 0; run < 300; ++run) ++statuses[runReport("-o out.html HIST0000.LOG").status];
    done = true;
    swapper.join();
    struct stat bench {
    }, link{};
    ASSERT_EQ(lstat("CH480009.LOG", &bench), 0);
    ASSERT_EQ(lstat("link.html", &link), 0);
    EXPECT_EQ(bench.st_nlink, 1 + placed[0] - takenBack[0]) << "a bench log was replaced";
    EXPECT_EQ(link.st_nlink, 1 + placed[1] - takenBack[1]) << "a symbolic link was replaced";
    EXPECT_EQ(readFile("CH480009.LOG"), scanLog(noisyScans(20, 4)));
    EXPECT_EQ(readFile("target.html"), "someone else's page\n");
    for (const auto& [status, count] : statuses)
        EXPECT_TRUE(status == statusFault || status == 1 || status == 2) << count << " runs ended with " << status;
}

// Through strace: a failed fsync must leave no report, for the fsync comes before the rename; an
// ending signal while the page is written removes its temporary file and ends the report by that
// signal, and the older report stays whole either way. A signal ignored at start stays ignored.
struct InterruptionCase {
    const char* injected;
    const char* ignored;  // by the shell that starts it
    int status;
    std::string err;
};

void PrintTo(const InterruptionCase& c, std::ostream* out) { *out << c.injected; }

std::vector<InterruptionCase> interruptionCases() {
    return {
        {"fsync:error=EIO", "", 1,
         "quelnix-report: cannot write page.html: Input/output error; nothing else there was changed\n"},
        {"fsync:signal=SIGTERM", "", 128 + SIGTERM, ""},
        {"fsync:signal=SIGINT", "", 128 + SIGINT, ""},
        {"fsync:signal=SIGHUP", "", 128 + SIGHUP, ""},
        {"write:signal=SIGTERM:when=3", "", 128 + SIGTERM, ""},
        {"fsync:signal=SIGTERM", "trap '' TERM; ", statusFault, ""},
    };
}

class ReportOutputsInterrupted : public testing::TestWithParam<InterruptionCase> {};

TEST_P(ReportOutputsInterrupted, LeaveTheOlderReportAndNoTemporaryFile) {
    TemporaryDirectory directory;
    writeRun();
    const InterruptionCase& test = GetParam();
    SCOPED_TRACE(std::string(test.ignored) + test.injected);
    writeFile("page.html", "the older report\n");
    const ReportRun run = testing_support::runProgram(
        {"bash", "-c",
         std::string(test.ignored) + "exec strace -f -qq -o /dev/null -E '" + sanitizerOptionsUnderStrace() +
             "' -e inject=" + test.injected + " \"$0\" -o page.html HIST0000.LOG CH480000.LOG",
         reportProgram});
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.err, test.err);
    if (test.status == statusFault)
        EXPECT_EQ(readFile("page.html").rfind("<!DOCTYPE html>", 0), 0u);
    else
        EXPECT_EQ(readFile("page.html"), "the older report\n");
    for (const std::string& name : filesHere()) EXPECT_NE(name[0], '.') << name << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportOutputsInterrupted, testing::ValuesIn(interruptionCases()),
                         [](const testing::TestParamInfo<InterruptionCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.injected);
                         });

struct TwiceCase {
    const char* arguments;
    std::string warning;
};

void PrintTo(const TwiceCase& c, std::ostream* out) { *out << c.arguments; }

std::vector<TwiceCase> givenTwiceCases() {
    return {
        {"HIST0000.LOG HIST0000.LOG",
         "HIST0000.LOG is the same file as HIST0000.LOG (same device and inode): read once"},
        {"HIST0000.LOG ./linked.LOG",
         "./linked.LOG is the same file as HIST0000.LOG (same device and inode): read once"},
        {"HIST0000.LOG copy.LOG", "copy.LOG holds the same bytes as HIST0000.LOG: read once, as HIST0000.LOG"},
    };
}

class ReportOutputsLogGivenTwice : public testing::TestWithParam<TwiceCase> {};

TEST_P(ReportOutputsLogGivenTwice, IsReadOnce) {
    TemporaryDirectory directory;
    writeRun();
    ASSERT_EQ(link("HIST0000.LOG", "linked.LOG"), 0);
    writeFile("copy.LOG", readFile("HIST0000.LOG"));
    writeFile("other.LOG", histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()).replace(0, 1, "3"));
    const TwiceCase& test = GetParam();
    SCOPED_TRACE(test.arguments);
    const ReportRun run = runReport(test.arguments);
    EXPECT_EQ(run.status, statusFault);
    EXPECT_EQ(run.err, "quelnix-report: " + test.warning + "\n");
    const std::vector<std::string> flags = flagLines(run.out);
    EXPECT_EQ(std::count(flags.begin(), flags.end(), "WARNING: " + test.warning), 1) << run.out;
    EXPECT_EQ(std::count_if(flags.begin(), flags.end(), [](const std::string& f) { return f.rfind("FAULT", 0) == 0; }),
              1)
        << "the pass with its missing code counted once: " << run.out;
    const std::string body = reportBody(run.out);
    EXPECT_EQ(body.find(": histogram log, 1 pass of 1001 samples"), body.rfind(": histogram log, 1 pass"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportOutputsLogGivenTwice, testing::ValuesIn(givenTwiceCases()),
                         [](const testing::TestParamInfo<TwiceCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.arguments);
                         });

// Logs of the same size with other bytes are two logs.
TEST(ReportOutputs, TwoLogsOfOneSizeAreTwoLogs) {
    TemporaryDirectory directory;
    writeRun();
    writeFile("other.LOG", histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()).replace(0, 1, "3"));
    const ReportRun distinct = runReport("HIST0000.LOG other.LOG");
    EXPECT_EQ(distinct.err, "") << "same size, other bytes: two logs";
    EXPECT_EQ(flagLines(distinct.out).size(), 2u) << distinct.out;
}

// True when `text` holds no control byte but line ends and no byte sequence that is not UTF-8.
bool safeForATerminal(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return false;
    }
    return text.find("\xFF") == std::string::npos;
}

TEST(ReportOutputs, NamesFromOutsideAreShownSafely) {
    TemporaryDirectory directory;
    const std::string name = "x\x1b]0;title\x07\x01\xff<b>&.LOG";
    const std::string shown = "x\\x1B]0;title\\x07\\x01\\xFF<b>&.LOG";
    writeFile(name, histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()));
    const std::string card = " --card 'SN\x1b[2J\x01'";

    const ReportRun text = runReport("x*.LOG" + card);
    EXPECT_EQ(text.status, statusFault);
    EXPECT_TRUE(safeForATerminal(text.out)) << text.out;
    EXPECT_NE(text.out.find("FAULT: " + shown + " line 2 (pass 1)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("card: SN\\x1B[2J\\x01\n"), std::string::npos) << text.out;

    const ReportRun html = runReport("-o page.html --json page.json x*.LOG" + card);
    EXPECT_EQ(html.status, statusFault);
    const testing_support::ProgramRun wellFormed =
        testing_support::runProgram({"/usr/bin/xmllint", "--noout", "page.html"});
    ASSERT_EQ(wellFormed.status, 0) << wellFormed.out << wellFormed.err;
    const std::string page = readFile("page.html");
    EXPECT_TRUE(safeForATerminal(page));
    EXPECT_NE(page.find("x\\x1B]0;title\\x07\\x01\\xFF&lt;b&gt;&amp;.LOG"), std::string::npos);
    const testing_support::ProgramRun python = testing_support::runProgram({"python3", "-c", R"py(import json
d = json.load(open('page.json', encoding='utf-8'))
assert d['logs'][0]['name'] == r'x\x1B]0;title\x07\x01\xFF<b>&.LOG', d['logs'][0]['name']
assert d['card'] == r'SN\x1B[2J\x01'
)py"});
    EXPECT_EQ(python.status, 0) << python.err;

    // An error line names the file the same way.
    writeFile(name, histHeader() + "48\t0-10V\r\n");
    const ReportRun rejected = runReport("x*.LOG");
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.err.rfind("quelnix-report: " + shown + ":2: ", 0), 0u) << rejected.err;
    EXPECT_TRUE(safeForATerminal(rejected.err));
}

// The markup and quote characters, a valid UTF-8 letter, a byte that is no UTF-8, two control
// bytes, non-characters (U+FFFE, U+FFFF, U+10FFFF, U+FDD0), a right-to-left override that would
// make "-2400" read "-0042" and a zero-width space, in a folder, a log's name, a limits file's name,
// --card and --operator: every writer keeps the valid text as it is and shows the rest as \xNN.
TEST(ReportOutputs, MarkupQuotesAndForeignBytesThroughEveryWriter) {
    TemporaryDirectory directory;
    const std::string hostile =
                          "&<>\"' \xC3\xA9\xFF\x01\x1B\xEF\xBF\xBE\xEF\xBF\xBF\xF4\x8F\xBF\xBF\xEF\xB7\x90"
                          "-\xE2\x80\xAE"
                          "2400\xE2\x80\x8B",
                      shownHostile =
                          "&<>\"' \xC3\xA9\\xFF\\x01\\x1B\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF\\xF4\\x8F\\xBF\\xBF"
                          "\\xEF\\xB7\\x90-\\xE2\\x80\\xAE2400\\xE2\\x80\\x8B";
    const std::string folder = "d" + hostile, log = folder + "/HIST" + hostile + ".LOG",
                      limits = folder + "/jig" + hostile + ".toml", card = "SN " + hostile,
                      operatorName = "O'Brien " + hostile;
    const std::string shownLog = "d" + shownHostile + "/HIST" + shownHostile + ".LOG",
                      shownLimits = "d" + shownHostile + "/jig" + shownHostile + ".toml",
                      shownCard = "SN " + shownHostile, shownOperator = "O'Brien " + shownHostile;
    std::filesystem::create_directory(folder);
    writeFile(log, histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()));
    writeFile(limits, "[scan]\nmax_noise_codes = 1\n");
    // The shell takes the names from the environment, byte for byte.
    ASSERT_EQ(setenv("HOSTILE_LOG", log.c_str(), 1), 0);
    ASSERT_EQ(setenv("HOSTILE_LIMITS", limits.c_str(), 1), 0);
    ASSERT_EQ(setenv("HOSTILE_CARD", card.c_str(), 1), 0);
    ASSERT_EQ(setenv("HOSTILE_OPERATOR", operatorName.c_str(), 1), 0);
    const std::string named = " --card \"$HOSTILE_CARD\" --operator \"$HOSTILE_OPERATOR\" --limits \"$HOSTILE_LIMITS\"";

    // Given twice, for the warning that names it twice.
    const ReportRun text = runReport(named + " \"$HOSTILE_LOG\" \"$HOSTILE_LOG\"");
    EXPECT_EQ(text.status, statusFault) << text.err;
    EXPECT_TRUE(safeForATerminal(text.out)) << text.out;
    EXPECT_TRUE(safeForATerminal(text.err)) << text.err;
    const std::string duplicate = shownLog + " is the same file as " + shownLog + " (same device and inode): read once";
    EXPECT_EQ(text.err, "quelnix-report: " + duplicate + "\n");
    for (const std::string& line :
         {"card: " + shownCard + "\n", "operator: " + shownOperator + "\n", "limits: " + shownLimits + "\n",
          "FAULT: " + shownLog + " line 2 (pass 1), ", "WARNING: " + duplicate + "\n", "\n" + shownLog + " ("})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;

    const ReportRun html = runReport("-o page.html --json page.json" + named + " \"$HOSTILE_LOG\"");
    EXPECT_EQ(html.status, statusFault) << html.err;
    ASSERT_EQ(std::system("/usr/bin/xmllint --noout page.html >xmllint.out 2>&1"), 0) << readFile("xmllint.out");
    // Each text node as the page's reader sees it, markup characters and all.
    struct Node {
        const char* xpath;
        std::string text;
    };
    const std::vector<Node> nodes = {
        {"string(//*[@id='card'])", shownCard},
        {"string(//*[@id='operator'])", shownOperator},
        {"string(//*[local-name()='nav']//*[local-name()='a'])", shownLog},
        {"string(//*[local-name()='h2'][*[@class='kind']]/text())", shownLog},
        {"substring-after(//*[@id='verdict']/*[@class='meta'], ' limits ')", shownLimits},
        {"substring-before(string(//*[local-name()='li'][@class='fault']), ' line 2 (pass 1)')", shownLog},
    };
    for (const Node& node : nodes) {
        SCOPED_TRACE(node.xpath);
        ASSERT_EQ(std::system(
                      ("/usr/bin/xmllint --xpath \"" + std::string(node.xpath) + "\" page.html >node.txt 2>xmllint.out")
                          .c_str()),
                  0)
            << readFile("xmllint.out");
        EXPECT_EQ(readFile("node.txt"), node.text + "\n") << "xmllint ends the text with a line end";
    }

    writeFile(
        "fields.py",
        "import json\n"
        "d = json.load(open('page.json', encoding='utf-8'))\n"
        "for text in (d['card'], d['operator'], d['limits']['file'], d['logs'][0]['name'], d['faults'][0]['log'],\n"
        "             d['faults'][0]['where'].split(' line ')[0]):\n"
        "    print(text)\n");
    ASSERT_EQ(std::system("python3 fields.py >fields.txt 2>python.err"), 0) << readFile("python.err");
    EXPECT_EQ(splitLines(readFile("fields.txt")),
              (std::vector<std::string>{shownCard, shownOperator, shownLimits, shownLog, shownLog, shownLog}));

    // The error lines name them the same way: a log rejected, an output refused, a limits file missing.
    writeFile(log, histHeader() + "48\t0-10V\r\n");
    const ReportRun rejected = runReport("\"$HOSTILE_LOG\"");
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.err.rfind("quelnix-report: " + shownLog + ":2: ", 0), 0u) << rejected.err;
    const ReportRun refused = runReport("-o \"$HOSTILE_LOG\" \"$HOSTILE_LOG\"");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "quelnix-report: will not write the report to " + shownLog +
                               ": it is one of the input logs (see quelnix-report --help)\n");
    std::filesystem::remove(limits);
    const ReportRun missing = runReport("--limits \"$HOSTILE_LIMITS\" \"$HOSTILE_LOG\"");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("quelnix-report: " + shownLimits + ": cannot open the limits file: ", 0), 0u)
        << missing.err;
    for (const ReportRun* run : {&rejected, &refused, &missing}) EXPECT_TRUE(safeForATerminal(run->err)) << run->err;
    for (const char* name : {"HOSTILE_LOG", "HOSTILE_LIMITS", "HOSTILE_CARD", "HOSTILE_OPERATOR"}) unsetenv(name);
}

}  // namespace
