// The limits file of a test jig: every fault in it rejected with its file, line, column and the
// reason, and then no report written.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

// One limits file and the message it must bring. The text is written to jig.toml, and each message
// begins with that name, the line and the column.
struct RejectedCase {
    const char* name;
    std::string text;
    // May be only the beginning of the line: for a file that is not valid TOML the parser's own
    // wording follows, and the table leaves it out.
    std::string message;  // after "quelnix-report: "
};

void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.name; }

// Lines and columns count from 1, and the column points at what is wrong: an unknown key at its
// first letter, a bad value at the value. In max_noise_codes = "1" the key takes 15 columns and "
// = " three more, so the value stands at 19. A requirement that asks for nothing has no such
// place, and its table's opening bracket is named.
std::vector<RejectedCase> rejectedCases() {
    // Two rows hold integers that a double would spoil: 9007199254740993 would silently become
    // ...992, and -9223372036854775808 has no positive counterpart in 64 bits, so a check that
    // first drops the sign would overflow. In the last rows the strings are split after \xB1
    // because the 5 of 5V is a hexadecimal digit and would be taken into the escape.
    return {
        {"malformed", "[ranges\nmax = 1\n", "jig.toml:1:8: not valid TOML: "},
        {"a table twice", "[scan]\nmax_noise_codes = 1\n[scan]\n", "jig.toml:3:1: not valid TOML: "},
        {"unknown key", "[scan]\nmax_nosie_codes = 1\n",
         "jig.toml:2:1: unknown key scan.max_nosie_codes; known here: max_noise_codes, max_drift_codes"},
        {"unknown table", "[scna]\n",
         "jig.toml:1:2: unknown key scna; known here: ranges, scan, channels, requirements, history, generator"},
        {"a generator's harmonics above its fundamental", "[generator]\nharmonics_dbc = 60\n",
         "jig.toml:2:17: generator.harmonics_dbc must be below 0 dBc (harmonics under the fundamental, such as "
         "-60), not 60"},
        {"wrong type", "[scan]\nmax_noise_codes = \"1\"\n",
         "jig.toml:2:19: scan.max_noise_codes must be a number, not a string"},
        {"negative limit", "[ranges.\"0-10V\"]\nmax_dnl_lsb = -0.5\n",
         "jig.toml:2:15: ranges.\"0-10V\".max_dnl_lsb must be 0 or more, not -0.5"},
        {"negative tolerance", "[channels.3]\nlevel_volts = -2\ntolerance_volts = -0.01\n",
         "jig.toml:3:19: channels.3.tolerance_volts must be 0 or more, not -0.01"},
        {"no such range", "[ranges.\"+-7V\"]\n", "jig.toml:1:9: ranges.+-7V: no such range"},
        {"no such channel", "[channels.48]\n", "jig.toml:1:11: channels.48: no such channel (0 to 47)"},
        {"a level without its tolerance", "[channels.4]\nlevel_codes = 1\n",
         "jig.toml:2:15: channels.4.level_codes needs tolerance_codes beside it"},
        {"a code off the scale", "[channels.4]\nlevel_codes = 4096\ntolerance_codes = 1\n",
         "jig.toml:2:15: channels.4.level_codes must be a code from 0 to 4095, not 4096"},
        {"no scans required", "[requirements]\nscans = 0\n",
         "jig.toml:2:9: requirements.scans must be 1 or more, not 0"},
        {"a count of passes that is no whole number", "[requirements.channels.5.\"+-5V\"]\nmoving_passes = 2.5\n",
         "jig.toml:2:17: requirements.channels.5.\"+-5V\".moving_passes must be a whole number, not 2.5"},
        {"a requirement of nothing", "[requirements.channels.5.\"+-5V\"]\ncode_density = false\n",
         "jig.toml:1:1: requirements.channels.5.\"+-5V\" requires nothing: give steady_passes, moving_passes "
         "or code_density = true"},
        {"a key in the wrong place", "[channels.4.ranges.\"0-10V\"]\nscan_max_noise_codes = 3\n",
         "jig.toml:2:1: unknown key channels.4.ranges.\"0-10V\".scan_max_noise_codes; known here: level_volts, "
         "tolerance_volts, level_codes, tolerance_codes"},
        {"an integer no double holds", "[scan]\nmax_noise_codes = 9007199254740993\n",
         "jig.toml:2:19: scan.max_noise_codes must be a number from -9007199254740992 to 9007199254740992 to be taken "
         "exactly, not 9007199254740993"},
        {"the lowest integer", "[channels.3]\nlevel_volts = -9223372036854775808\ntolerance_volts = 1\n",
         "jig.toml:2:15: channels.3.level_volts must be a number from -9007199254740992 to 9007199254740992 to be "
         "taken exactly, not -9223372036854775808"},
        {"one range in two spellings",
         "[ranges.\"+-5V\"]\nmax_noise_codes = 1\n[ranges.\"\xC2\xB1"
         "5V\"]\n",
         "jig.toml:3:9: ranges.\"\xC2\xB1"
         "5V\" is the same range as ranges.\"+-5V\" on line 1: give each range once"},
        {"one channel's range in two spellings",
         "[channels.3.ranges.\"\xC2\xB1"
         "5V\"]\nlevel_volts = 1\ntolerance_volts = 1\n[channels.3.ranges.\"+-5V\"]\n",
         "jig.toml:4:20: channels.3.ranges.\"+-5V\" is the same range as channels.3.ranges.\"\xC2\xB1"
         "5V\" on line "
         "1: give each range once"},
    };
}

