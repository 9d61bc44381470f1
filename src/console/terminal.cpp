// The terminal front-end: takes the terminal and gives it back as it found it, shows the emulated
// screen through ncursesw and reads keys. Its colours and its signals have files of their own.
#include "console/terminal.hpp"

#include <curses.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "console/cp437.hpp"
#include "console/key_translation.hpp"
#include "console/linux_console.hpp"
#include "console/real_clock.hpp"
#include "console/terminal_private.hpp"
#include "messages/format.hpp"
#include "messages/program_name.hpp"

namespace console {

namespace {

// real_clock::sleepUntil takes the wake-up flag as an int.
static_assert(std::is_same_v<std::sig_atomic_t, int>);

constexpr std::int64_t frameInterval = 16'000'000;  // terminals repaint at about 60 Hz
constexpr int escapeDelayMilliseconds = 25;
constexpr std::int64_t noDeadline = INT64_MAX;

bool terminalOpen = false;  // the terminal is one per process

[[gnu::format(printf, 1, 2)]] std::runtime_error failure(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string text = messages::formatted(format, arguments);
    va_end(arguments);
    return std::runtime_error(text);
}

// Writes the text from the top-left corner, breaking lines between words where it can.
void writeWordWrapped(const char* text) {
    int row = 0, column = 0;
    for (const char* word = text; *word != '\0';) {
        if (*word == '\n' || *word == ' ') {
            if (*word == '\n') {
                ++row;
                column = 0;
            } else if (column > 0) {
                ++column;
            }
            ++word;
            continue;
        }
        const int length = static_cast<int>(std::strcspn(word, " \n"));
        if (column > 0 && column + length > COLS) {
            ++row;
            column = 0;
        }
        mvwaddnstr(stdscr, row, column, word, length);  // a word longer than a line wraps by itself
        column += length;
        if (column >= COLS) {
            row += column / COLS;
            column %= COLS;
        }
        word += length;
    }
}

// The PC codes of a key curses recognised. Keys it has no constant for are numbered as it finds them
// in the terminal description: the modified cursor keys are known by their capability's name, and
// F13 and up (Shift, Ctrl and Alt with F1-F12 in xterm-style descriptions) by their sequence.
keys::KeyCodes codesOfCursesKey(int key) {
    if (const keys::KeyCodes codes = keys::fromCursesKey(key); codes.count > 0) return codes;
    constexpr int lastFunctionKey = 63;
    if (key > KEY_F(12) && key <= KEY_F(lastFunctionKey)) {
        char name[8];
        std::snprintf(name, sizeof name, "kf%d", key - KEY_F(0));
        const char* sequence = tigetstr(name);
        if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) return {};
        return keys::fromEscapeSequence(sequence);
    }
    if (const char* name = keyname(key)) return keys::fromKeyName(name);
    return {};
}

// A terminal that has gone away (its window closed, its line hung up) ends the run as its hang-up
// would, whether or not SIGHUP reached the program: a parent such as nohup may have it ignored, and
// the run must not go on, driving the card, with nobody at the bench.
void noteTerminalGone(short events) {
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) noteEndSignal(SIGHUP);
}

// Ctrl+S and Ctrl+Q must reach the program as keys: a frozen output would stall the acquisition.
void turnOffFlowControl() {
    termios modes{};
    if (tcgetattr(terminalFd, &modes) != 0) return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tcsetattr(terminalFd, TCSADRAIN, &modes);
    def_prog_mode();  // curses restores these modes after a suspend
}

}  // namespace

TerminalFrontend::~TerminalFrontend() { close(); }

