// One run: start-up, the monitor, the phase change, the channel scan and the shut-down.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "card/card.hpp"
#include "console/console.hpp"
#include "logs/logs.hpp"
#include "run/key_help.hpp"
#include "run/run.hpp"

namespace run {

namespace {
constexpr std::uint8_t escapeKey = 27;
constexpr int scanChannels = 48;

void showScanKeyLines() {
    for (int row = 1; row <= 9; ++row) {
        console::gotoxy(40, row);
        console::puts(rangeKeyLines[row - 1]);
    }
    console::gotoxy(40, 10);
    console::puts("Press ESC to exit.");
    console::gotoxy(40, 11);
    // Padded to the longest range text so that a shorter one leaves nothing of a longer one behind.
    console::printf("Current gain : %-7s", card::gain);
    console::gotoxy(1, 1);
}

// One key code per scan. A two-code key is taken whole, so its scan code never acts as a letter.
std::uint8_t takeScanKey() {
    if (!console::kbhit()) return 0;
    const int code = console::getch();
    if (code == 0 && console::kbhit()) console::getch();
    return static_cast<std::uint8_t>(code);
}
}  // namespace

void main() {
    char histFilename[logs::filenameSize] = "";
    char ch48Filename[logs::filenameSize] = "";
    std::uint16_t chValues[scanChannels] = {};
    std::uint8_t a = 0;

    console::textmode(64);
    console::clrscr();
    card::AskForBaseAddress();
    if (const auto settle = ports::installed().settleBase) settle(card::base);
    console::clrscr();
    console::printf("Quelnix is at base address %X.\n\n", card::base);

    if (logs::CreateUniqueFilename("HIST", histFilename) == 0) console::printf("Could not create unique HIST filename!\n");
    if (logs::CreateUniqueFilename("CH48", ch48Filename) == 0) console::printf("Could not create unique CH48 filename!\n");
    logs::OpenLogs(histFilename, ch48Filename);

    card::SetChannel(0);
    card::SetGain(0);
    card::StartConv();
    console::delay(100);

    putuptext();
    console::puts("\n\rPress ENTER to quit.\n");
    getdata();

    // Phase change: nothing typed in the monitor reaches the scan.
    console::clrscr();
    while (console::kbhit()) console::getch();
    console::clrscr();

    for (;;) {
        showScanKeyLines();
        a = static_cast<std::uint8_t>(console::toupper(takeScanKey()));
        if (a >= 'A' && a <= 'I') card::SetGain(a - 'A');
        if (a == escapeKey) break;
        a = 0;

        for (std::uint16_t i = 0; i < scanChannels; ++i) {
            card::SetChannel(i);
            card::StartConv();
            console::delay(1);
            chValues[i] = card::GetConv();
            console::printf("ch %02d %04X\r\n", i, chValues[i]);
        }
        logs::LogCh48Scan(chValues);
    }

    logs::CloseLogs();
    console::textmode(3);
}

int runProgram(const ports::PortBus& bus, console::Frontend& frontend) {
    // A file size limit is a failed write like a full disk: the write fails with EFBIG and the log is
    // cut back to its last whole line, instead of the signal ending the process in mid-row with the
    // terminal still taken.
    std::signal(SIGXFSZ, SIG_IGN);
    ports::install(bus);
    try {
        console::start(frontend);
    } catch (const std::runtime_error& failure) {
        std::fprintf(stderr, "quelnix: %s\n", failure.what());
        return 1;
    }

    int status = 0;
    int endingSignal = 0;
    try {
        main();
    } catch (const console::OrderlyEnd& end) {
        logs::CloseLogs();  // every row written so far is kept, ending with a complete line
        endingSignal = end.signalNumber;
        status = 128 + endingSignal;
    } catch (...) {
        logs::CloseLogs();
        console::finish();
        throw;
    }
    console::finish();
    if (!logs::ReportLogProblems(stderr) && status == 0) status = 1;
    if (bus.problemAfterRun != nullptr) {
        if (const std::string problem = bus.problemAfterRun(); !problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            if (status == 0) status = 1;
        }
    }
    if (endingSignal != 0) frontend.endProcessBySignal(endingSignal);
    return status;
}

}  // namespace run
