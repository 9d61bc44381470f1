// A headless plan as a jig's service runs it, against what a jig can do to it: a progress pipe
// that nobody reads, a disk that fills as the record is written, a card that is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/log_format.hpp"
#include "support/report_fixtures.hpp"
#include "support/run_program.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string simulator = QUELNIX_BINARY_DIR "/src/quelnix-sim";

std::string sha256sum(const std::string& path) {
    return testing_support::runProgram({"sha256sum", path}).out.substr(0, 64);
}

class UnattendedPlanTest : public ::testing::Test {
protected:
    testing_support::TemporaryDirectory directory;
};

// A pipe, or a stream socket as a service manager's journal gives, whose reader never reads, filled
// to the last byte, its write end blocking again as the program gets it: every write on it that
// does not take care waits for ever.
enum class Channel { Pipe, Socket };

void PrintTo(Channel channel, std::ostream* out) { *out << (channel == Channel::Pipe ? "a pipe" : "a socket"); }

struct FullChannel {
    int readEnd = -1;
    int writeEnd = -1;
    explicit FullChannel(Channel kind) {
        int ends[2];
        const int made = kind == Channel::Pipe ? ::pipe2(ends, O_CLOEXEC)
                                               : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        if (made != 0) throw std::runtime_error("no pipe or socket pair");
        readEnd = ends[0];
        writeEnd = ends[1];
        if (kind == Channel::Socket) ::shutdown(readEnd, SHUT_WR);
        ::fcntl(writeEnd, F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(writeEnd, block.data(), block.size()) > 0) {}
        while (::write(writeEnd, "x", 1) > 0) {}
        ::fcntl(writeEnd, F_SETFL, 0);
    }
    ~FullChannel() {
        ::close(readEnd);
        ::close(writeEnd);
    }
};

