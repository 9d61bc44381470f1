// The terminal front-end end to end: the simulated program in tmux, keys typed, the screen and its
// colours read back, and the terminal given back on every way out.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "console/terminal.hpp"
#include "support/test_support.hpp"
#include "tmux/tmux_session.hpp"

namespace {

const std::string program = QUELNIX_BINARY_DIR "/src/quelnix-sim";
const std::string prompt = "Please enter the Base Address for your card (in hex)";
const std::string plusMinus = "\xC2\xB1";  // how the terminal shows the byte 0xF1: U+00B1 in UTF-8
constexpr int terminalBlack = 0, terminalBlue = 4, terminalLightGrey = 7;

class TerminalTest : public ::testing::Test {
protected:
    testing_support::TemporaryDirectory directory;  // the program writes its logs to its current directory
    tmux::SessionOptions options;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(program)) << program << " is missing: build the quelnix-sim target first";
        options.workingDirectory = directory.path();
        options.environment = {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="};
    }

    static void expectTerminalGivenBack(tmux::Session& session, const tmux::Ending& ending) {
        EXPECT_FALSE(ending.settingsBefore.empty());
        EXPECT_EQ(ending.settingsAfter, ending.settingsBefore) << "the terminal settings (stty -g) changed";
        EXPECT_FALSE(session.alternateScreenOn()) << "the alternate screen was left on";
    }

    // From the base address prompt, at the default address, into the monitor.
    static void enterMonitor(tmux::Session& session) {
        ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
        session.sendKeys({"Enter"});
        ASSERT_TRUE(session.waitForText("Press ENTER to quit.")) << session.lastScreenText();
    }
};

struct TerminalType {
    const char* name;     // TERM
    const char* label;    // the test's name
    int whiteForeground;  // how PC white (15) arrives: a bright colour, or light grey made bold
    bool whiteBold;
};

void PrintTo(const TerminalType& type, std::ostream* out) { *out << "TERM=" << type.name; }

class FullRunTest : public TerminalTest, public ::testing::WithParamInterface<TerminalType> {};

