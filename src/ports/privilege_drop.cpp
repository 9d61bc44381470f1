// The process's capabilities: whether it holds CAP_SYS_RAWIO, and giving up privilege once the card's
// ports are granted (the capabilities, or root itself when root runs on a user's behalf, and
// no_new_privs), each step checked and a failure told in one line.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/program_name.hpp"
#include "ports/hardware_access.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ports::hardware_access {

namespace {

// A user or group id as sudo writes it: decimal digits only, within the id type, never -1 (which the
// set*id calls take as "leave unchanged").
bool parseId(const char* text, unsigned long& id) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    id = std::strtoul(text, &end, 10);
    return errno == 0 && *end == '\0' && id < static_cast<unsigned long>(static_cast<uid_t>(-1));
}

}  // namespace

std::variant<PrivilegeDrop, std::string> planPrivilegeDrop(uid_t realUid, uid_t effectiveUid, gid_t realGid,
                                                           const char* sudoUid, const char* sudoGid) {
    using Way = PrivilegeDrop::Way;
    if (effectiveUid != 0) return PrivilegeDrop{Way::dropAllCapabilities};
    // Root for a user who is not root: a set-user-id program, whose caller keeps their own groups.
    if (realUid != 0) return PrivilegeDrop{Way::becomeUser, realUid, realGid, false};
    if (sudoUid == nullptr) return PrivilegeDrop{Way::dropRawIoAsRoot};

    unsigned long uid = 0, gid = 0;
    if (!parseId(sudoUid, uid))
        return std::string(messages::programName()) + ": SUDO_UID is \"" + std::string(sudoUid) +
               "\", not a user id: cannot tell whom to run as after the I/O ports are granted (unset it to run as root)";
    if (!parseId(sudoGid, gid))
        return std::string(messages::programName()) + ": SUDO_GID is " +
               (sudoGid == nullptr ? std::string("not set") : "\"" + std::string(sudoGid) + "\", not a group id") +
               " while SUDO_UID is " + sudoUid + ": cannot tell which group to run as after the I/O ports are granted";
    // sudo by root for root: nobody to become.
    if (uid == 0) return PrivilegeDrop{Way::dropRawIoAsRoot};
    return PrivilegeDrop{Way::becomeUser, static_cast<uid_t>(uid), static_cast<gid_t>(gid), true};
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool readCapabilities(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets) == 0;
}

bool writeCapabilities(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, sets) == 0;
}

}  // namespace

bool hasRawIoCapability() {
    CapabilitySets sets = {};
    return readCapabilities(sets) && (sets[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

namespace {

std::string failedStep(const std::string& step, int error) {
    return std::string(messages::programName()) +
           ": cannot give up privilege after the I/O ports were granted: " + step + ": " + std::strerror(error) +
           " (the run stops rather than go on with part of it)";
}

// CAP_SYS_RAWIO out of the effective, permitted and inheritable sets; with `everything`, all of them.
std::string lowerCapabilities(bool everything) {
    CapabilitySets sets = {};
    if (!readCapabilities(sets)) return failedStep("capget", errno);
    if (everything)
        for (__user_cap_data_struct& set : sets) set = {};
    const unsigned rawIo = CAP_TO_MASK(CAP_SYS_RAWIO);
    __user_cap_data_struct& rawIoSet = sets[CAP_TO_INDEX(CAP_SYS_RAWIO)];
    rawIoSet.effective &= ~rawIo;
    rawIoSet.permitted &= ~rawIo;
    rawIoSet.inheritable &= ~rawIo;
    if (!writeCapabilities(sets)) return failedStep("capset", errno);
    return {};
}

std::string becomeUser(const PrivilegeDrop& drop) {
    if (drop.takeUsersGroups) {
        errno = 0;
        const passwd* user = getpwuid(drop.uid);
        if (user == nullptr)
            return failedStep("SUDO_UID " + std::to_string(drop.uid) + " names no user in the user database",
                              errno != 0 ? errno : ENOENT);
        if (initgroups(user->pw_name, drop.gid) != 0)
            return failedStep("initgroups(" + std::string(user->pw_name) + ")", errno);
    }
    // The group before the user: once the user id is not 0, the group could no longer be changed.
    if (setresgid(drop.gid, drop.gid, drop.gid) != 0)
        return failedStep("setresgid(" + std::to_string(drop.gid) + ")", errno);
    if (setresuid(drop.uid, drop.uid, drop.uid) != 0)
        return failedStep("setresuid(" + std::to_string(drop.uid) + ")", errno);
    return {};
}

// Reads back what the kernel now holds: no CAP_SYS_RAWIO in any set, no way back to root once a
// user was taken on, no_new_privs on.
std::string checkGivenUp(const PrivilegeDrop& drop) {
    CapabilitySets sets = {};
    if (!readCapabilities(sets)) return failedStep("capget", errno);
    const unsigned rawIo = CAP_TO_MASK(CAP_SYS_RAWIO);
    const __user_cap_data_struct& rawIoSet = sets[CAP_TO_INDEX(CAP_SYS_RAWIO)];
    if (((rawIoSet.effective | rawIoSet.permitted | rawIoSet.inheritable) & rawIo) != 0)
        return failedStep("CAP_SYS_RAWIO is still held after capset", EPERM);
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_SYS_RAWIO, 0, 0) != 0)
        return failedStep("CAP_SYS_RAWIO is still in the ambient set", EPERM);
    if (drop.way == PrivilegeDrop::Way::becomeUser && (setuid(0) == 0 || seteuid(0) == 0))
        return failedStep("root could be taken back after setresuid(" + std::to_string(drop.uid) + ")", EPERM);
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) return failedStep("no_new_privs did not stay set", EPERM);
    return {};
}

}  // namespace

std::string givePrivilegeUp() {
    const auto plan =
        planPrivilegeDrop(getuid(), geteuid(), getgid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"));
    if (const std::string* problem = std::get_if<std::string>(&plan)) return *problem;
    const PrivilegeDrop& drop = std::get<PrivilegeDrop>(plan);

    // While still root, CAP_SYS_RAWIO leaves the bounding set too, so no later exec could get it back.
    if (drop.way != PrivilegeDrop::Way::dropAllCapabilities && prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0)
        return failedStep("PR_CAPBSET_DROP(CAP_SYS_RAWIO)", errno);
    std::string problem;
    switch (drop.way) {
        case PrivilegeDrop::Way::dropAllCapabilities: problem = lowerCapabilities(true); break;
        // Leaving uid 0 for a user clears every capability set by itself; the check below sees to it.
        case PrivilegeDrop::Way::becomeUser: problem = becomeUser(drop); break;
        case PrivilegeDrop::Way::dropRawIoAsRoot: problem = lowerCapabilities(false); break;
    }
    if (!problem.empty()) return problem;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return failedStep("PR_CAP_AMBIENT_CLEAR_ALL", errno);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failedStep("PR_SET_NO_NEW_PRIVS", errno);
    return checkGivenUp(drop);
}

#endif

}  // namespace ports::hardware_access