// The wait status of `child`, or nothing when it has not ended within `deadline` (then it is killed).
std::optional<int> waitFor(pid_t child, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

// Its progress lines stuck behind a full pipe, a plan still ends on SIGTERM at once, in order: the
// logs whole to their last row and a record that says so, and the process dies of the signal.
class FullProgressTest : public UnattendedPlanTest, public ::testing::WithParamInterface<Channel> {};

TEST_P(FullProgressTest, NeitherBlocksTheRunNorItsEndingSignal) {
    std::ofstream("jig.toml") << "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 100000\n";
    FullChannel progress(GetParam());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, progress.writeEnd, STDERR_FILENO);
    std::vector<std::string> words = {simulator, "--plan", "jig.toml"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, simulator.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The scan goes on behind the full pipe: its log grows.
    EXPECT_TRUE(testing_support::waitUntil([] {
        return testing_support::rowsSoFar(testing_support::readFile("CH480000.LOG")) >= 5;
    })) << "the run stood still behind its progress pipe";
    ::kill(child, SIGTERM);
    const std::optional<int> status = waitFor(child, 5s);
    ASSERT_TRUE(status) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    const json record = json::parse(testing_support::readFile("RUN-HIST0000-CH480000.json"));
    EXPECT_EQ(record["end"], "aborted");
    EXPECT_EQ(record["aborted_by"], "SIGTERM");
    const std::vector<std::string> scans = testing_support::logLines("CH480000.LOG");
    EXPECT_EQ(record["logs"][1]["rows"], scans.size() - 1);
    EXPECT_EQ(record["steps"][0]["scans_done"], scans.size() - 1);
    EXPECT_EQ(record["logs"][1]["sha256"], sha256sum("CH480000.LOG"));
    EXPECT_TRUE(testing_support::readFile("CH480000.LOG").ends_with("\r\n"));
}

INSTANTIATE_TEST_SUITE_P(StandardError, FullProgressTest, ::testing::Values(Channel::Pipe, Channel::Socket),
                         [](const auto& instance) {
                             return std::string(instance.param == Channel::Pipe ? "Pipe" : "Socket");
                         });

// The final record cannot be written (the disk fills as it is): the provisional record written when
// the logs opened stays whole in its place and says the run never finished, and the program says so.
struct FinalRecordFault {
    const char* name;
    const char* injected;  // strace's fault on the final record's temporary file
};

void PrintTo(const FinalRecordFault& c, std::ostream* out) { *out << c.name; }

class FinalRecordFaultTest : public UnattendedPlanTest, public ::testing::WithParamInterface<FinalRecordFault> {};

TEST_P(FinalRecordFaultTest, LeavesTheProvisionalRecordAndExitsNonZero) {
    std::ofstream("jig.toml")
        << "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 3\n[[plan.scan]]\nrange = \"i\"\nscans = 2\n";
    const std::string temporary = directory.path() + "/.RUN-HIST0000-CH480000.json.final";
    const auto run = testing_support::runProgram(
        {"strace", "-f", "-qq", "-o", "/dev/null", "-E", report_fixtures::sanitizerOptionsUnderStrace(), "-P",
         temporary, "-e", std::string("inject=") + GetParam().injected, simulator, "--plan", "jig.toml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.err.ends_with("quelnix-sim: the run record RUN-HIST0000-CH480000.json was not finished: cannot "
                          "write it: No space left on device; it still says the run is running\n"))
        << run.err;
    const json record = json::parse(testing_support::readFile("RUN-HIST0000-CH480000.json"));
    EXPECT_EQ(record["end"], "running");
    ASSERT_EQ(record["steps"].size(), 2u);
    for (const json& step : record["steps"]) {
        EXPECT_EQ(step["scans_done"], 0);
        EXPECT_EQ(step["first_row"], nullptr);
    }
    EXPECT_EQ(record["scan_stretches"], json::array());
    EXPECT_EQ(record["started"], record["ended"]);
    EXPECT_FALSE(record.contains("ended_in_step"));
    // The logs themselves are whole: only the record failed.
    EXPECT_EQ(testing_support::logLines("CH480000.LOG").size(), 1u + 3 + 2);
    EXPECT_FALSE(std::filesystem::exists(temporary)) << "the temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(DiskFull, FinalRecordFaultTest,
                         ::testing::Values(FinalRecordFault{"Write", "write:error=ENOSPC"},
                                           FinalRecordFault{"Fsync", "fsync:error=ENOSPC"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Without a fault the provisional record is replaced whole, under its own name, by the final one.
TEST_F(UnattendedPlanTest, TheFinalRecordReplacesTheProvisionalOne) {
    std::ofstream("jig.toml") << "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 3\n";
    const auto run = testing_support::runProgram({simulator, "--plan", "jig.toml"});
    EXPECT_EQ(run.status, 4) << "the verdict of three scans: not judged" << run.err;
    const json record = json::parse(testing_support::readFile("RUN-HIST0000-CH480000.json"));
    EXPECT_EQ(record["end"], "complete");
    EXPECT_EQ(record["steps"][0]["scans_done"], 3);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 4u) << "jig.toml, the two logs and one record, nothing else";
}

// A card that does not answer stops the plan at the first scan, or the first pass, that shows every
// channel at one end code, with status 3 and the report's words; one channel at an end is no such card.
struct CardAnswer {
    const char* name;
    std::vector<std::string> faults;
    std::string plan;
    int status;
    std::string lastLine;
    unsigned passes;  // rows of each log
    unsigned scans;
};

void PrintTo(const CardAnswer& c, std::ostream* out) { *out << c.name; }

class CardAnswerTest : public UnattendedPlanTest, public ::testing::WithParamInterface<CardAnswer> {};

TEST_P(CardAnswerTest, AMissingCardStopsThePlanAtOnce) {
    const CardAnswer& c = GetParam();
    std::ofstream("jig.toml") << c.plan;
    std::vector<std::string> words = {simulator, "--plan", "jig.toml"};
    for (const std::string& fault : c.faults) words.insert(words.end(), {"--fault", fault});
    const auto started = std::chrono::steady_clock::now();
    testing_support::RunOptions options;
    options.deadline = 20s;
    const auto run = testing_support::runProgram(words, options);
    ASSERT_TRUE(run.finished);
    // A pass takes 3 s: one pass and a little, not the hours of the plan.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.lastLine)) << run.err;
    EXPECT_EQ(testing_support::logLines("HIST0000.LOG").size(), 1 + c.passes);
    EXPECT_EQ(testing_support::logLines("CH480000.LOG").size(), 1 + c.scans);
    const json record = json::parse(testing_support::readFile("RUN-HIST0000-CH480000.json"));
    if (c.status == 4) {
        EXPECT_EQ(record["end"], "complete");
    } else {
        EXPECT_EQ(record["end"], "aborted");
        EXPECT_EQ(record["aborted_by"], "card absent");
        EXPECT_EQ(record["ended_in_step"], 1);
    }
}

const std::string longScan = "[plan]\n[[plan.scan]]\nrange = \"a\"\nscans = 100000\n";
const std::string longMonitor =
    "[plan]\n[[plan.monitor]]\nchannel = 3\nrange = \"a\"\npasses = 1000\n[[plan.scan]]\nrange = \"a\"\nscans = 100\n";
const std::string absentLine =
    "quelnix-sim: plan stopped in step 1: card absent: every channel reads 4095 (no card at base address 200: the "
    "empty bus reads 0xFF), recorded in RUN-HIST0000-CH480000.json\n";

std::vector<std::string> everyBitStuckAtZero() {
    std::vector<std::string> faults;
    for (int bit = 0; bit < 12; ++bit) faults.push_back("stuck-bit:" + std::to_string(bit) + "=0");
    return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, CardAnswerTest,
    ::testing::Values(
        CardAnswer{"AbsentInTheScan", {"absent-card"}, longScan, 3, absentLine, 0, 1},
        CardAnswer{"AbsentInTheMonitor", {"absent-card"}, longMonitor, 3, absentLine, 1, 0},
        CardAnswer{"EveryCodeZero", everyBitStuckAtZero(), longScan, 3,
                   "quelnix-sim: plan stopped in step 1: card absent: every channel reads 0 (the card does not "
                   "answer), recorded in RUN-HIST0000-CH480000.json\n",
                   0, 1},
        // Channel 45 (+7.5 V) clips at 4095 on +-5V: its pass is all 4095, the other channels are not.
        CardAnswer{"OneChannelAtTheTop",
                   {},
                   "[plan]\n[[plan.monitor]]\nchannel = 45\nrange = \"a\"\npasses = 1\n[[plan.scan]]\nrange = "
                   "\"a\"\nscans = 2\n",
                   4,  // the plan ran whole; its verdict is not judged (the clipped inputs are over range)
                   "quelnix-sim: plan complete, recorded in RUN-HIST0000-CH480000.json\n",
                   1,
                   2}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