TEST_P(FullRunTest, PromptInWhiteOnBlueThenMonitorAndScanUntilEsc) {
    const TerminalType& type = GetParam();
    options.terminalType = type.name;
    tmux::Session session({program}, options);
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();

    // The box covers columns 5-75 of rows 5-19 in white on blue; around it the screen is light grey
    // on black. Red instead of blue would mean the PC's colour numbers went out unchanged.
    const std::vector<tmux::StyledRow> cells = session.styledRows();
    ASSERT_GE(cells.size(), 20u);
    struct Spot {
        std::size_t column, row;
        bool inBox;
    };
    for (const Spot spot : {Spot{5, 5, true}, Spot{75, 19, true}, Spot{10, 10, true}, Spot{4, 5, false},
                            Spot{76, 19, false}, Spot{5, 4, false}, Spot{75, 20, false}}) {
        SCOPED_TRACE("column " + std::to_string(spot.column) + ", row " + std::to_string(spot.row));
        ASSERT_GE(cells[spot.row - 1].size(), spot.column);
        const tmux::StyledCell& cell = cells[spot.row - 1][spot.column - 1];
        EXPECT_EQ(cell.background, spot.inBox ? terminalBlue : terminalBlack);
        EXPECT_EQ(cell.foreground, spot.inBox ? type.whiteForeground : terminalLightGrey);
        EXPECT_EQ(cell.bold, spot.inBox && type.whiteBold);
    }
    EXPECT_EQ(session.cursor(), std::make_pair(10, 11)) << "the cursor waits behind the '>' at column 11, row 12";

    // Typed keys reach the line input, Backspace included, and the echo shows with the cursor behind it.
    session.type("39");
    session.sendKeys({"BSpace"});
    session.type("00");
    ASSERT_TRUE(session.waitForTextAt(10, 12, ">300")) << session.lastScreenText();
    EXPECT_EQ(session.cursor(), std::make_pair(13, 11));
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForText("Quelnix is at base address 300.")) << session.lastScreenText();
    ASSERT_TRUE(session.waitForText("Press 'a' to set range to " + plusMinus + "5V.")) << session.lastScreenText();

    session.sendKeys({"Enter"});
    const std::regex lastChannel("ch 47 0D4[0-9A-F]");  // +3.300 V on range a: 0xD48 within the noise
    ASSERT_TRUE(testing_support::waitUntil([&] {
        const std::vector<std::string> rows = session.rows();
        return rows.size() >= 48 && rows[0].starts_with("ch 00 ") && std::regex_search(rows[47], lastChannel);
    })) << session.lastScreenText();

    session.sendKeys({"Escape"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << "Esc did not end the scan:\n" << session.lastScreenText();
    EXPECT_EQ(ending->exitStatus, 0);
    EXPECT_EQ(ending->waitStatus, "exited 0");
    expectTerminalGivenBack(session, *ending);
}

INSTANTIATE_TEST_SUITE_P(Terminals, FullRunTest,
                         ::testing::Values(TerminalType{"tmux-256color", "SixteenColours", 15, false},
                                           TerminalType{"screen", "EightColours", 7, true}),
                         [](const auto& instance) { return std::string(instance.param.label); });

struct WayOut {
    const char* name;
    void (*end)(tmux::Session& session, pid_t program);
    int exitStatus;
    const char* waitStatus;  // the process dies of its signal; a crash may leave a core as well
};

void PrintTo(const WayOut& wayOut, std::ostream* out) { *out << wayOut.name; }

class WayOutTest : public TerminalTest, public ::testing::WithParamInterface<WayOut> {};

// A signal ends the run in order, then the process dies of it (the shell shows 128 + its number);
// a crash still gives the terminal back before it dies of its signal.
TEST_P(WayOutTest, EndsWithItsStatusAndGivesTheTerminalBack) {
    tmux::Session session({program}, options);
    const auto pid = session.programPid();
    ASSERT_TRUE(pid);
    enterMonitor(session);
    GetParam().end(session, *pid);
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << "the program did not end:\n" << session.lastScreenText();
    EXPECT_EQ(ending->exitStatus, GetParam().exitStatus);
    const std::string waitStatus = GetParam().waitStatus;
    EXPECT_TRUE(ending->waitStatus == waitStatus || ending->waitStatus == waitStatus + " core") << ending->waitStatus;
    expectTerminalGivenBack(session, *ending);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WayOutTest,
    ::testing::Values(
        WayOut{"Sigterm", [](tmux::Session&, pid_t pid) { kill(pid, SIGTERM); }, 128 + SIGTERM, "signal 15"},
        WayOut{"CtrlC", [](tmux::Session& session, pid_t) { session.sendKeys({"C-c"}); }, 128 + SIGINT, "signal 2"},
        WayOut{"CrashBySigsegv", [](tmux::Session&, pid_t pid) { kill(pid, SIGSEGV); }, 128 + SIGSEGV, "signal 11"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Which signals end a process that leaves them at their default action: each is raised in a child
// of its own, without a core file.
std::set<int> signalsThatEndAProcessByDefault() {
    std::set<int> ending;
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
        // Nobody can handle SIGKILL and SIGSTOP; the numbers below SIGRTMIN that have no name are the
        // C library's own.
        if (signalNumber == SIGKILL || signalNumber == SIGSTOP) continue;
        if (signalNumber < SIGRTMIN && sigabbrev_np(signalNumber) == nullptr) continue;
        const pid_t child = fork();
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
            std::signal(signalNumber, SIG_DFL);
            sigset_t all;
            sigfillset(&all);
            sigprocmask(SIG_UNBLOCK, &all, nullptr);
            raise(signalNumber);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            continue;
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) ending.insert(signalNumber);
    }
    return ending;
}

// The one table of ending signals holds every signal whose default action ends the process, but
// the crash signals and SIGXFSZ, and the list in docs/console.md names exactly those.
TEST(EndingSignalsTest, AreEverySignalThatEndsAProcessByDefaultAndTheConsoleDocumentListsThem) {
    std::set<int> handled(std::begin(console::endingSignals), std::end(console::endingSignals));
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) handled.insert(signalNumber);
    std::set<int> expected = signalsThatEndAProcessByDefault();
    for (const int apart : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGXFSZ}) EXPECT_EQ(expected.erase(apart), 1u);
    EXPECT_EQ(handled, expected);

    const std::string document = testing_support::readFile(QUELNIX_SOURCE_DIR "/docs/console.md");
    const std::string begin = "<!-- ending-signals:begin -->", end = "<!-- ending-signals:end -->";
    const std::size_t from = document.find(begin), to = document.find(end);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to)
        << "the list in docs/console.md is missing";
    const std::string list = document.substr(from + begin.size(), to - from - begin.size());
    std::set<std::string> listed;
    const std::regex name("`(SIG[A-Z0-9]+)`");
    for (auto match = std::sregex_iterator(list.begin(), list.end(), name); match != std::sregex_iterator(); ++match)
        listed.insert((*match)[1]);
    std::set<std::string> tabled = {"SIGRTMIN", "SIGRTMAX"};
    for (const int signalNumber : console::endingSignals)
        tabled.insert(std::string("SIG") + sigabbrev_np(signalNumber));
    EXPECT_EQ(listed, tabled);
}

