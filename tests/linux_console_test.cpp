// Which terminals are the Linux console, by their terminal type or their device.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/linux_console.hpp"
#include "support/test_support.hpp"

namespace {

// Either the type or the device is enough; near misses of each (serial lines, pseudo-terminals,
// look-alike type names) are not the console.
struct ConsoleRow {
    const char* type;
    const char* device;
    bool console;
};

void PrintTo(const ConsoleRow& c, std::ostream* out) { *out << "TERM " << c.type << " on " << c.device; }

std::vector<ConsoleRow> consoleRows() {
    return {
        {"linux", "/dev/tty1", true},
        {"linux", "/dev/pts/3", true},  // ssh from a console
        {"linux", "", true},
        {"linux-16color", "/dev/pts/0", true},
        {"linux2.6", "", true},
        {"xterm-256color", "/dev/tty2", true},  // TERM set by hand on a console
        {"", "/dev/tty63", true},
        {"vt100", "/dev/tty0", true},
        {"vt220", "/dev/vc/1", true},
        {"xterm-256color", "/dev/pts/3", false},
        {"tmux-256color", "/dev/pts/1", false},
        {"vt100", "/dev/ttyS0", false},  // a serial line
        {"vt100", "/dev/ttyUSB0", false},
        {"vt100", "/dev/tty", false},
        {"vt100", "/dev/vc/", false},
        {"vt100", "/dev/tty1x", false},
        {"vt100", "/dev/pts/1", false},
        {"linuxterm", "/dev/pts/1", false},
        {"Linux", "/dev/pts/1", false},
        {"", "", false},
    };
}

class LinuxConsoleKnown : public testing::TestWithParam<ConsoleRow> {};

TEST_P(LinuxConsoleKnown, ByItsTerminalTypeOrItsVirtualConsoleDevice) {
    const ConsoleRow& row = GetParam();
    EXPECT_EQ(console::isLinuxConsole(row.type, row.device), row.console)
        << "TERM=" << row.type << " on " << row.device;
}

INSTANTIATE_TEST_SUITE_P(Cases, LinuxConsoleKnown, testing::ValuesIn(consoleRows()),
                         [](const testing::TestParamInfo<ConsoleRow>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " TERM " + each.param.type +
                                                              " on " + each.param.device);
                         });

}  // namespace
