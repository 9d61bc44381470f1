// Recognising the Linux text console by its terminal types and its device names.
#include "console/linux_console.hpp"

#include <algorithm>
#include <cctype>

namespace console {

namespace {

bool allDigits(std::string_view text) {
    auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// "linux" and its variants in the terminfo database: linux-16color, linux-m, linux2.6, linux3.0 ...
bool isConsoleType(std::string_view type) {
    if (!type.starts_with("linux")) return false;
    const std::string_view rest = type.substr(5);
    return rest.empty() || rest.front() == '-' || std::isdigit(static_cast<unsigned char>(rest.front())) != 0;
}

// Virtual consoles are /dev/ttyN (or /dev/vc/N where devfs named them); /dev/ttyS0 and the like
// are serial lines, /dev/tty only the name of whichever terminal the process has.
bool isVirtualConsoleDevice(std::string_view device) {
    for (std::string_view prefix : {std::string_view("/dev/tty"), std::string_view("/dev/vc/")})
        if (device.starts_with(prefix) && allDigits(device.substr(prefix.size()))) return true;
    return false;
}

}  // namespace

bool isLinuxConsole(std::string_view terminalType, std::string_view terminalDevice) {
    return isConsoleType(terminalType) || isVirtualConsoleDevice(terminalDevice);
}

}  // namespace console
