// Rights to the I/O ports: the refusal line for each reason, the capability check, the narrowing to
// the card's four ports, and the real program without CAP_SYS_RAWIO leaving the terminal alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "ports/hardware_access.hpp"
#include "support/test_support.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

using ports::hardware_access::refusalLine;

TEST(RefusalLine, NamesThePortsTheReasonAndTheRemedy) {
    const std::string prefix = "quelnix: no access to I/O ports 0x100-0x3F3: ";
    const std::string noLockdown = "[none] integrity confidentiality\n";
    struct Case {
        const char* name;
        int error;
        bool hasCapability, runsAsRoot;
        std::string lockdown, line;
    } cases[] = {
        {"a user without the capability", EPERM, false, false, noLockdown,
         "Operation not permitted (run as root, or grant CAP_SYS_RAWIO with setcap)"},
        {"root without the capability is not told to become root", EPERM, false, true, noLockdown,
         "Operation not permitted (give the process CAP_SYS_RAWIO: it runs as root without it, as in a container that "
         "drops it)"},
        {"the capability, and a kernel locked down for integrity", EPERM, true, true, "none [integrity] confidentiality\n",
         "Operation not permitted (the kernel is locked down [integrity], as under Secure Boot, and refuses port access "
         "even with CAP_SYS_RAWIO: boot it without lockdown)"},
        {"locked down and without the capability: both remedies", EPERM, false, false, "none integrity [confidentiality]\n",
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
        {"another reason is named without a guessed remedy", ENOMEM, false, false, noLockdown, "Cannot allocate memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalLine(c.error, c.hasCapability, c.runsAsRoot, c.lockdown), prefix + c.line);
    }
}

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
    return runInChild([] { return dropRawIoCapability() ? ports::hardware_access::requestPromptPorts() : couldNotDrop; });
}

bool effectiveSetHoldsRawIo() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_RAWIO & 1) != 0;
    ADD_FAILURE() << "no CapEff line in /proc/self/status";
    return false;
}

TEST(RawIoCapability, AgreesWithTheKernelsViewAndGoesWhenDropped) {
    EXPECT_EQ(ports::hardware_access::hasRawIoCapability(), effectiveSetHoldsRawIo());
    EXPECT_EQ(runInChild([] {
                  if (!dropRawIoCapability()) return 2;
                  return ports::hardware_access::hasRawIoCapability() ? 1 : 0;
              }),
              0);
}

TEST(CardPorts, OnlyTheSettledBasesFourPortsStayOpen) {
    if (const int refusal = runInChild(ports::hardware_access::requestPromptPorts); refusal != 0)
        GTEST_SKIP() << "this process gets no I/O ports here: " << std::strerror(refusal);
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
            if (port.open != (status == 0) || (!port.open && signalled != SIGSEGV)) return 10 + static_cast<int>(&port - cases);
        }
        return 0;
    });
    EXPECT_EQ(wrong, 0) << (wrong >= 10 ? "port " + std::to_string(cases[wrong - 10].port) + " has the wrong access"
                                        : "ports could not be requested or narrowed");
}

// The program, refused: one line on standard error, status 1, and nothing sent to (or changed on) the
// terminal it was started in, a pseudo-terminal here.
TEST(QuelnixProgram, WithoutTheRightItSaysWhyAndLeavesTheTerminalAlone) {
    const std::string program = QUELNIX_BINARY_DIR "/src/quelnix";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built: build the quelnix target first";
    const int refusal = refusalWithoutCapability();
    ASSERT_NE(refusal, couldNotDrop) << "CAP_SYS_RAWIO could not be dropped";
    if (refusal == 0) GTEST_SKIP() << "ioperm grants the ports even without CAP_SYS_RAWIO here";

    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int programSide = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(programSide, 0) << std::strerror(errno);
    termios settingsBefore{};
    ASSERT_EQ(tcgetattr(programSide, &settingsBefore), 0);
    int errorPipe[2];
    ASSERT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);

    const pid_t child = fork();
    if (child == 0) {
        // A session of its own with the pseudo-terminal as its controlling terminal, as in a shell.
        setsid();
        ioctl(programSide, TIOCSCTTY, 0);
        dup2(programSide, STDIN_FILENO);
        dup2(programSide, STDOUT_FILENO);
        dup2(errorPipe[1], STDERR_FILENO);
        if (!dropRawIoCapability()) _exit(126);
        char* const environment[] = {const_cast<char*>("TERM=xterm-256color"), nullptr};
        execle(program.c_str(), "quelnix", static_cast<char*>(nullptr), environment);
        _exit(127);
    }
    close(errorPipe[1]);

    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited == 1000) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "quelnix was still running after 10 s";
        }
        usleep(10'000);
    }
    std::string errorText;
    char buffer[512];
    for (ssize_t length; (length = read(errorPipe[0], buffer, sizeof buffer)) > 0;) errorText.append(buffer, static_cast<std::size_t>(length));
    close(errorPipe[0]);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    const ssize_t terminalBytes = read(terminal, buffer, sizeof buffer);
    termios settingsAfter{};
    tcgetattr(programSide, &settingsAfter);
    close(programSide);
    close(terminal);

    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const bool runsAsRoot = geteuid() == 0;
    EXPECT_EQ(errorText, refusalLine(refusal, false, runsAsRoot, testing_support::readFile("/sys/kernel/security/lockdown")) + "\n");
    EXPECT_LE(terminalBytes, 0) << "the program wrote to its terminal: "
                                << std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(terminalBytes, 0)));
    EXPECT_EQ(settingsAfter.c_lflag, settingsBefore.c_lflag);
    EXPECT_EQ(settingsAfter.c_iflag, settingsBefore.c_iflag);
    EXPECT_EQ(settingsAfter.c_oflag, settingsBefore.c_oflag);
}

#endif

}  // namespace