class ReportLimitsRejected : public testing::TestWithParam<RejectedCase> {};

// The log is a clean one, so the limits file is the only reason for status 1. A limits file with a
// mistake must stop the report altogether: judging by the part that could be read would give a
// verdict under limits nobody set.
TEST_P(ReportLimitsRejected, WithFileLineColumnAndNoReport) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + cleanPass());
    const RejectedCase& test = GetParam();
    writeFile("jig.toml", test.text);
    const ReportRun run = runReport("-o page.html --limits jig.toml HIST0000.LOG");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // With position 0, rfind matches at the start or not at all, so this checks the beginning of
    // the line and leaves its end open for the parser's words.
    EXPECT_EQ(run.err.rfind("quelnix-report: " + test.message, 0), 0u) << run.err;
    // Everything after the first line break must be this one line, so exactly one mistake is
    // reported for each file.
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "quelnix-report: no report written\n");
    EXPECT_FALSE(std::filesystem::exists("page.html"));
    std::filesystem::remove("page.html");  // so that the next row's fault is its own
}

// The case names contain spaces and an apostrophe, which GoogleTest does not accept in a test's
// name, so they need a generator that turns them into accepted ones.
INSTANTIATE_TEST_SUITE_P(Cases, ReportLimitsRejected, testing::ValuesIn(rejectedCases()), testing_support::CaseNamed());

// Guards against 0 being mistaken for "not given", and against a limits file that cannot be read
// to an end.
TEST(ReportLimits, ZeroIsALimitAndTheFileIsLookedAtBeforeItIsRead) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + cleanPass());
    // 0 is a limit like any other: every key at 0 is taken.
    writeFile("zero.toml",
              "[ranges.\"+-5V\"]\nmax_noise_codes = 0\nmax_span_codes = 0\nmax_dnl_lsb = 0\nmax_inl_lsb = 0.0\n"
              "[scan]\nmax_noise_codes = 0\nmax_drift_codes = 0\n"
              "[channels.2]\nlevel_volts = 0\ntolerance_volts = 0\nlevel_codes = 0\ntolerance_codes = 0\n"
              "scan_max_noise_codes = 0\nscan_max_drift_codes = 0\n"
              "[channels.2.ranges.\"0-10V\"]\nlevel_volts = 0\ntolerance_volts = 0\n");
    // The status is left unchecked on purpose: a limit of 0 may well be exceeded by the log. An
    // empty standard error and the file's name in the output show that the limits were taken.
    const ReportRun zero = runReport("--limits zero.toml HIST0000.LOG");
    EXPECT_EQ(zero.err, "");
    EXPECT_NE(zero.out.find("limits: zero.toml\n"), std::string::npos) << zero.out;

    // Looked at before it is opened, and never read past its bound.
    ASSERT_EQ(mkfifo("fifo.toml", 0644), 0);
    // 1,048,579 bytes, three over the bound. The content is a single TOML comment and would be
    // valid, so only the size can be the reason for refusal.
    writeFile("large.toml", "# " + std::string(1 << 20, 'x') + "\n");
    // /dev/null would read as an empty file and so pass for a limits file without limits; its type
    // is what rules it out. none.toml is not created, and its message ends with the system's own
    // text.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"none.toml", "cannot open the limits file: No such file or directory"},
        {"/dev/null", "the limits file is not a regular file but a character device"},
        {"fifo.toml", "the limits file is not a regular file but a FIFO"},
        {".", "the limits file is not a regular file but a directory"},
        {"large.toml", "the limits file is larger than 1048576 bytes (1 MiB): not a limits file"},
    };
    for (const auto& [file, message] : files) {
        SCOPED_TRACE(file);
        const ReportRun run = runReport("--limits " + file + " HIST0000.LOG");
        EXPECT_EQ(run.status, 1);
        // No line or column here, since nothing has been parsed; the file is named as it was given
        // on the command line.
        EXPECT_EQ(run.err, "quelnix-report: " + file + ": " + message + "\nquelnix-report: no report written\n");
    }
}

// ---- The JSON document ----

}  // namespace