// A modified key as tmux sends it (by tmux's key name), on a terminal whose description names the
// modified keys (tmux-256color) and on one that does not (screen), where they arrive as bytes.
struct ModifiedKey {
    const char* label;
    const char* tmuxKey;
    const char* terminalType;
};

void PrintTo(const ModifiedKey& key, std::ostream* out) { *out << key.tmuxKey << " on TERM=" << key.terminalType; }

class ModifiedKeyTest : public TerminalTest, public ::testing::WithParamInterface<ModifiedKey> {
protected:
    void SetUp() override {
        TerminalTest::SetUp();
        options.terminalType = GetParam().terminalType;
    }
    int scansLogged() const {
        return testing_support::rowsSoFar(testing_support::readFile(directory.path() + "/CH480000.LOG"));
    }
};

// In the monitor the key is a two-code key: it ends the phase as Enter does, and its second code,
// a letter's code, is dropped with the phase; the range stays what it was.
class ModifiedKeyInTheMonitorTest : public ModifiedKeyTest {};

TEST_P(ModifiedKeyInTheMonitorTest, EndsThePhaseAndLeavesTheRange) {
    tmux::Session session({program}, options);
    enterMonitor(session);
    session.sendKeys({GetParam().tmuxKey});
    ASSERT_TRUE(session.waitForTextAt(40, 10, "Press ESC to exit.")) << "the monitor did not end:\n"
                                                                     << session.lastScreenText();
    EXPECT_TRUE(session.waitForTextAt(40, 11, "Current gain : " + plusMinus + "5V")) << session.lastScreenText();
    session.sendKeys({"Escape"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << session.lastScreenText();
    EXPECT_EQ(ending->waitStatus, "exited 0");
}

INSTANTIATE_TEST_SUITE_P(Keys, ModifiedKeyInTheMonitorTest,
                         ::testing::Values(ModifiedKey{"AltB", "M-b", "tmux-256color"},
                                           ModifiedKey{"ShiftF1", "S-F1", "tmux-256color"},
                                           ModifiedKey{"AltBOnScreen", "M-b", "screen"},
                                           ModifiedKey{"ShiftF1OnScreen", "S-F1", "screen"},
                                           ModifiedKey{"CtrlLeft", "C-Left", "tmux-256color"},
                                           ModifiedKey{"AltDownOnScreen", "M-Down", "screen"}),
                         [](const auto& instance) { return std::string(instance.param.label); });

// In the scan a two-code key is dropped whole: the run goes on scanning at the same range, and a
// bare Esc then ends it.
class ModifiedKeyInTheScanTest : public ModifiedKeyTest {};

TEST_P(ModifiedKeyInTheScanTest, LeavesTheRunScanningUntilEsc) {
    tmux::Session session({program}, options);
    enterMonitor(session);
    session.sendKeys({"Enter"});
    ASSERT_TRUE(session.waitForTextAt(40, 10, "Press ESC to exit.")) << session.lastScreenText();
    ASSERT_TRUE(testing_support::waitUntil([&] { return scansLogged() >= 1; })) << session.lastScreenText();

    session.sendKeys({GetParam().tmuxKey});
    // Every scan takes one key code: three scans on, the key has been taken.
    const int scansBefore = scansLogged();
    ASSERT_TRUE(testing_support::waitUntil([&] { return scansLogged() >= scansBefore + 3; }))
        << "the scan stopped after " << GetParam().tmuxKey << ":\n"
        << session.lastScreenText();
    EXPECT_TRUE(session.waitForTextAt(40, 11, "Current gain : " + plusMinus + "5V")) << session.lastScreenText();

    session.sendKeys({"Escape"});
    const auto ending = session.waitForEnd();
    ASSERT_TRUE(ending) << "a bare Esc did not end the scan:\n" << session.lastScreenText();
    EXPECT_EQ(ending->waitStatus, "exited 0");
    expectTerminalGivenBack(session, *ending);
}

INSTANTIATE_TEST_SUITE_P(Keys, ModifiedKeyInTheScanTest,
                         ::testing::Values(ModifiedKey{"AltC", "M-c", "tmux-256color"},
                                           ModifiedKey{"CtrlLeft", "C-Left", "tmux-256color"},
                                           ModifiedKey{"AltCOnScreen", "M-c", "screen"},
                                           ModifiedKey{"CtrlLeftOnScreen", "C-Left", "screen"}),
                         [](const auto& instance) { return std::string(instance.param.label); });

TEST_F(TerminalTest, SmallTerminalShowsNoticeUntilItIsLargeEnough) {
    options.rows = 24;
    tmux::Session session({program}, options);
    ASSERT_TRUE(session.waitForText("quelnix-sim needs a terminal of at least 80 x 50 characters;"))
        << session.lastScreenText();
    EXPECT_TRUE(session.waitForText("this one is 80 x 24.")) << session.lastScreenText();
    EXPECT_TRUE(session.waitForText("Make the window larger or the font smaller")) << session.lastScreenText();

    session.resize(80, 50);
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();

    session.resize(100, 30);
    ASSERT_TRUE(session.waitForText("this one is 100 x 30.")) << session.lastScreenText();
    session.resize(100, 60);  // larger than needed: the screen sits at the top left
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
}

// A text console has no window: the notice names the font that gives 50 rows, on one screen of the
// console's usual 25 rows and still whole at 24, and the screen comes up once the console grows.
TEST_F(TerminalTest, SmallLinuxConsoleNamesTheFontThatGivesFiftyRows) {
    options.terminalType = "linux";
    options.rows = 25;
    tmux::Session session({program}, options);
    for (const int rows : {25, 24}) {
        SCOPED_TRACE("80 x " + std::to_string(rows));
        session.resize(80, rows);
        const std::vector<std::string> notice = {
            "quelnix-sim needs a terminal of at least 80 x 50 characters;",
            "this one is 80 x " + std::to_string(rows) + ".",
            "On the Linux console, an 8-pixel font gives 50 rows:",
            "setfont Lat15-VGA8 (the font is in the package console-setup-linux),",
            "or boot with the kernel parameter vga=0x0F01.",
            "The screen appears as soon as it fits.",
        };
        ASSERT_TRUE(testing_support::waitUntil([&] {
            const std::vector<std::string> shown = session.rows();
            return shown.size() >= notice.size() && std::equal(notice.begin(), notice.end(), shown.begin());
        })) << session.lastScreenText();
    }
    session.resize(80, 50);
    ASSERT_TRUE(session.waitForTextAt(10, 10, prompt)) << session.lastScreenText();
}

}  // namespace
