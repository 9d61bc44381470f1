// The real terminal front-end (ncursesw): what operators run the program in.
#pragma once

#include <csignal>
#include <cstdint>

#include "console/frontend.hpp"
#include "console/screen.hpp"

// curses' own types, declared here so that its macros (getch, erase, timeout ...) stay out of every
// file that includes this one.
struct screen;
struct _win_st;

namespace console {

// How PC attributes are drawn on a curses terminal, by what the terminal can show.
namespace terminal_colours {

enum class Depth {
    Monochrome,  // no colours: bright foregrounds bold, coloured backgrounds reversed
    Eight,       // 8 colours: bright foregrounds as bold
    Sixteen,     // 16 colours or more: bright foregrounds as colours 8-15
};

// The depth to draw with, from has_colors(), COLORS and COLOR_PAIRS.
Depth depthFor(bool hasColours, int colours, int colourPairs);

struct Look {
    short foreground;  // curses colour numbers
    short background;
    short pair;  // one per attribute that looks different; 0 is black on black
    bool bold;
    bool reverse;
};

// The PC numbers its colours blue-green-red, curses red-green-blue: PC 1 (blue) is curses 4.
Look lookOf(std::uint8_t attribute, Depth depth);

}  // namespace terminal_colours

// Every signal whose default action ends the process, bar the crash signals (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL), which keep their core rules, and SIGXFSZ, which the programs ignore so
// that a file size limit is a failed write. Each ends the run in order and gives the terminal back,
// then the process dies of it. The real-time signals, SIGRTMIN to SIGRTMAX, end it the same way;
// their numbers are the C library's to settle at run time, so they are not in the table.
// docs/console.md lists the same signals; a test holds the two together.
inline constexpr int endingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTRAP,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                        SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

class TerminalFrontend final : public Frontend {
public:
    TerminalFrontend() = default;
    TerminalFrontend(const TerminalFrontend&) = delete;
    TerminalFrontend& operator=(const TerminalFrontend&) = delete;
    ~TerminalFrontend() override;

    void open() override;
    void close() override;
    std::int64_t now() override;
    void waitUntil(std::int64_t deadline) override;
    void collectKeys() override;
    void waitForKeys() override;
    void endProcessBySignal(int signalNumber) override;
    // In the terminal's title: its description's status line (tsl, fsl), or the OSC 2 sequence of
    // xterm and the terminals that follow it; the title as it was is saved first and put back at close.
    void showStatus(const std::string& text) override;

private:
    void setUpColours();
    void chooseGlyphs();
    void handlePendingEvents();
    void suspendUntilContinued();
    void adoptTerminalSize();
    bool frameWanted() const;
    void drawFrame(std::int64_t startedAt);
    bool drawScreen();
    bool drawSizeNotice();
    int readKeys();
    void waitForInput(std::int64_t deadline);

    bool isOpen = false;
    struct screen* cursesScreen = nullptr;
    struct _win_st* keyWindow = nullptr;  // a pad: reading keys from it never refreshes the screen

    // What each byte and attribute look like on this terminal, settled at open.
    wchar_t glyphs[256] = {};
    terminal_colours::Look looks[128] = {};

    // What the terminal shows now, so that a frame only touches cells that changed.
    Cell drawnCells[maxScreenRows][screenColumns] = {};
    bool drawnCellsValid = false;
    int drawnRows = 0;
    std::uint64_t drawnGeneration = 0;
    bool redrawWanted = true;        // after a resize or a resume: everything again
    bool showingSizeNotice = false;  // the terminal is too small for the screen
    int noticeRows = 0;
    bool cursorHidden = false;
    bool titleSaved = false;  // pushed on the terminal's title stack by the first status
    std::int64_t lastFrameAt = 0;
    std::int64_t lastFrameCost = 0;
};

}  // namespace console
