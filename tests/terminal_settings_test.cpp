// What the terminal front-end leaves curses and the terminal set to when it opens a terminal.
#include <gtest/gtest.h>

#include <curses.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <ostream>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/terminal.hpp"
#include "support/test_support.hpp"

namespace {

// What the terminal front-end leaves curses and the terminal set to, read back in a child that opens it
// on a pseudo-terminal of its own. A lost setting is felt, not seen: without the Esc delay a bare Esc
// waits curses' whole second, without cbreak every key waits for Enter, and with raw mode or flow
// control Ctrl+C, Ctrl+S and Ctrl+Q no longer do what the operator expects.
struct TerminalSettings {
    bool opened = false;
    int escapeDelay = -1;          // get_escdelay(), in ms
    bool lineEditing = true;       // ICANON
    bool terminalEcho = true;      // ECHO
    bool signalKeys = false;       // ISIG: Ctrl+C, Ctrl+\ and Ctrl+Z stay signals
    bool enterAsNewline = true;    // ICRNL: Enter would arrive as 10 instead of the PC's 13
    bool flowControl = true;       // IXON
    bool keyReadReturned = false;  // a key read with nothing typed returns at once
};

struct OpenedTerminal {
    TerminalSettings settings;
    std::string sent;  // every byte the front-end sent to its terminal
};

OpenedTerminal openTerminalFrontend(const char* escapeDelayVariable) {
    OpenedTerminal result;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int reply[2];
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || pipe(reply) != 0) {
        ADD_FAILURE() << "no pseudo-terminal or pipe: " << std::strerror(errno);
        return result;
    }
    const std::string programSide = ptsname(terminal);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 80;
    ioctl(terminal, TIOCSWINSZ, &size);
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // a key read that blocks ends the child instead of the test
        setsid();
        const int side = open(programSide.c_str(), O_RDWR);
        dup2(side, STDIN_FILENO);
        dup2(side, STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        escapeDelayVariable != nullptr ? setenv("ESCDELAY", escapeDelayVariable, 1) : unsetenv("ESCDELAY");
        TerminalSettings settings;
        {
            console::TerminalFrontend frontend;
            frontend.open();
            settings.opened = true;
            settings.escapeDelay = get_escdelay();
            termios modes{};
            tcgetattr(STDIN_FILENO, &modes);
            settings.lineEditing = (modes.c_lflag & ICANON) != 0;
            settings.terminalEcho = (modes.c_lflag & ECHO) != 0;
            settings.signalKeys = (modes.c_lflag & ISIG) != 0;
            settings.enterAsNewline = (modes.c_iflag & ICRNL) != 0;
            settings.flowControl = (modes.c_iflag & IXON) != 0;
            frontend.collectKeys();
            settings.keyReadReturned = true;
            frontend.close();
        }
        (void)!write(reply[1], &settings, sizeof settings);
        _exit(0);
    }
    close(reply[1]);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (int status = 0;;) {
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
            result.sent.append(buffer, static_cast<std::size_t>(got));
        if (waitpid(child, &status, WNOHANG) == child) break;
        usleep(5'000);
    }
    if (read(reply[0], &result.settings, sizeof result.settings) != sizeof result.settings)
        ADD_FAILURE() << "the child did not report";
    close(reply[0]);
    close(terminal);
    return result;
}

struct SettingCase {
    const char* name;
    const char* escapeDelayVariable;
    int escapeDelay;
};

void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

std::vector<SettingCase> settingCases() {
    return {
        {"its own Esc delay instead of curses' second", nullptr, 25},
        {"the operator's ESCDELAY wins", "200", 200},
    };
}

class TerminalSettingsOfTheFrontEnd : public testing::TestWithParam<SettingCase> {};

TEST_P(TerminalSettingsOfTheFrontEnd, SetTheEscDelayAndTheTerminalsModes) {
    const SettingCase& c = GetParam();
    const OpenedTerminal opened = openTerminalFrontend(c.escapeDelayVariable);
    const TerminalSettings& settings = opened.settings;
    ASSERT_TRUE(settings.opened);
    EXPECT_EQ(settings.escapeDelay, c.escapeDelay);
    EXPECT_FALSE(settings.lineEditing) << "keys must come one at a time (cbreak)";
    EXPECT_FALSE(settings.terminalEcho);
    EXPECT_TRUE(settings.signalKeys) << "cbreak, not raw: Ctrl+C must stay SIGINT";
    EXPECT_FALSE(settings.enterAsNewline) << "Enter must arrive as 13";
    EXPECT_FALSE(settings.flowControl) << "Ctrl+S would freeze the screen";
    EXPECT_TRUE(settings.keyReadReturned) << "reading keys must not wait (nodelay)";
    // xterm's keypad transmit mode (smkx), which curses sends once keypad is on: without it the
    // cursor keys come in the other mode's sequences, which curses then does not know.
    EXPECT_NE(opened.sent.find("\x1b[?1h\x1b="), std::string::npos) << "keypad mode was never turned on";
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalSettingsOfTheFrontEnd, testing::ValuesIn(settingCases()),
                         testing_support::CaseNamed());

}  // namespace
