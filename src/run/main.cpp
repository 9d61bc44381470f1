// One run: start-up, the monitor, the phase change, the channel scan and the shut-down.
#include <cstdint>

#include "card/card.hpp"
#include "console/console.hpp"
#include "logs/logs.hpp"
#include "run/key_help.hpp"
#include "run/run.hpp"

namespace run {

namespace {
constexpr std::uint8_t escapeKey = 27;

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
    std::uint16_t chValues[card::channelCount] = {};
    std::uint8_t a = 0;

    console::textmode(64);
    console::clrscr();
    card::AskForBaseAddress(planned() ? plannedBaseText() : nullptr);
    console::clrscr();
    console::printf("Quelnix is at base address %X.\n\n", card::base);

    if (logs::CreateUniqueFilename("HIST", histFilename) == 0)
        console::printf("Could not create unique HIST filename!\n");
    if (logs::CreateUniqueFilename("CH48", ch48Filename) == 0)
        console::printf("Could not create unique CH48 filename!\n");
    logs::OpenLogs(histFilename, ch48Filename);

    card::SetChannel(0);
    card::SetGain(0);
    card::StartConv();
    console::delay(100);

    putuptext();
    console::puts("\n\rPress ENTER to quit.\n");
    if (planned())
        followMonitorSteps();
    else
        getdata();

    // Phase change: nothing typed in the monitor reaches the scan.
    console::clrscr();
    while (console::kbhit()) console::getch();
    console::clrscr();

    for (;;) {
        showScanKeyLines();
        a = static_cast<std::uint8_t>(console::toupper(takeScanKey()));
        if (planned()) a = plannedScanKey(a);
        if (a >= 'A' && a <= 'I') card::SetGain(a - 'A');
        if (a == escapeKey) break;
        a = 0;

        for (std::uint16_t i = 0; i < card::channelCount; ++i) {
            card::SetChannel(i);
            card::StartConv();
            console::delay(1);
            chValues[i] = card::GetConv();
            console::printf("ch %02d %04X\r\n", i, chValues[i]);
        }
        logs::LogCh48Scan(chValues);
        if (planned()) noteScan(chValues);
    }

    logs::CloseLogs();
    console::textmode(3);
}

}  // namespace run
