// Rights to the card's I/O ports on x86 Linux: asked for before the screen is switched, narrowed
// to base+0 to base+3 once the base is settled, and a refusal explained in one line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace ports::hardware_access {

// Every port that a base the prompt accepts (0x100 to 0x3F0) can need.
inline constexpr std::uint16_t firstPromptPort = 0x100;
inline constexpr std::uint16_t lastPromptPort = 0x3F3;

// The one line that explains a refusal of the prompt's ports, without the line end: `error` is the
// errno of the refusal, `lockdownText` what /sys/kernel/security/lockdown held (empty if it could
// not be read; the active mode is the one in brackets).
std::string refusalLine(int error, bool hasRawIoCapability, bool runsAsRoot, std::string_view lockdownText);

// How the process gives up its privilege once ioperm has granted the ports. Turning ports off later
// needs none, so nothing of it is kept.
struct PrivilegeDrop {
    enum class Way {
        dropAllCapabilities,  // an ordinary user whose rights came from the file capability
        becomeUser,           // root on behalf of a user (sudo, or a set-user-id program): become that user
        dropRawIoAsRoot,      // root on its own: stays root, without CAP_SYS_RAWIO
    };
    Way way;
    uid_t uid = 0;  // becomeUser: the user, the group, and whether that user's supplementary
    gid_t gid = 0;  // groups are taken on (sudo) or the caller's are kept (set-user-id)
    bool takeUsersGroups = false;
};

// The way for a process of these ids, with the values of SUDO_UID and SUDO_GID (null when unset).
// Root started by sudo becomes the user who ran sudo; a SUDO_UID that is no id is an error line.
std::variant<PrivilegeDrop, std::string> planPrivilegeDrop(uid_t realUid, uid_t effectiveUid, gid_t realGid,
                                                           const char* sudoUid, const char* sudoGid);

#if defined(__x86_64__) || defined(__i386__)
// Gives up the privilege this process no longer needs once it holds the prompt's ports, and sets
// no_new_privs, so that nothing later in the run can raise it again. Returns the one line that
// tells why a step failed (the caller must stop then: never run on half-dropped), or empty.
std::string givePrivilegeUp();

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
