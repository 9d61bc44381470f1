// The bench utility as an operator runs it: quelnix-sim in tmux at 80x50, through the prompt, the
// monitor and the scan; ended by every signal in every phase; suspended; in a small terminal; and a
// jig's plan in a terminal and without one.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "console/terminal.hpp"
#include "support/test_support.hpp"
#include "tmux/tmux_session.hpp"

namespace {

using namespace std::chrono_literals;

const std::string program = QUELNIX_BINARY_DIR "/src/quelnix-sim";
const std::string prompt = "Please enter the Base Address for your card (in hex)";
// The scan's last line with channel 47 at +3.300 V on +-5 V: 0xD48, within the noise.
const std::string lastScanLine = "ch 47 0D4";

class EndToEndTest : public ::testing::Test {
protected:
    testing_support::TemporaryDirectory directory;
    tmux::SessionOptions options;

    void SetUp() override {
        options.workingDirectory = directory.path();
        options.environment = {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="};
    }
    std::string log(const char* name) const { return testing_support::readFile(directory.path() + "/" + name); }
    static int rows(const std::string& log) { return testing_support::rowsSoFar(log); }
    // From the prompt into the given phase (0 the prompt, 1 the monitor, 2 the scan with a row logged).
    void goToPhase(tmux::Session& session, int phase) const {
        ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
        if (phase >= 1) {
            session.sendKeys({"Enter"});
            ASSERT_TRUE(session.waitForText("Press ENTER to quit.")) << session.lastScreenText();
        }
        if (phase >= 2) {
            session.sendKeys({"Enter"});
            ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("CH480000.LOG")) >= 2; }))
                << session.lastScreenText();
        }
    }
    // Every log the run left ends with a complete line; with `emptyAllowed`, a log may hold no line at all.
    void expectWholeLogs(bool emptyAllowed = false) const {
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            const std::string bytes = testing_support::readFile(entry.path().string());
            SCOPED_TRACE(entry.path().filename().string());
            if (emptyAllowed && bytes.empty()) continue;
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        }
    }
};