void TerminalFrontend::open() {
    if (isOpen) return;
    if (terminalOpen) throw std::logic_error("the terminal front-end is already open");

    // Only the character type: number formats on the screen and in the logs keep their decimal point.
    std::setlocale(LC_CTYPE, "");
    if (isatty(STDIN_FILENO) == 0)
        throw failure(
            "standard input is not a terminal (start the program from a terminal, without redirecting its input)");
    if (isatty(terminalFd) == 0)
        throw failure(
            "standard output is not a terminal (start the program from a terminal, without redirecting its output)");
    if (tcgetattr(terminalFd, &termiosAtStart) != 0)
        throw failure("cannot read the settings of the terminal: %s (start the program from a terminal)",
                      std::strerror(errno));
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == '\0')
        throw failure("the terminal type is not set (set TERM to the terminal's type, such as TERM=xterm-256color)");

    // Our handlers go in first, so that curses installs none of its own (it would end the process on
    // SIGINT, and redraw from inside its SIGTSTP handler).
    forEachEndingSignal([](int signalNumber) { takeSignal(signalNumber, onEndSignal, SA_RESTART); });
    for (int signalNumber : eventSignals) takeSignal(signalNumber, onEventSignal, SA_RESTART);

    auto unusableType = [type] {
        return failure(
            "the terminal type \"%s\" is not known or cannot place the cursor (set TERM to the terminal's "
            "type, such as TERM=xterm-256color, or install its terminfo entry)",
            type);
    };
    use_tioctl(TRUE);  // the size the terminal reports beats stale LINES and COLUMNS
    cursesScreen = newterm(nullptr, stdout, stdin);
    if (cursesScreen == nullptr) {
        giveBackSignals();
        throw unusableType();
    }
    const char* cursorAddress = tigetstr("cup");
    if (cursorAddress == nullptr || cursorAddress == reinterpret_cast<const char*>(-1)) {  // such as TERM=dumb
        endwin();
        delscreen(cursesScreen);
        cursesScreen = nullptr;
        tcsetattr(terminalFd, TCSADRAIN, &termiosAtStart);
        giveBackSignals();
        throw unusableType();
    }
    terminalOpen = true;
    isOpen = true;

    captureLeaveSequence();
    terminalTaken = 1;
    const stack_t crashStackArea{crashStack, 0, sizeof crashStack};
    sigaltstack(&crashStackArea, &savedStack);
    // sa_flags is an int, and SA_RESETHAND its sign bit.
    constexpr int crashFlags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    for (int signalNumber : crashSignals) takeSignal(signalNumber, onCrash, crashFlags);

    cbreak();  // not raw: Ctrl+C stays SIGINT, Ctrl+\ SIGQUIT and Ctrl+Z SIGTSTP
    noecho();
    nonl();  // Enter arrives as 13, as on the PC
    intrflush(stdscr, FALSE);
    keyWindow = newpad(1, 1);  // reading keys from a pad never refreshes anything
    keypad(keyWindow, TRUE);
    nodelay(keyWindow, TRUE);
    // A bare Esc would otherwise wait a whole second for the rest of a key sequence.
    if (std::getenv("ESCDELAY") == nullptr) set_escdelay(escapeDelayMilliseconds);
    turnOffFlowControl();
    setUpColours();
    chooseGlyphs();
    real_clock::lowerTimerSlack();

    drawnCellsValid = false;
    redrawWanted = true;
    showingSizeNotice = false;
    cursorHidden = false;
    const std::int64_t openedAt = real_clock::now();
    drawFrame(openedAt);
}

namespace {

const char* capability(const char* name) {
    const char* sequence = tigetstr(name);
    return sequence == nullptr || sequence == reinterpret_cast<const char*>(-1) ? nullptr : sequence;
}

// xterm's window operations: push and pop the title (22 and 23; 0 for both icon and window title).
// Terminals that do not know them ignore a CSI sequence they cannot parse.
constexpr const char* pushTitle = "\x1b[22;0t";
constexpr const char* popTitle = "\x1b[23;0t";

}  // namespace

void TerminalFrontend::showStatus(const std::string& text) {
    if (!isOpen) return;
    const char* toStatus = capability("tsl");
    const char* fromStatus = capability("fsl");
    const char* type = std::getenv("TERM");
    const bool xtermTitle = type != nullptr && std::string_view(type).starts_with("xterm");
    if ((toStatus == nullptr || fromStatus == nullptr) && !xtermTitle) return;  // the Linux console, say
    std::string shown;
    for (const char byte : text) shown += byte >= 0x20 && byte < 0x7F ? byte : '?';
    // Between frames, after curses has sent everything: the sequence goes out whole, and never
    // into the middle of one of curses's own.
    std::fflush(stdout);
    if (!titleSaved) std::fputs(pushTitle, stdout);
    titleSaved = true;
    if (toStatus != nullptr && fromStatus != nullptr) {
        std::fputs(toStatus, stdout);
        std::fputs(shown.c_str(), stdout);
        std::fputs(fromStatus, stdout);
    } else {
        std::fprintf(stdout, "\x1b]2;%s\a", shown.c_str());
    }
    std::fflush(stdout);
}

void TerminalFrontend::close() {
    if (!isOpen) return;
    if (frameWanted()) drawFrame(real_clock::now());  // the last screen, for terminals without an alternate screen
    if (titleSaved) {
        std::fputs(popTitle, stdout);
        std::fflush(stdout);
        titleSaved = false;
    }
    endwin();
    terminalTaken = 0;
    tcsetattr(terminalFd, TCSADRAIN, &termiosAtStart);
    giveBackSignals();
    sigaltstack(&savedStack, nullptr);
    delwin(keyWindow);
    keyWindow = nullptr;
    delscreen(cursesScreen);
    cursesScreen = nullptr;
    isOpen = false;
    terminalOpen = false;
}

