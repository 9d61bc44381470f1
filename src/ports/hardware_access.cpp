// Rights to the card's I/O ports: ioperm, the capability it needs and the kernel's lockdown.
#include "ports/hardware_access.hpp"

#include "messages/program_name.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace ports::hardware_access {

namespace {

std::string hexPort(unsigned port) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", port);
    return text;
}

// The mode in brackets ("none [integrity] confidentiality" gives "integrity"); empty without one.
std::string_view activeLockdownMode(std::string_view lockdownText) {
    const std::size_t open = lockdownText.find('[');
    if (open == std::string_view::npos) return {};
    const std::size_t close = lockdownText.find(']', open);
    if (close == std::string_view::npos) return {};
    return lockdownText.substr(open + 1, close - open - 1);
}

// What to do about a missing CAP_SYS_RAWIO: root without it is in a container or a sandbox that
// dropped it, and becoming root again does not help there.
std::string capabilityRemedy(bool runsAsRoot) {
    return runsAsRoot ? "give the process CAP_SYS_RAWIO: it runs as root without it, as in a container that drops it"
                      : "run as root, or grant CAP_SYS_RAWIO with setcap";
}

}  // namespace

std::string refusalLine(int error, bool hasRawIoCapability, bool runsAsRoot, std::string_view lockdownText) {
    std::string line = std::string(messages::programName()) + ": no access to I/O ports " + hexPort(firstPromptPort) +
                       "-" + hexPort(lastPromptPort) + ": " + std::strerror(error);
    if (error == ENOSYS)
        return line + " (this kernel was built without I/O port access, CONFIG_X86_IOPL_IOPERM: boot one that has it)";
    if (error != EPERM && error != EACCES) return line;

    const std::string_view mode = activeLockdownMode(lockdownText);
    // A locked-down kernel refuses port access whatever rights the process holds.
    if (!mode.empty() && mode != "none") {
        line += " (the kernel is locked down [" + std::string(mode) +
                "], as under Secure Boot, and refuses port access even with CAP_SYS_RAWIO: boot it without lockdown";
        if (!hasRawIoCapability) line += ", then " + capabilityRemedy(runsAsRoot);
        return line + ")";
    }
    if (hasRawIoCapability)
        return line +
               " (refused although the process has CAP_SYS_RAWIO and the kernel is not locked down: a security "
               "module such as SELinux or AppArmor may deny it; see its log)";
    return line + " (" + capabilityRemedy(runsAsRoot) + ")";
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

constexpr const char* lockdownPath = "/sys/kernel/security/lockdown";
constexpr unsigned portsAfterPrompt = lastPromptPort + 1u;

// Empty when the kernel has no lockdown file (lockdown not built in, or securityfs not mounted).
std::string readLockdownText() {
    std::FILE* file = std::fopen(lockdownPath, "r");
    if (file == nullptr) return {};
    char text[128];
    const std::size_t length = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    return std::string(text, length);
}

// Ports [from, to) off; an empty stretch is no call, as ioperm refuses a count of 0.
int giveUpPorts(unsigned from, unsigned to) {
    if (from >= to) return 0;
    return ioperm(from, to - from, 0) == 0 ? 0 : errno;
}

int narrowingError = 0;
std::uint16_t narrowedBase = 0;

}  // namespace

int requestPromptPorts() { return ioperm(firstPromptPort, portsAfterPrompt - firstPromptPort, 1) == 0 ? 0 : errno; }

std::string describeRefusal(int error) {
    return refusalLine(error, hasRawIoCapability(), geteuid() == 0, readLockdownText());
}

// Only turning access off: turning the card's four ports on again would need the rights once more.
void keepOnlyCardPorts(std::uint16_t base) {
    const unsigned cardEnd = base + 4u;
    narrowedBase = base;
    narrowingError = giveUpPorts(firstPromptPort, std::min<unsigned>(base, portsAfterPrompt));
    if (narrowingError == 0)
        narrowingError = giveUpPorts(std::max<unsigned>(cardEnd, firstPromptPort), portsAfterPrompt);
}

std::string narrowingProblem() {
    if (narrowingError == 0) return {};
    return std::string(messages::programName()) + ": could not give up the I/O ports " + hexPort(firstPromptPort) +
           "-" + hexPort(lastPromptPort) + " other than " + hexPort(narrowedBase) + "-" + hexPort(narrowedBase + 3u) +
           ": " + std::strerror(narrowingError) + " (the run kept access to all of them)";
}

#endif

}  // namespace ports::hardware_access
