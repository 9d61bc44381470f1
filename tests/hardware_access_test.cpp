// Rights to the I/O ports: the refusal line for each reason, the capability check, the narrowing to
// the card's four ports, and the real program without CAP_SYS_RAWIO leaving the terminal alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "messages/program_name.hpp"
#include "ports/hardware_access.hpp"
#include "support/proc_status.hpp"
#include "support/test_support.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

using ports::hardware_access::PrivilegeDrop;
using ports::hardware_access::refusalLine;

// The lines under test begin with the name that the card program's entry point sets.
class CardProgramName : public ::testing::Environment {
    void SetUp() override { messages::setProgramName("quelnix"); }
};
const ::testing::Environment* const cardProgramName = ::testing::AddGlobalTestEnvironment(new CardProgramName);

const std::string refusalStart = "quelnix: no access to I/O ports 0x100-0x3F3: ";
const std::string noLockdown = "[none] integrity confidentiality\n";

struct RefusalCase {
    const char* name;
    int error;
    bool hasCapability, runsAsRoot;
    std::string lockdown, line;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::vector<RefusalCase> refusalCases() {
    return {
        {"a user without the capability", EPERM, false, false, noLockdown,
         "Operation not permitted (run as root, or grant CAP_SYS_RAWIO with setcap)"},
        {"root without the capability is not told to become root", EPERM, false, true, noLockdown,
         "Operation not permitted (give the process CAP_SYS_RAWIO: it runs as root without it, as in a container that "
         "drops it)"},
        {"the capability, and a kernel locked down for integrity", EPERM, true, true,
         "none [integrity] confidentiality\n",
         "Operation not permitted (the kernel is locked down [integrity], as under Secure Boot, and refuses port access "
         "even with CAP_SYS_RAWIO: boot it without lockdown)"},
        {"locked down and without the capability: both remedies", EPERM, false, false,
         "none integrity [confidentiality]\n",
         "Operation not permitted (the kernel is locked down [confidentiality], as under Secure Boot, and refuses port "
         "access even with CAP_SYS_RAWIO: boot it without lockdown, then run as root, or grant CAP_SYS_RAWIO with setcap)"},
        {"the capability, no lockdown: a security module", EPERM, true, true, noLockdown,
         "Operation not permitted (refused although the process has CAP_SYS_RAWIO and the kernel is not locked down: a "
         "security module such as SELinux or AppArmor may deny it; see its log)"},
        {"the capability and no lockdown file", EACCES, true, false, "",
         "Permission denied (refused although the process has CAP_SYS_RAWIO and the kernel is not locked down: a security "
         "module such as SELinux or AppArmor may deny it; see its log)"},
        {"lockdown text without an active mode counts as none", EPERM, false, false, "integrity",
         "Operation not permitted (run as root, or grant CAP_SYS_RAWIO with setcap)"},
        {"a kernel without port access at all", ENOSYS, true, true, "",
         "Function not implemented (this kernel was built without I/O port access, CONFIG_X86_IOPL_IOPERM: boot one that "
         "has it)"},
        {"another reason is named without a guessed remedy", ENOMEM, false, false, noLockdown,
         "Cannot allocate memory"},
    };
}

class RefusalLineCases : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalLineCases, NamesThePortsTheReasonAndTheRemedy) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(refusalLine(c.error, c.hasCapability, c.runsAsRoot, c.lockdown), refusalStart + c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalLineCases, testing::ValuesIn(refusalCases()), testing_support::CaseNamed());

using Way = PrivilegeDrop::Way;

struct StartingWayCase {
    const char* name;
    uid_t realUid, effectiveUid;
    const char *sudoUid, *sudoGid;
    Way way;
    uid_t uid;
    gid_t gid;
    bool takeUsersGroups;
};

void PrintTo(const StartingWayCase& c, std::ostream* out) { *out << c.name; }

