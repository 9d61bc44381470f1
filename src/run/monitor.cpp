// The single-channel monitor: one channel, one range, live raw bytes and statistics every pass.
#include <cstdint>

#include "card/card.hpp"
#include "console/console.hpp"
#include "run/key_help.hpp"
#include "run/run.hpp"
#include "stats/stats.hpp"

namespace run {

namespace {
constexpr std::uint8_t enterKey = 13;
}  // namespace

void putuptext() {
    console::puts("Press SPACE for next channel.\n");
    console::puts("Press 0-7 to set channel.\n\n");
    for (const char* line : rangeKeyLines) console::puts(line);
    console::printf("\n\nCurrent channel : %hu    Current gain : %s", card::channel, card::gain);
}

void OnUserChangeSettings() { stats::ResetHistogramPass(); }

void redrawMonitor() {
    console::clrscr();
    putuptext();
    console::puts("\n\rPress ENTER to quit.\n");
    card::StartConv();  // started but never read, as the card expects a conversion under way
    console::delay(100);
}

std::uint16_t monitorSample() {
    card::StartConv();
    const std::uint16_t value = card::GetConv();
    stats::histogram(value, 50, 5);
    stats::span(value, 35, 2);
    console::delay(1);
    return value;
}

void getdata() {
    std::uint8_t a = 1;
    bool userChanged = false;

    stats::ResetHistogramPass();
    while (a != 0) {
        while (!console::kbhit()) monitorSample();
        a = static_cast<std::uint8_t>(console::getch());
        userChanged = false;
        if (a >= '0' && a <= '7') {
            card::SetChannel(a - '0');
            userChanged = true;
        }
        if (a == ' ') {
            card::SetChannel(static_cast<std::uint16_t>((card::channel + 1) % card::channelCount));
            userChanged = true;
        }
        a = static_cast<std::uint8_t>(console::toupper(a));
        if (a >= 'A' && a <= 'I') {
            card::SetGain(a - 'A');
            userChanged = true;
        }
        if (userChanged) OnUserChangeSettings();
        redrawMonitor();

        if (a == enterKey) a = 0;  // Enter ends the phase; so does a key whose first code is 0
    }
}

}  // namespace run
