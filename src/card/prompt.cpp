// The base address prompt: the operator confirms the card's base address or types another.
#include <cstdio>

#include "card/base_address.hpp"
#include "card/card.hpp"
#include "console/console.hpp"

namespace card {

std::uint16_t AskForBaseAddress(const char* typedAnswer) {
    unsigned short NewOne = 0;
    char msg[81] = {5};  // room for 4 characters and the terminating zero

    console::window(5, 5, 75, 19);
    console::textcolor(15);
    console::textbackground(1);
    console::clrscr();  // paints the white-on-blue box
    console::window(10, 7, 70, 17);
    console::cprintf("\n\n\nPlease enter the Base Address for your card (in hex)\n\ror press ENTER for %X.\n\r>", base);
    if (typedAnswer != nullptr) {
        std::snprintf(msg + 2, sizeof msg - 2, "%.4s", typedAnswer);
        console::cprintf("%s", msg + 2);
    } else {
        console::cgets(msg);
    }
    // "%hx" is the standard hexadecimal conversion into an unsigned 16-bit value: blanks, a sign and
    // a 0x prefix are taken, reading stops at the first other character, and no digit leaves 0.
    std::sscanf(msg + 2, "%hx", &NewOne);
    console::textcolor(7);
    console::textbackground(0);
    console::window(1, 1, 79, 50);

    if (NewOne >= lowestBase && NewOne <= highestBase) acceptBase(NewOne);
    settleBaseOnBus();
    return base;
}

}  // namespace card
