// Whether the terminal is the Linux text console, where a window cannot be made larger.
#pragma once

#include <string_view>

namespace console {

// From the terminal type (TERM) and the name of the terminal device (ttyname of the terminal the
// front-end writes to; empty when it has none). Either is enough: a console's TERM may be set to
// something else, and TERM=linux may come over ssh from a console far away.
bool isLinuxConsole(std::string_view terminalType, std::string_view terminalDevice);

}  // namespace console
