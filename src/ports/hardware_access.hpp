// Rights to the card's I/O ports on x86 Linux: asked for before the screen is switched, narrowed
// to base+0 to base+3 once the base is settled, and a refusal explained in one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ports::hardware_access {

// Every port that a base the prompt accepts (0x100 to 0x3F0) can need.
inline constexpr std::uint16_t firstPromptPort = 0x100;
inline constexpr std::uint16_t lastPromptPort = 0x3F3;

// The one line that explains a refusal of the prompt's ports, without the line end: `error` is the
// errno of the refusal, `lockdownText` what /sys/kernel/security/lockdown held (empty if it could
// not be read; the active mode is the one in brackets).
std::string refusalLine(int error, bool hasRawIoCapability, bool runsAsRoot, std::string_view lockdownText);

#if defined(__x86_64__) || defined(__i386__)
// Asks for the ports 0x100 to 0x3F3. Returns 0, or the errno of the refusal.
int requestPromptPorts();
// refusalLine for `error`, with what this process finds out about its rights and the kernel.
std::string describeRefusal(int error);
// Whether the process holds CAP_SYS_RAWIO in its effective set, which ioperm asks for.
bool hasRawIoCapability();

// Gives up every prompt port but base+0 to base+3. Giving up needs no rights, so only a kernel
// fault makes it fail; the run goes on then, and narrowingProblem tells of it afterwards.
void keepOnlyCardPorts(std::uint16_t base);
// The line that tells of a failed keepOnlyCardPorts, without the line end; empty if none failed.
std::string narrowingProblem();
#endif

}  // namespace ports::hardware_access