std::vector<StartingWayCase> startingWayCases() {
    return {
        {"an ordinary user with the file capability", 1000, 1000, nullptr, nullptr, Way::dropAllCapabilities, 0, 0,
         false},
        {"an ordinary user: SUDO_ values change nothing", 1000, 1000, "0", "0", Way::dropAllCapabilities, 0, 0, false},
        {"root on its own", 0, 0, nullptr, nullptr, Way::dropRawIoAsRoot, 0, 0, false},
        {"root through sudo becomes the user, with the user's groups", 0, 0, "1000", "1001", Way::becomeUser, 1000,
         1001, true},
        {"sudo from root to root has nobody to become", 0, 0, "0", "0", Way::dropRawIoAsRoot, 0, 0, false},
        {"the largest id that is not -1", 0, 0, "4294967294", "4294967294", Way::becomeUser, 4294967294u, 4294967294u,
         true},
        {"set-user-id root becomes its caller and keeps the caller's groups", 1000, 0, nullptr, nullptr,
         Way::becomeUser, 1000, 77, false},
    };
}

class PrivilegeDropEachWay : public testing::TestWithParam<StartingWayCase> {};

TEST_P(PrivilegeDropEachWay, EachWayOfStartingGivesUpWhatItNoLongerNeeds) {
    const StartingWayCase& c = GetParam();
    const auto plan = ports::hardware_access::planPrivilegeDrop(c.realUid, c.effectiveUid, 77, c.sudoUid, c.sudoGid);
    ASSERT_TRUE(std::holds_alternative<PrivilegeDrop>(plan)) << std::get<std::string>(plan);
    const PrivilegeDrop& drop = std::get<PrivilegeDrop>(plan);
    EXPECT_EQ(drop.way, c.way);
    if (c.way != Way::becomeUser) return;
    EXPECT_EQ(drop.uid, c.uid);
    EXPECT_EQ(drop.gid, c.gid);
    EXPECT_EQ(drop.takeUsersGroups, c.takeUsersGroups);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivilegeDropEachWay, testing::ValuesIn(startingWayCases()),
                         testing_support::CaseNamed());

struct UnusableSudoIdCase {
    const char *sudoUid, *sudoGid;
    std::string line;
};

// The environment the case starts with, a variable left unset named so.
void PrintTo(const UnusableSudoIdCase& c, std::ostream* out) {
    const auto shown = [](const char* name, const char* value) {
        return value ? std::string(name) + "=\"" + value + "\"" : std::string(name) + " unset";
    };
    *out << shown("SUDO_UID", c.sudoUid) << " " << shown("SUDO_GID", c.sudoGid);
}

std::vector<UnusableSudoIdCase> unusableSudoIdCases() {
    const std::string notAUser =
        ", not a user id: cannot tell whom to run as after the I/O ports are granted (unset it to run as root)";
    return {
        {"bench", "1000", "quelnix: SUDO_UID is \"bench\"" + notAUser},
        {"", "1000", "quelnix: SUDO_UID is \"\"" + notAUser},
        {"1000x", "1000", "quelnix: SUDO_UID is \"1000x\"" + notAUser},
        {"-1", "1000", "quelnix: SUDO_UID is \"-1\"" + notAUser},
        // -1 would tell setresuid to leave the id as it is: root.
        {"4294967295", "1000", "quelnix: SUDO_UID is \"4294967295\"" + notAUser},
        {"4294967296", "1000", "quelnix: SUDO_UID is \"4294967296\"" + notAUser},  // one past the id type
        {"1000", "4294967295",
         "quelnix: SUDO_GID is \"4294967295\", not a group id while SUDO_UID is 1000: cannot tell which group to run as after "
         "the I/O ports are granted"},
        {"1000", nullptr,
         "quelnix: SUDO_GID is not set while SUDO_UID is 1000: cannot tell which group to run as after the I/O ports are granted"},
        {"1000", "staff",
         "quelnix: SUDO_GID is \"staff\", not a group id while SUDO_UID is 1000: cannot tell which group to run as after the I/O "
         "ports are granted"},
    };
}

class PrivilegeDropUnusableSudoId : public testing::TestWithParam<UnusableSudoIdCase> {};

