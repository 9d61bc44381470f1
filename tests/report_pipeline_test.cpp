// The report's pipeline called in memory, as the program calls it once it has parsed its
// arguments: the exit status, the text's first line and the JSON's verdict agree, and every line
// goes to the streams it is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/report_pipeline.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

// What runReport wrote to its two streams, and its status.
struct PipelineRun {
    int status;
    std::string out;
    std::string err;
};

PipelineRun runPipeline(const report::ReportOptions& options) {
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    PipelineRun run{report::runReport(options, {out, err}), "", ""};
    std::fclose(out);
    std::fclose(err);
    run.out.assign(outText, outSize);
    run.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return run;
}

struct Case {
    std::string name;
    std::string hist;    // rows after the header
    std::string scan;    // a whole 48-channel log, or nothing
    std::string limits;  // no limits file when empty
    int status;
    std::string verdict;
};

std::ostream& operator<<(std::ostream& out, const Case& test) { return out << test.name; }

class ReportPipeline : public testing::TestWithParam<Case> {};

TEST_P(ReportPipeline, StatusTextAndJsonSayOneVerdict) {
    const Case& test = GetParam();
    TemporaryDirectory directory;
    report::ReportOptions options;
    options.json = "r.json";
    writeFile("HIST0000.LOG", histHeader() + test.hist);
    options.logs.push_back("HIST0000.LOG");
    if (!test.scan.empty()) {
        writeFile("CH480000.LOG", test.scan);
        options.logs.push_back("CH480000.LOG");
    }
    if (!test.limits.empty()) {
        writeFile("jig.toml", test.limits);
        options.limits = "jig.toml";
    }
    const PipelineRun run = runPipeline(options);
    EXPECT_EQ(run.status, test.status) << run.err;
    ASSERT_FALSE(run.out.empty()) << run.err;
    EXPECT_EQ(splitLines(run.out).at(0), "verdict: " + test.verdict);
    EXPECT_EQ(nlohmann::json::parse(readFile("r.json"))["verdict"], test.verdict);
}

std::vector<Case> cases() {
    const std::string quiet = scanLog(quietScans(100));
    // Bit 2 always 0 on every channel of noise over the whole scale.
    std::vector<Scan> stuck = noisyScans(200, 1);
    for (Scan& scan : stuck)
        for (unsigned& code : scan) code &= ~4u;
    return {
        {"clean_card_passes", cleanPass(), quiet, "", statusPass, "pass"},
        {"stuck_bit_is_a_fault", cleanPass(), scanLog(stuck), "", statusFault, "fault"},
        {"one_requirement_short_is_not_judged", cleanPass(), quiet, jigLimits + "[requirements]\nscans = 101\n",
         statusNotJudged, "not judged"},
    };
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReportPipeline, testing::ValuesIn(cases()), testing_support::CaseNamed());

// A rejected log: its line on the error stream given, naming the file, and no report at all.
TEST(ReportPipelineStreams, RejectedLogIsNamedOnTheErrorStreamAndNothingIsWritten) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + "not a pass row\r\n");
    report::ReportOptions options;
    options.logs = {"HIST0000.LOG"};
    options.json = "-";
    const PipelineRun run = runPipeline(options);
    EXPECT_EQ(run.status, report::exitBadInput);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("quelnix-report: HIST0000.LOG:", 0), 0u) << run.err;
}

// JSON asked for on "-" is the output stream's, in place of the text.
TEST(ReportPipelineStreams, JsonOnStandardOutputTakesTheOutputStream) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + cleanPass());
    report::ReportOptions options;
    options.logs = {"HIST0000.LOG"};
    options.json = "-";
    const PipelineRun run = runPipeline(options);
    EXPECT_EQ(run.status, statusPass) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["verdict"], "pass");
    EXPECT_EQ(run.err, "");
}

}  // namespace