TEST_F(EndToEndTest, MonitorStatisticsChannelKeyAndScan) {
    tmux::Session session({program}, options);
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
    session.type("3f0");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForTextAt(1, 1, "Quelnix is at base address 3F0.")) << session.lastScreenText();

    // A pass takes about 3 s: its minimum line, code list and maximum line land at column 50.
    ASSERT_TRUE(session.waitForTextAt(50, 3, "Minimum value is 20", 15s)) << session.lastScreenText();
    ASSERT_TRUE(session.waitForTextAt(50, 46, "Max=   20")) << session.lastScreenText();
    EXPECT_TRUE(session.waitForTextAt(30, 40, "+0=")) << session.lastScreenText();

    session.type("5");
    ASSERT_TRUE(session.waitForTextAt(1, 19,
                                      "Current channel : 5    Current gain : \xC2\xB1"
                                      "5V"))
        << session.lastScreenText();
    EXPECT_TRUE(session.waitForTextAt(1, 1, "Press SPACE for next channel.")) << "the screen is cleared and redrawn";
    EXPECT_TRUE(session.waitForTextAt(1, 20, "Press ENTER to quit."));
    EXPECT_EQ(rows(log("HIST0000.LOG")), 1) << "one row per completed pass";

    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForTextAt(1, 48, lastScanLine)) << session.lastScreenText();
    EXPECT_TRUE(session.waitForTextAt(1, 2, "ch 01 087")) << "+0.300 V on +-5 V: 0x87B";
    ASSERT_TRUE(session.waitForTextAt(40, 11,
                                      "Current gain : \xC2\xB1"
                                      "5V"))
        << session.lastScreenText();
    session.type("b");
    ASSERT_TRUE(session.waitForTextAt(40, 11, "Current gain : 0-10V")) << session.lastScreenText();
    EXPECT_TRUE(session.waitForTextAt(1, 48, "ch 47 054")) << "+3.300 V on 0-10 V: 0x548";
    EXPECT_TRUE(session.waitForTextAt(1, 2, "ch 01 007")) << "+0.300 V on 0-10 V: 0x07B";
    session.sendKeys({"Escape"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << session.lastScreenText();
    EXPECT_EQ(ending->exitStatus, 0);
    EXPECT_EQ(ending->settingsAfter, ending->settingsBefore);
    EXPECT_GE(rows(log("CH480000.LOG")), 1);
    expectWholeLogs();
}

struct SignalInPhase {
    std::string name;
    int signalNumber;
    int phase;  // 0 the prompt, 1 the monitor, 2 the scan
};

void PrintTo(const SignalInPhase& c, std::ostream* out) { *out << c.name; }

class SignalTest : public EndToEndTest, public ::testing::WithParamInterface<SignalInPhase> {};

TEST_P(SignalTest, EndsWith128PlusTheSignalAndLeavesWholeLogs) {
    const SignalInPhase& c = GetParam();
    tmux::Session session({program}, options);
    const auto pid = session.programPid();
    ASSERT_TRUE(pid);
    goToPhase(session, c.phase);
    if (HasFatalFailure()) return;
    kill(*pid, c.signalNumber);
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << session.lastScreenText();
    EXPECT_EQ(ending->exitStatus, 128 + c.signalNumber);
    EXPECT_EQ(ending->waitStatus, "signal " + std::to_string(c.signalNumber)) << "the process must die of its signal";
    EXPECT_EQ(ending->settingsAfter, ending->settingsBefore) << "the terminal settings changed";
    EXPECT_FALSE(session.alternateScreenOn());
    expectWholeLogs();
    if (c.phase >= 1) {
        EXPECT_EQ(log("HIST0000.LOG").substr(0, 13), "Channel\tRange");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, SignalTest,
    ::testing::Values(SignalInPhase{"SigintInThePrompt", SIGINT, 0}, SignalInPhase{"SigtermInThePrompt", SIGTERM, 0},
                      SignalInPhase{"SighupInThePrompt", SIGHUP, 0}, SignalInPhase{"SigintInTheMonitor", SIGINT, 1},
                      SignalInPhase{"SigtermInTheMonitor", SIGTERM, 1}, SignalInPhase{"SighupInTheMonitor", SIGHUP, 1},
                      SignalInPhase{"SigintInTheScan", SIGINT, 2}, SignalInPhase{"SigtermInTheScan", SIGTERM, 2},
                      SignalInPhase{"SighupInTheScan", SIGHUP, 2}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Every other signal that ends the process, in the scan, where both logs have rows.
std::vector<SignalInPhase> otherEndingSignalsInTheScan() {
    std::vector<int> numbers(std::begin(console::endingSignals), std::end(console::endingSignals));
    numbers.insert(numbers.end(), {SIGRTMIN, SIGRTMAX});
    std::vector<SignalInPhase> cases;
    for (const int signalNumber : numbers) {
        if (signalNumber == SIGINT || signalNumber == SIGTERM || signalNumber == SIGHUP)
            continue;  // in every phase above
        const char* abbreviation = sigabbrev_np(signalNumber);
        const std::string name = abbreviation != nullptr ? abbreviation : signalNumber == SIGRTMIN ? "RTMIN" : "RTMAX";
        cases.push_back({"Sig" + name + "InTheScan", signalNumber, 2});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SignalTest, ::testing::ValuesIn(otherEndingSignalsInTheScan()),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The orderly end comes before the signal ends the process: the line about the log's name passed
// over (a dangling link holds it) is on the screen, and the process dies of the signal,
// without a core for SIGQUIT even where core files are allowed.
class OrderlyEndTest : public EndToEndTest, public ::testing::WithParamInterface<SignalInPhase> {};

TEST_P(OrderlyEndTest, ReportsTheNamePassedOverThenDiesOfTheSignal) {
    const SignalInPhase& c = GetParam();
    ASSERT_EQ(symlink("missing-target", (directory.path() + "/HIST0000.LOG").c_str()), 0) << std::strerror(errno);
    tmux::Session session({"sh", "-c", "ulimit -c unlimited && exec \"$0\"", program}, options);
    const auto pid = session.programPid();
    ASSERT_TRUE(pid);
    // At least the monitor: the logs are named once the prompt is done.
    goToPhase(session, std::max(c.phase, 1));
    if (HasFatalFailure()) return;
    kill(*pid, c.signalNumber);
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << session.lastScreenText();
    EXPECT_EQ(ending->waitStatus, "signal " + std::to_string(c.signalNumber));
    // Its start: the whole line is wider than the terminal.
    const std::string passedOver = "quelnix-sim: passed over HIST0000.LOG (a symbolic link to nowhere): the log is";
    std::string shown;
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return (shown = session.textWithHistory()).find(passedOver) != std::string::npos;
    })) << shown;
    EXPECT_EQ(ending->settingsAfter, ending->settingsBefore) << "the terminal settings changed";
    const std::string ch48 = log("CH480000.LOG");
    ASSERT_GE(ch48.size(), 2u);
    EXPECT_EQ(ch48.substr(ch48.size() - 2), "\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(directory.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, OrderlyEndTest,
    ::testing::Values(SignalInPhase{"SigintInTheScan", SIGINT, 2}, SignalInPhase{"SigquitInTheScan", SIGQUIT, 2},
                      SignalInPhase{"SigtermInTheMonitor", SIGTERM, 1}, SignalInPhase{"SighupInTheScan", SIGHUP, 2},
                      SignalInPhase{"SigtrapInTheScan", SIGTRAP, 2}, SignalInPhase{"SigxcpuInTheScan", SIGXCPU, 2},
                      SignalInPhase{"SigsysInTheScan", SIGSYS, 2}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Conditions the bench did not choose: a file size limit that nothing lets pass (the shell's
// ulimit, with SIGXFSZ at its default), a terminal that goes away while SIGHUP is ignored (as under
// nohup), and a terminal that cannot be read (a background job with SIGTTIN ignored). The run ends
// in order each time, with whole logs and its status, and never waits or spins on.
enum class Finally { PressEsc, CloseTheTerminal, TypeAKey };

constexpr std::size_t histHeaderBytes = 19385;

struct HostileCondition {
    const char* name;
    const char* shellLine;  // run by bash, "$0" the program
    int phase;              // 0 the prompt, 1 the monitor, 2 the scan: where it ends
    Finally finally;
    const char* monitorText;  // waited for in the monitor before going on, if not null
    const char* waitStatus;   // of bash, which ends as the program does
    const char* errorLine;    // on the terminal after the run, if not null
    std::size_t histBytes;    // HIST0000.LOG's length (0 also when there is none)
};

void PrintTo(const HostileCondition& c, std::ostream* out) { *out << c.name; }

class HostileConditionTest : public EndToEndTest, public ::testing::WithParamInterface<HostileCondition> {};

TEST_P(HostileConditionTest, EndsInOrderWithWholeLogs) {
    const HostileCondition& c = GetParam();
    tmux::Session session({"bash", "-c", c.shellLine, program}, options);
    const auto pid = session.programPid();
    ASSERT_TRUE(pid);
    goToPhase(session, std::min(c.phase, 1));
    if (HasFatalFailure()) return;
    if (c.monitorText != nullptr) {
        // Printed at the cursor, the line may wrap: the rows are read as one text.
        ASSERT_TRUE(testing_support::waitUntil(
            [&] {
                std::string shown;
                for (const std::string& row : session.rows()) shown += row;
                return shown.find(c.monitorText) != std::string::npos;
            },
            15s))
            << session.lastScreenText();
    }
    if (c.phase == 2) {
        session.sendKeys({"Enter"});
        ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("CH480000.LOG")) >= 2; }))
            << session.lastScreenText();
    }
    switch (c.finally) {
        case Finally::PressEsc: session.sendKeys({"Escape"}); break;
        case Finally::CloseTheTerminal: session.closeTerminal(); break;
        case Finally::TypeAKey: session.type("3"); break;
    }
    const auto ending = session.waitForEnd(5s);
    if (!ending) kill(*pid, SIGKILL);  // with SIGHUP ignored, closing the terminal would not end it
    ASSERT_TRUE(ending) << "the run did not end";
    EXPECT_EQ(ending->waitStatus, c.waitStatus);
    expectWholeLogs(true);
    EXPECT_EQ(log("HIST0000.LOG").size(), c.histBytes);
    if (c.finally == Finally::CloseTheTerminal) return;  // nothing is left to look at
    EXPECT_EQ(ending->settingsAfter, ending->settingsBefore) << "the terminal settings changed";
    EXPECT_FALSE(session.alternateScreenOn());
    if (c.errorLine == nullptr) return;
    std::string shown;
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return (shown = session.textWithHistory()).find(c.errorLine) != std::string::npos;
    })) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, HostileConditionTest,
    ::testing::Values(
        // 10 KiB: the histogram log's header line is cut; 20 KiB: its first pass row.
        HostileCondition{"FileSizeLimitInTheHeader", "ulimit -f 10 && exec \"$0\"", 2, Finally::PressEsc,
                         "Error writing histogram log file!", "exited 1",
                         "quelnix-sim: HIST0000.LOG: stopped before its header line: File too large", 0},
        HostileCondition{"FileSizeLimitInARow", "ulimit -f 20 && exec \"$0\"", 2, Finally::PressEsc,
                         "Error writing histogram log file!", "exited 1",
                         "quelnix-sim: HIST0000.LOG: stopped after 0 rows: File too large", histHeaderBytes},
        HostileCondition{"TerminalClosedInTheMonitorWithSighupIgnored", "trap '' HUP && exec \"$0\"", 1,
                         Finally::CloseTheTerminal, nullptr, "signal 1", nullptr, histHeaderBytes},
        HostileCondition{"TerminalClosedInTheScanWithSighupIgnored", "trap '' HUP && exec \"$0\"", 2,
                         Finally::CloseTheTerminal, nullptr, "signal 1", nullptr, histHeaderBytes},
        // A job of its own, in the background: every read of the terminal fails with EIO. Once a key
        // is there to read, the prompt must end instead of spinning on it.
        HostileCondition{"UnreadableTerminalInThePrompt", "set -m; trap '' TTIN TTOU; \"$0\" & wait $!", 0,
                         Finally::TypeAKey, nullptr, "exited 129", nullptr, 0}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A shell runs two rounds; Ctrl+C in the first round's scan ends the first run in order, and the
// shell, seeing it die of SIGINT, stops there instead of starting the second.
TEST_F(EndToEndTest, CtrlCInAShellLoopEndsTheLoop) {
    tmux::Session session({"bash", "-c", program + "; " + program}, options);
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Press ENTER to quit.")) << session.lastScreenText();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("CH480000.LOG")) >= 2; })) << session.lastScreenText();
    session.sendKeys({"C-c"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << "the shell went on to the second run:\n" << session.lastScreenText();
    EXPECT_EQ(ending->waitStatus, "signal " + std::to_string(SIGINT));
    EXPECT_FALSE(std::filesystem::exists(directory.path() + "/HIST0001.LOG")) << "the second run started";
    EXPECT_EQ(ending->settingsAfter, ending->settingsBefore) << "the terminal settings changed";
    expectWholeLogs();
}

// Signals the bench was started with ignored (a shell's trap '' SIG) stay ignored: whoever started
// it asked for that. Each is sent in the scan; only Esc ends the run, with status 0.
TEST_F(EndToEndTest, SignalsIgnoredAtStartStayIgnored) {
    tmux::Session session({"bash", "-c", "trap '' USR1 USR2 TERM INT QUIT ALRM RTMIN && exec \"$0\"", program},
                          options);
    const auto pid = session.programPid();
    ASSERT_TRUE(pid);
    goToPhase(session, 2);
    if (HasFatalFailure()) return;
    for (const int signalNumber : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGRTMIN})
        ASSERT_EQ(kill(*pid, signalNumber), 0);
    const int scansBefore = rows(log("CH480000.LOG"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("CH480000.LOG")) > scansBefore + 2; }))
        << "the scan goes on after the signals: " << session.lastScreenText();
    session.sendKeys({"Escape"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << session.lastScreenText();
    EXPECT_EQ(ending->waitStatus, "exited 0");
    expectWholeLogs();
}

TEST_F(EndToEndTest, SuspendAndResumeRedrawTheWholeScreen) {
    // Job control needs an interactive shell that owns the terminal.
    options.environment.push_back("PS1=shell$ ");
    tmux::Session session({"bash", "--norc", "--noprofile", "-i"}, options);
    ASSERT_TRUE(session.waitForText("shell$")) << session.lastScreenText();
    session.type(program);
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Press ENTER to quit.")) << session.lastScreenText();

    session.sendKeys({"C-z"});
    ASSERT_TRUE(session.waitForText("Stopped")) << session.lastScreenText();
    session.sendKeys({"C-l"});  // the shell's screen, so that nothing of the program's is left
    ASSERT_TRUE(testing_support::waitUntil([&] { return !session.waitForText("Press ENTER to quit.", 100ms); }))
        << session.lastScreenText();
    session.type("fg");
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForTextAt(1, 1, "Quelnix is at base address 200.")) << session.lastScreenText();
    ASSERT_TRUE(session.waitForTextAt(1, 8, "Press 'a' to set range to")) << session.lastScreenText();
    ASSERT_TRUE(session.waitForTextAt(50, 3, "Minimum value is", 15s)) << "acquisition goes on after the resume";

    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForTextAt(1, 48, lastScanLine)) << session.lastScreenText();
    session.sendKeys({"Escape"});
    ASSERT_TRUE(session.waitForText("shell$")) << session.lastScreenText();
}

TEST_F(EndToEndTest, SmallTerminalKeepsAcquiringAndShowsTheScreenOnceLargeEnough) {
    options.rows = 24;
    tmux::Session session({program}, options);
    ASSERT_TRUE(session.waitForText("needs a terminal of at least 80 x 50")) << session.lastScreenText();
    session.sendKeys({"Enter"});  // the prompt, unseen
    ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("HIST0000.LOG")) >= 1; }, 15s))
        << "the monitor acquires";
    session.sendKeys({"Enter"});
    ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("CH480000.LOG")) >= 3; })) << "the scan acquires";
    EXPECT_TRUE(session.waitForText("this one is 80 x 24.")) << session.lastScreenText();

    session.resize(80, 50);
    ASSERT_TRUE(session.waitForTextAt(1, 48, lastScanLine)) << session.lastScreenText();
    session.resize(80, 30);
    ASSERT_TRUE(session.waitForText("this one is 80 x 30.")) << session.lastScreenText();
    const int scansBefore = rows(log("CH480000.LOG"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return rows(log("CH480000.LOG")) > scansBefore; }));

    session.sendKeys({"Escape"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << session.lastScreenText();
    EXPECT_EQ(ending->exitStatus, 0);
    expectWholeLogs();
}

// A jig's plan runs unattended the same in a terminal, in one too small for the screen, in one it
// cannot use, and without any: the logs hold exactly its steps, and the run record names their rows and the logs' digests.
struct PlanWay {
    const char* name;
    int terminalRows;          // 0: no terminal
    bool unknownTerminalType;  // run without TERM
};

void PrintTo(const PlanWay& way, std::ostream* out) { *out << way.name; }

class EndToEndTestPlanWay : public EndToEndTest, public ::testing::WithParamInterface<PlanWay> {};

TEST_P(EndToEndTestPlanWay, APlanRunsTheSameInATerminalAndWithoutOne) {
    const PlanWay& way = GetParam();
    const std::string jig = directory.path() + "/jig.toml";
    std::ofstream(jig) << "[plan]\ncard = \"SN-9\"\n[[plan.monitor]]\nchannel = 45\nrange = \"b\"\npasses = 1\n"
                          "[[plan.scan]]\nrange = \"a\"\nscans = 10\n[[plan.scan]]\nrange = \"i\"\nscans = 4\n";
    const std::vector<std::string> command = {program, "--plan", "jig.toml", "--operator", "Ann\x1b[2J"};
    std::vector<std::string> withoutTerminalType = {"env", "-u", "TERM"};
    withoutTerminalType.insert(withoutTerminalType.end(), command.begin(), command.end());
    std::string progress;
    if (way.terminalRows != 0) {
        options.rows = way.terminalRows;
        tmux::Session session(way.unknownTerminalType ? withoutTerminalType : command, options);
        const auto ending = session.waitForEnd(30s);
        ASSERT_TRUE(ending) << session.lastScreenText();
        EXPECT_EQ(ending->exitStatus, 0);
    } else {
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(directory.path());
        const testing_support::ProgramRun run = testing_support::runProgram(
            command, {.onTerminal = false, .environment = {}, .prepareChild = nullptr, .deadline = 30s});
        std::filesystem::current_path(previous);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0) << run.err;
        progress = run.err;
        // No screen without a terminal: only the verdict block of the plan's own logs.
        EXPECT_EQ(run.out.rfind("verdict: pass\ncard: SN-9\n", 0), 0u) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\n\n"), std::string::npos) << run.out;
    }
    // Whole logs: logRows takes only lines that end in CR LF.
    const auto hist = testing_support::logRows(directory.path() + "/HIST0000.LOG");
    ASSERT_EQ(hist.size(), 2u);
    EXPECT_EQ(hist[1][0] + " " + hist[1][1], "45 0-10V");
    const auto scans = testing_support::logRows(directory.path() + "/CH480000.LOG");
    ASSERT_EQ(scans.size(), 1u + 10 + 4);
    // Channel 45 (+7.500 V) clips on +-5V and reads 0xE00 on +-10V: each scan at its step's range.
    for (std::size_t row = 1; row < scans.size(); ++row) {
        SCOPED_TRACE(row);
        if (row <= 10)
            EXPECT_EQ(scans[row][45], "4095");
        else
            EXPECT_NEAR(std::stoi(scans[row][45]), 0xE00, 3);
    }
    const auto record = nlohmann::json::parse(log("RUN-HIST0000-CH480000.json"));
    EXPECT_EQ(record["end"], "complete");
    EXPECT_EQ(record["card"], "SN-9");
    EXPECT_EQ(record["operator"], "Ann\x1b[2J");
    const nlohmann::json rows = {{1, 1}, {1, 10}, {11, 14}};
    for (std::size_t step = 0; step < 3; ++step)
        EXPECT_EQ(nlohmann::json({record["steps"][step]["first_row"], record["steps"][step]["last_row"]}), rows[step]);
    for (const auto& logFile : record["logs"]) {
        const std::string name = logFile["name"];
        const auto digest = testing_support::runProgram({"sha256sum", directory.path() + "/" + name});
        EXPECT_EQ(logFile["sha256"], digest.out.substr(0, 64)) << name;
    }
    if (way.terminalRows == 0) {
        // One line to start, one as each step begins, one at the end; the operator's name escaped.
        EXPECT_EQ(progress.substr(0, progress.find('\n') + 1),
                  "quelnix-sim: plan jig.toml, 3 steps, card SN-9, operator Ann\\x1B[2J\n");
        EXPECT_NE(progress.find("quelnix-sim: step 1 of 3, monitor channel 45 at 0-10V: 0 of 1 passes, time left "
                                "to be measured\n"),
                  std::string::npos)
            << progress;
        EXPECT_NE(progress.find("quelnix-sim: step 3 of 3, scan at +-10V: 0 of 4 scans, about 0:01 left\n"),
                  std::string::npos)
            << progress;
        EXPECT_TRUE(progress.ends_with("quelnix-sim: plan complete, recorded in RUN-HIST0000-CH480000.json\n"))
            << progress;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEndTestPlanWay,
                         ::testing::Values(PlanWay{"in a terminal", 50, false},
                                           PlanWay{"in a terminal too small", 24, false},
                                           PlanWay{"in a terminal of no known type", 50, true},
                                           PlanWay{"without a terminal", 0, false}),
                         testing_support::CaseNamed());

// In a terminal the plan's step, its progress and the card are in the terminal's title, beside the
// 80x50 screen, which shows the scan as ever.
TEST_F(EndToEndTest, APlanInATerminalShowsItsProgressInTheTitle) {
    std::ofstream(directory.path() + "/jig.toml")
        << "[plan]\ncard = \"SN-9\"\n[[plan.scan]]\nrange = \"a\"\nscans = 60\n";
    tmux::Session session({program, "--plan", "jig.toml"}, options);
    const std::string start = "quelnix-sim: step 1 of 1, scan at +-5V: ";
    std::string title;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        title = session.query("#{pane_title}");
        return title.starts_with(start) && !title.starts_with(start + "0 of");
    })) << title;
    const std::size_t of = title.find(" of 60 scans, about 0:");
    ASSERT_NE(of, std::string::npos) << title;
    const int done = std::stoi(title.substr(start.size(), of - start.size()));
    EXPECT_GT(done, 0);
    EXPECT_LE(done, 60);
    EXPECT_TRUE(title.ends_with(" left, card SN-9")) << title;
    EXPECT_TRUE(session.rows().at(0).starts_with("ch 00 ")) << session.lastScreenText();
    const auto ending = session.waitForEnd(30s);
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitStatus, 4) << "the verdict of a scan of clipped inputs without limits: not judged";
}

}  // namespace