TEST_P(PrivilegeDropUnusableSudoId, ASudoIdThatIsNoIdStopsTheRunWithOneLine) {
    const UnusableSudoIdCase& c = GetParam();
    SCOPED_TRACE(c.sudoUid);
    const auto plan = ports::hardware_access::planPrivilegeDrop(0, 0, 0, c.sudoUid, c.sudoGid);
    ASSERT_TRUE(std::holds_alternative<std::string>(plan));
    EXPECT_EQ(std::get<std::string>(plan), c.line);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivilegeDropUnusableSudoId, testing::ValuesIn(unusableSudoIdCases()),
                         [](const testing::TestParamInfo<UnusableSudoIdCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.line);
                         });

#if defined(__x86_64__) || defined(__i386__)

// Takes CAP_SYS_RAWIO out of every set of this process, the bounding set included, so that not even
// an exec as root gives it back. Only for a child after fork: it calls nothing but system calls.
bool dropRawIoCapability() {
    // Needs CAP_SETPCAP; a process without it has no bounding set to drop from that an exec would use.
    prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, sets) != 0) return false;
    __user_cap_data_struct& set = sets[CAP_TO_INDEX(CAP_SYS_RAWIO)];
    set.effective &= ~CAP_TO_MASK(CAP_SYS_RAWIO);
    set.permitted &= ~CAP_TO_MASK(CAP_SYS_RAWIO);
    set.inheritable &= ~CAP_TO_MASK(CAP_SYS_RAWIO);
    return syscall(SYS_capset, &header, sets) == 0;
}

// Runs `body` in a child and returns its exit status, or -1 with `signalled` set when a signal ended it.
template <typename Body>
int runInChild(Body body, int* signalled = nullptr) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        if (signalled != nullptr) *signalled = WTERMSIG(status);
        return -1;
    }
    return WEXITSTATUS(status);
}

constexpr int couldNotDrop = 255;

// The errno a process without CAP_SYS_RAWIO gets for the prompt's ports here (0 if it gets them).
int refusalWithoutCapability() {
    return runInChild(
        [] { return dropRawIoCapability() ? ports::hardware_access::requestPromptPorts() : couldNotDrop; });
}

bool effectiveSetHoldsRawIo() {
    return testing_support::holdsRawIo(
        testing_support::statusField(testing_support::readFile("/proc/self/status"), "CapEff"));
}

TEST(RawIoCapability, AgreesWithTheKernelsViewAndGoesWhenDropped) {
    EXPECT_EQ(ports::hardware_access::hasRawIoCapability(), effectiveSetHoldsRawIo());
    EXPECT_EQ(runInChild([] {
                  if (!dropRawIoCapability()) return 2;
                  return ports::hardware_access::hasRawIoCapability() ? 1 : 0;
              }),
              0);
}

// /proc/self/status of a child after givePrivilegeUp with these SUDO_ values (null: unset), or
// "refused: " and the line it gave.
using testing_support::holdsRawIo;
using testing_support::statusField;

