// Programs started with standard input, output or error closed: nothing they open may take one of
// those descriptors, or their messages would land in a log or an output and corrupt it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/log_format.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

namespace {

using nlohmann::json;

const std::string binaries = QUELNIX_BINARY_DIR "/src/";

bool closeStandardError() { return ::close(STDERR_FILENO) == 0; }
bool closeStandardOutput() { return ::close(STDOUT_FILENO) == 0; }
bool closeAllThree() {
    return ::close(STDIN_FILENO) == 0 && ::close(STDOUT_FILENO) == 0 && ::close(STDERR_FILENO) == 0;
}

struct ClosedStreams {
    const char* name;
    bool (*closeThem)();
};

void PrintTo(const ClosedStreams& c, std::ostream* out) { *out << c.name; }

class ClosedStreamsTest : public ::testing::TestWithParam<ClosedStreams> {
protected:
    testing_support::TemporaryDirectory directory;
};

std::string sha256sum(const std::string& path) {
    return testing_support::runProgram({"sha256sum", path}).out.substr(0, 64);
}

// A headless plan writes progress lines on standard error from its first step on: with descriptor 2
// closed and not filled, the histogram log would be opened on it and take every one of them.
TEST_P(ClosedStreamsTest, APlanKeepsItsLogsToTheirRows) {
    std::ofstream("jig.toml") << "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 3\n";
    testing_support::RunOptions options;
    options.prepareChild = GetParam().closeThem;
    options.deadline = testing_support::defaultTimeout;
    const auto run = testing_support::runProgram({binaries + "quelnix-sim", "--plan", "jig.toml"}, options);
    ASSERT_TRUE(run.finished);
    // The plan's verdict: three scans of the simulated card's clipped inputs are over range.
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(testing_support::readFile("HIST0000.LOG"), testing_support::histHeader());
    const std::vector<std::string> scans = testing_support::logLines("CH480000.LOG");
    ASSERT_EQ(scans.size(), 4u);
    EXPECT_EQ(scans[0] + "\r\n", testing_support::scanHeader());
    const json record = json::parse(testing_support::readFile("RUN-HIST0000-CH480000.json"));
    EXPECT_EQ(record["end"], "complete");
    EXPECT_EQ(record["logs"][0]["sha256"], sha256sum("HIST0000.LOG"));
    EXPECT_EQ(record["logs"][1]["rows"], 3);
}

// The report reads the logs and writes its JSON while its text and messages have nowhere to go:
// its verdict stands, as if they had gone to a terminal.
TEST_P(ClosedStreamsTest, TheReportWritesItsOutputAndItsVerdict) {
    std::ofstream("jig.toml") << "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 3\n";
    ASSERT_EQ(testing_support::runProgram({binaries + "quelnix-sim", "--plan", "jig.toml"}).status, 4);
    const std::vector<std::string> report = {binaries + "quelnix-report", "--json", "report.json", "CH480000.LOG"};
    const auto open = testing_support::runProgram(report);
    const json expected = json::parse(testing_support::readFile("report.json"));
    testing_support::RunOptions options;
    options.prepareChild = GetParam().closeThem;
    const auto closed = testing_support::runProgram(report, options);
    EXPECT_EQ(closed.status, open.status);
    const json written = json::parse(testing_support::readFile("report.json"));
    EXPECT_EQ(written["verdict"], expected["verdict"]);
    EXPECT_EQ(written["faults"], expected["faults"]);
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStreamsTest,
                         ::testing::Values(ClosedStreams{"StandardError", closeStandardError},
                                           ClosedStreams{"StandardOutput", closeStandardOutput},
                                           ClosedStreams{"AllThree", closeAllThree}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