std::int64_t TerminalFrontend::now() { return real_clock::now(); }

// The real glyph where the locale can encode it in one column; the ASCII stand-in elsewhere.
void TerminalFrontend::chooseGlyphs() {
    for (int byte = 0; byte < 256; ++byte) {
        const auto glyph = static_cast<wchar_t>(cp437::toUnicode(static_cast<std::uint8_t>(byte)));
        char encoded[MB_LEN_MAX];
        std::mbstate_t state{};
        const bool shows = std::wcrtomb(encoded, glyph, &state) != static_cast<std::size_t>(-1) && wcwidth(glyph) == 1;
        glyphs[byte] = shows ? glyph : static_cast<wchar_t>(cp437::asciiStandIn(static_cast<std::uint8_t>(byte)));
    }
}

void TerminalFrontend::adoptTerminalSize() {
    winsize size{};
    if (ioctl(terminalFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    redrawWanted = true;
}

bool TerminalFrontend::frameWanted() const { return redrawWanted || screen().generation != drawnGeneration; }

void TerminalFrontend::drawFrame(std::int64_t startedAt) {
    const bool fits = COLS >= screenColumns && LINES >= screen().rows;
    const bool changed = fits ? drawScreen() : drawSizeNotice();
    if (changed) {
        wnoutrefresh(stdscr);
        doupdate();
    }
    redrawWanted = false;
    drawnGeneration = screen().generation;
    lastFrameAt = startedAt;
    lastFrameCost = real_clock::now() - startedAt;
}

// Puts the cells that differ from what the terminal shows into the curses window; curses then
// sends only what changed. False when nothing did.
bool TerminalFrontend::drawScreen() {
    const Screen& shown = screen();
    if (redrawWanted || showingSizeNotice || shown.rows != drawnRows) {
        werase(stdscr);
        drawnCellsValid = false;
        showingSizeNotice = false;
        drawnRows = shown.rows;
    }
    auto same = [](const Cell& a, const Cell& b) { return a.character == b.character && a.attribute == b.attribute; };
    for (int row = 0; row < shown.rows; ++row) {
        const Cell* cells = shown.cells[row];
        Cell* drawn = drawnCells[row];
        int first = 0, last = screenColumns - 1;
        if (drawnCellsValid) {
            while (first < screenColumns && same(cells[first], drawn[first])) ++first;
            if (first == screenColumns) continue;
            while (same(cells[last], drawn[last])) --last;
        }
        cchar_t line[screenColumns];
        for (int column = first; column <= last; ++column) {
            const terminal_colours::Look& look = looks[cells[column].attribute & 0x7F];
            const wchar_t text[2] = {glyphs[cells[column].character], L'\0'};
            attr_t attributes = A_NORMAL;
            if (look.bold) attributes |= A_BOLD;
            if (look.reverse) attributes |= A_REVERSE;
            setcchar(&line[column], text, attributes, look.pair, nullptr);
        }
        mvwadd_wchnstr(stdscr, row, first, &line[first], last - first + 1);
        std::copy(cells + first, cells + last + 1, drawn + first);
    }
    drawnCellsValid = true;
    wmove(stdscr, shown.cursorRow, shown.cursorColumn);
    if (cursorHidden) {
        curs_set(1);
        cursorHidden = false;
    }
    return true;
}

// Instead of a cut-off screen: what size is needed and what there is. Redrawn only when either changes.
bool TerminalFrontend::drawSizeNotice() {
    if (showingSizeNotice && !redrawWanted && noticeRows == screen().rows) return false;
    // A text console has no window to make larger: there the remedy is the font, or the video mode
    // at boot. The program never changes the font itself; setfont resizes the console, and the
    // SIGWINCH that follows brings the screen up.
    const char* type = std::getenv("TERM");
    const char* device = ttyname(terminalFd);
    const char* remedy = isLinuxConsole(type != nullptr ? type : "", device != nullptr ? device : "")
                             ? "On the Linux console, an 8-pixel font gives 50 rows:\n"
                               "setfont Lat15-VGA8 (the font is in the package console-setup-linux),\n"
                               "or boot with the kernel parameter vga=0x0F01.\n"
                               "The screen appears as soon as it fits."
                             : "Make the window larger or the font smaller: the screen appears as soon as it fits.";
    char notice[512];
    std::snprintf(notice, sizeof notice,
                  "%s needs a terminal of at least %d x %d characters;\nthis one is %d x %d.\n%s",
                  messages::programName(), screenColumns, screen().rows, COLS, LINES, remedy);
    werase(stdscr);
    wattr_set(stdscr, A_NORMAL, looks[makeAttribute(7, 0)].pair, nullptr);
    writeWordWrapped(notice);
    if (!cursorHidden) {
        curs_set(0);
        cursorHidden = true;
    }
    showingSizeNotice = true;
    noticeRows = screen().rows;
    drawnCellsValid = false;
    return true;
}

void TerminalFrontend::waitUntil(std::int64_t deadline) {
    for (;;) {
        handlePendingEvents();
        if (endSignal() != 0) return;
        const std::int64_t current = real_clock::now();
        if (current >= deadline) return;
        std::int64_t wakeAt = deadline;
        if (frameWanted()) {
            const std::int64_t frameAt = lastFrameAt + frameInterval;
            // A frame is drawn only where the rest of the wait has room for it, so that drawing never
            // lengthens the wait; one that keeps finding no room is drawn anyway after two intervals.
            const bool roomLeft = deadline - current >= lastFrameCost;
            if (current >= frameAt && (roomLeft || current >= frameAt + frameInterval)) {
                drawFrame(current);
                continue;
            }
            if (frameAt > current) wakeAt = std::min(deadline, frameAt);
        }
        if (wakeUp == 0) real_clock::sleepUntil(wakeAt, &wakeUp);
    }
}

void TerminalFrontend::collectKeys() {
    handlePendingEvents();
    readKeys();
    // The monitor and the scan never wait for input, so this is where they learn that the terminal
    // is gone: a look that does not wait, once per key check.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) noteTerminalGone(input.revents);
}

void TerminalFrontend::waitForKeys() {
    for (;;) {
        handlePendingEvents();
        if (endSignal() != 0) return;
        if (readKeys() > 0) return;
        // The screen is up to date before the program waits for a key, at the usual frame pace.
        std::int64_t wakeAt = noDeadline;
        if (frameWanted()) {
            const std::int64_t current = real_clock::now();
            const std::int64_t frameAt = lastFrameAt + frameInterval;
            if (current >= frameAt) {
                drawFrame(current);
                continue;
            }
            wakeAt = frameAt;
        }
        waitForInput(wakeAt);
    }
}

// Every key available now, as PC key codes. Returns how many codes were queued.
int TerminalFrontend::readKeys() {
    int queued = 0;
    auto queue = [&queued](const keys::KeyCodes& codes) {
        for (int index = 0; index < codes.count; ++index) queueKeyCode(codes.codes[index]);
        queued += codes.count;
    };
    // curses has already waited the Esc delay behind an Esc, so what follows it within the delay is
    // here now; a sequence it did not know comes on as characters, whose rest is given the delay again.
    keys::KeyDecoder decoder;
    for (;;) {
        wint_t key = 0;
        errno = 0;
        int kind = wget_wch(keyWindow, &key);
        if (kind == ERR && decoder.midSequence()) {
            wtimeout(keyWindow, get_escdelay());
            errno = 0;
            kind = wget_wch(keyWindow, &key);
            nodelay(keyWindow, TRUE);
        }
        if (kind == ERR) {
            // No key, or a terminal that cannot be read: one that is gone, or that a process in an
            // orphaned background group may not read. Either way no key will ever come.
            if (errno == EIO) noteEndSignal(SIGHUP);
            break;
        }
        if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
            resizePending = 1;
            wakeUp = 1;
            continue;
        }
        queue(kind == KEY_CODE_YES ? decoder.takeKey(codesOfCursesKey(static_cast<int>(key)))
                                   : decoder.takeCharacter(static_cast<char32_t>(key)));
    }
    queue(decoder.endOfInput());
    return queued;
}

// Sleeps until input arrives, a signal is handled or the deadline passes. The handled signals are
// blocked between the last look at the flags and the sleep, so none can slip in between unseen.
void TerminalFrontend::waitForInput(std::int64_t deadline) {
    sigset_t unblocked;
    blockHandledSignals(&unblocked);
    if (wakeUp == 0 && endSignal() == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        timespec timeout{};
        if (deadline != noDeadline) {
            const std::int64_t left = std::max<std::int64_t>(deadline - real_clock::now(), 0);
            timeout = timespec{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        }
        if (ppoll(&input, 1, deadline == noDeadline ? nullptr : &timeout, &unblocked) > 0)
            noteTerminalGone(input.revents);
    }
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
}

}  // namespace console