std::string statusAfterGivingUp(const char* sudoUid, const char* sudoGid) {
    int reply[2];
    if (pipe(reply) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(reply[0]);
        sudoUid ? setenv("SUDO_UID", sudoUid, 1) : unsetenv("SUDO_UID");
        sudoGid ? setenv("SUDO_GID", sudoGid, 1) : unsetenv("SUDO_GID");
        const std::string problem = ports::hardware_access::givePrivilegeUp();
        const std::string text =
            problem.empty() ? testing_support::readFile("/proc/self/status") : "refused: " + problem;
        (void)!write(reply[1], text.data(), text.size());
        _exit(0);
    }
    close(reply[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(reply[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(reply[0]);
    waitpid(child, nullptr, 0);
    return text;
}

// What the kernel holds for the process afterwards, read back from /proc. Root is needed to start
// from root's privilege; the same ways are proven for the real program in the virtual machine test.
TEST(PrivilegeDrop, RootGivesUpRawIoAndSudoBecomesTheUserOnThisKernel) {
    if (geteuid() != 0) GTEST_SKIP() << "giving up root's privilege needs a test run as root";
    const std::string plainRoot = statusAfterGivingUp(nullptr, nullptr);
    EXPECT_EQ(statusField(plainRoot, "Uid"), "0\t0\t0\t0");
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapBnd", "CapAmb"}) {
        SCOPED_TRACE(set);
        EXPECT_FALSE(holdsRawIo(statusField(plainRoot, set))) << plainRoot;
    }
    EXPECT_NE(std::stoull(statusField(plainRoot, "CapEff"), nullptr, 16) >> CAP_DAC_OVERRIDE & 1, 0u)
        << "root stays root: only CAP_SYS_RAWIO goes";
    EXPECT_EQ(statusField(plainRoot, "NoNewPrivs"), "1");

    const std::string sudo = statusAfterGivingUp("65534", "65534");
    EXPECT_EQ(statusField(sudo, "Uid"), "65534\t65534\t65534\t65534") << sudo;
    EXPECT_EQ(statusField(sudo, "Gid"), "65534\t65534\t65534\t65534");
    EXPECT_EQ(statusField(sudo, "Groups"), "65534 ") << "nobody's own groups, and root's gone";
    for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        EXPECT_EQ(statusField(sudo, set), "0000000000000000") << set;
    EXPECT_EQ(statusField(sudo, "NoNewPrivs"), "1");

    EXPECT_EQ(
        statusAfterGivingUp("4242424", "4242424"),
        "refused: quelnix: cannot give up privilege after the I/O ports were granted: SUDO_UID 4242424 names no user in the "
        "user database: No such file or directory (the run stops rather than go on with part of it)");
}

TEST(CardPorts, OnlyTheSettledBasesFourPortsStayOpen) {
    if (const int refusal = runInChild(ports::hardware_access::requestPromptPorts); refusal != 0)
        GTEST_SKIP() << "this process gets no I/O ports here: " << std::strerror(refusal)
                     << " (card_vm_test runs this test in a guest whose kernel grants them)";
    constexpr std::uint16_t base = 0x300;
    struct Port {
        std::uint16_t port;
        bool open;
    } cases[] = {{0x300, true}, {0x303, true}, {0x100, false}, {0x2FF, false}, {0x304, false}, {0x3F3, false}};
    const int wrong = runInChild([&] {
        if (ports::hardware_access::requestPromptPorts() != 0) return 1;
        ports::hardware_access::keepOnlyCardPorts(base);
        if (!ports::hardware_access::narrowingProblem().empty()) return 2;
        // Each read in a child of its own: a port given up faults.
        for (const Port& port : cases) {
            int signalled = 0;
            const int status = runInChild(
                [&] {
                    inb(port.port);
                    return 0;
                },
                &signalled);
            if (port.open != (status == 0) || (!port.open && signalled != SIGSEGV))
                return 10 + static_cast<int>(&port - cases);
        }
        return 0;
    });
    EXPECT_EQ(wrong, 0) << (wrong >= 10 ? "port " + std::to_string(cases[wrong - 10].port) + " has the wrong access"
                                        : "ports could not be requested or narrowed");
}

#if defined(__x86_64__)
// The ioperm calls of this process as a seccomp filter sees them: each is trapped, noted and answered
// with `answer` (0, or an errno), without the kernel's port bitmap being touched at all. For a child
// after fork only: the filter stays with the process.
struct IopermCall {
    unsigned long from, count, turnOn;
    bool operator==(const IopermCall&) const = default;
};
IopermCall iopermCalls[8];
int iopermCallCount = 0;  // changed only by the handler, which interrupts the calls themselves
int iopermAnswer = 0;

void noteIoperm(int, siginfo_t* info, void* context) {
    auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    if (info->si_syscall == SYS_ioperm && iopermCallCount < 8)
        iopermCalls[iopermCallCount++] = {static_cast<unsigned long>(registers[REG_RDI]),
                                          static_cast<unsigned long>(registers[REG_RSI]),
                                          static_cast<unsigned long>(registers[REG_RDX])};
    registers[REG_RAX] = -iopermAnswer;
}

bool trapIoperm(int answer) {
    iopermAnswer = answer;
    struct sigaction action {};
    action.sa_sigaction = noteIoperm;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioperm, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Which ports the narrowing gives up, for bases at both ends of the prompt's range and inside it, as
// the calls it makes; and the line for a kernel that refuses (only a kernel fault would). Needs no
// rights: the calls never reach the kernel.
struct NarrowingCase {
    const char* name;
    std::uint16_t base;
    int answer;
    std::vector<IopermCall> calls;
    std::string problem;
};

void PrintTo(const NarrowingCase& c, std::ostream* out) { *out << c.name; }

std::vector<NarrowingCase> narrowingCases() {
    return {
        {"base 0x300", 0x300, 0, {{0x100, 0x200, 0}, {0x304, 0xF0, 0}}, ""},
        {"the lowest base: nothing below it", 0x100, 0, {{0x104, 0x2F0, 0}}, ""},
        {"the highest base: nothing above it", 0x3F0, 0, {{0x100, 0x2F0, 0}}, ""},
        {"refused",
         0x200,
         EIO,
         {{0x100, 0x100, 0}},
         "quelnix: could not give up the I/O ports 0x100-0x3F3 other than 0x200-0x203: Input/output error (the run kept "
         "access to all of them)"},
    };
}

class CardPortsNarrowing : public testing::TestWithParam<NarrowingCase> {};

TEST_P(CardPortsNarrowing, NarrowingGivesUpEveryPromptPortButTheCardsFourAndTellsARefusal) {
    const NarrowingCase& c = GetParam();
    int reply[2];
    ASSERT_EQ(pipe(reply), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(reply[0]);
        if (!trapIoperm(c.answer)) _exit(3);
        ports::hardware_access::keepOnlyCardPorts(c.base);
        const std::string problem = ports::hardware_access::narrowingProblem();
        const int count = iopermCallCount;
        (void)!write(reply[1], &count, sizeof count);
        (void)!write(reply[1], iopermCalls, sizeof iopermCalls);
        (void)!write(reply[1], problem.data(), problem.size());
        _exit(0);
    }
    close(reply[1]);
    int count = 0;
    IopermCall calls[8] = {};
    std::string problem;
    const bool answered =
        read(reply[0], &count, sizeof count) == sizeof count && read(reply[0], calls, sizeof calls) == sizeof calls;
    char buffer[512];
    for (ssize_t got; (got = read(reply[0], buffer, sizeof buffer)) > 0;)
        problem.append(buffer, static_cast<std::size_t>(got));
    close(reply[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child could not trap ioperm (seccomp): status " << status;
    ASSERT_TRUE(answered);
    EXPECT_EQ(std::vector<IopermCall>(calls, calls + count), c.calls);
    EXPECT_EQ(problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardPortsNarrowing, testing::ValuesIn(narrowingCases()), testing_support::CaseNamed());
#endif

// The program, refused: one line on standard error, status 1, and nothing sent to (or changed on) the
// terminal it was started in, a pseudo-terminal here.
TEST(QuelnixProgram, WithoutTheRightItSaysWhyAndLeavesTheTerminalAlone) {
    const std::string program = QUELNIX_BINARY_DIR "/src/quelnix";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built: build the quelnix target first";
    const int refusal = refusalWithoutCapability();
    ASSERT_NE(refusal, couldNotDrop) << "CAP_SYS_RAWIO could not be dropped";
    if (refusal == 0) GTEST_SKIP() << "ioperm grants the ports even without CAP_SYS_RAWIO here";

    const testing_support::TerminalRun run =
        testing_support::runInTerminal(program, {}, {"TERM=xterm-256color"}, dropRawIoCapability);
    ASSERT_TRUE(run.finished) << "quelnix was still running after 10 s";
    EXPECT_EQ(run.status, 1);
    const bool runsAsRoot = geteuid() == 0;
    EXPECT_EQ(
        run.err,
        refusalLine(refusal, false, runsAsRoot, testing_support::readFile("/sys/kernel/security/lockdown")) + "\n");
    EXPECT_EQ(run.terminal, "") << "the program wrote to its terminal";
    EXPECT_TRUE(run.settingsKept) << "the program changed its terminal's settings";
}

#endif

}  // namespace
