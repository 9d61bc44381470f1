// The limits file of a test jig: every fault in it rejected with its file, line, column and the
// reason, and then no report written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

TEST(ReportLimits, RejectedWithFileLineColumnAndNoReport) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + cleanPass());
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "quelnix-report: "
    };
    const std::vector<Case> cases = {
        {"malformed", "[ranges\nmax = 1\n", "jig.toml:1:8: not valid TOML: "},
        {"a table twice", "[scan]\nmax_noise_codes = 1\n[scan]\n", "jig.toml:3:1: not valid TOML: "},
        {"unknown key", "[scan]\nmax_nosie_codes = 1\n",
         "jig.toml:2:1: unknown key scan.max_nosie_codes; known here: max_noise_codes, max_drift_codes"},
        {"unknown table", "[scna]\n", "jig.toml:1:2: unknown key scna; known here: ranges, scan, channels"},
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
        {"a key in the wrong place", "[channels.4.ranges.\"0-10V\"]\nlevel_codes = 3\n",
         "jig.toml:2:1: unknown key channels.4.ranges.\"0-10V\".level_codes; known here: level_volts, tolerance_volts"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile("jig.toml", test.text);
        const ReportRun run = runReport("-o page.html --limits jig.toml HIST0000.LOG");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("quelnix-report: " + test.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "quelnix-report: no report written\n");
        EXPECT_FALSE(std::filesystem::exists("page.html"));
    }
    const ReportRun missing = runReport("--limits none.toml HIST0000.LOG");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quelnix-report: none.toml: cannot open the limits file: No such file or directory\n"
                           "quelnix-report: no report written\n");
}

}  // namespace
