// Reading a process's /proc/PID/status text: its "Name:\tvalue" lines and capability masks.
#pragma once

#include <linux/capability.h>

#include <string>

namespace testing_support {

// The value of one "Name:\tvalue" line, or a text that says there is none.
inline std::string statusField(const std::string& status, const std::string& name) {
    const std::size_t at = ("\n" + status).find("\n" + name + ":\t");  // at: where the name starts in `status`
    if (at == std::string::npos) return "(no " + name + " line)";
    const std::size_t from = at + name.size() + 2;
    return status.substr(from, status.find('\n', from) - from);
}

// Whether a capability mask as /proc shows it (hexadecimal) holds CAP_SYS_RAWIO.
inline bool holdsRawIo(const std::string& mask) { return (std::stoull(mask, nullptr, 16) >> CAP_SYS_RAWIO & 1) != 0; }

}  // namespace testing_support
