// A test guest on a real kernel: the distribution's kernel under QEMU, booted from an initramfs of
// busybox, our binaries and a script that the test writes. Its first serial port is its console, in
// a tmux pane at 80x50 that the test types into and reads; its second serial port writes to a file,
// the channel by which the guest tells the host what it saw. Every wait has a deadline, and QEMU is
// killed when the guest object goes, whatever happened. A test that types on the guest's own keyboard
// asks for QEMU's monitor, on a unix socket, and sends keys through it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.hpp"
#include "tmux/tmux_session.hpp"

namespace vm {

using namespace std::chrono_literals;

// Longest a guest may take from QEMU's start to its script: TCG boots in about 12 s here.
inline constexpr std::chrono::milliseconds bootTimeout = 60s;
// Longest any one step inside the guest may take.
inline constexpr std::chrono::milliseconds stepTimeout = 30s;
// QEMU is killed after this long whatever the test does, even if the test itself dies.
inline constexpr int qemuLifetimeSeconds = 240;

struct GuestOptions {
    std::string script;                      // the guest's /guest-script.sh, run on its console
    std::vector<std::string> files;          // host files for the initramfs: "PATH", or "SOURCE=PATH"
    std::vector<std::string> qemuArguments;  // devices beyond the two serial ports
    bool monitor = false;                    // QEMU's monitor on a socket, for sendKey
    std::vector<std::string> kernelModules;  // modules of the guest's kernel to load at boot, with those they need
    std::filesystem::path directory;         // for the initramfs, the results file and recordings
};

// The directory in the build tree where the kernel package is kept between runs.
inline std::filesystem::path kernelCache() { return std::filesystem::path(QUELNIX_BINARY_DIR) / "vm-kernel"; }
inline std::filesystem::path guestTool() { return std::filesystem::path(QUELNIX_SOURCE_DIR) / "tests/vm/guest.sh"; }

class Guest {
public:
    explicit Guest(const GuestOptions& options) : directory(options.directory) {
        const testing_support::ProgramRun kernel =
            testing_support::runProgram({"bash", guestTool().string(), "kernel", kernelCache().string()});
        if (kernel.status != 0) throw std::runtime_error("no kernel for the guest: " + kernel.err);
        kernelImage = kernel.out.substr(0, kernel.out.find('\n'));

        const std::filesystem::path script = directory / "guest-script.sh";
        std::ofstream(script) << options.script;
        std::vector<std::string> initramfs = {"bash", guestTool().string(), "initramfs"};
        if (!options.kernelModules.empty()) {
            std::string names;
            for (const std::string& name : options.kernelModules) names += (names.empty() ? "" : ",") + name;
            initramfs.insert(initramfs.end(), {"--modules", kernelCache().string(), names});
        }
        initramfs.insert(initramfs.end(),
                         {(directory / "initramfs.gz").string(), script.string() + "=/guest-script.sh"});
        initramfs.insert(initramfs.end(), options.files.begin(), options.files.end());
        if (const testing_support::ProgramRun built = testing_support::runProgram(initramfs); built.status != 0)
            throw std::runtime_error("the guest's initramfs could not be built: " + built.err);

        const char* acceleratorChoice = std::getenv("QUELNIX_VM_ACCEL");
        const std::string accelerator =
            acceleratorChoice != nullptr && *acceleratorChoice != '\0' ? acceleratorChoice : "tcg";
        std::vector<std::string> qemu = {
            // --foreground keeps QEMU in the pane's foreground process group, where it may read the terminal.
            "timeout", "--foreground", "-s", "KILL", std::to_string(qemuLifetimeSeconds), "qemu-system-x86_64",
            "-accel", accelerator, "-m", "512", "-display", "none", "-no-reboot", "-monitor",
            options.monitor ? "unix:" + monitorPath().string() + ",server=on,wait=off" : "none", "-pidfile",
            (directory / "qemu.pid").string(), "-kernel", kernelImage, "-initrd", (directory / "initramfs.gz").string(),
            "-append", "console=ttyS0 quiet panic=-1",
            // signal=off: Ctrl+C and Ctrl+\ reach the guest as keys instead of stopping QEMU.
            "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console", "-serial",
            "file:" + resultsPath().string()};
        qemu.insert(qemu.end(), options.qemuArguments.begin(), options.qemuArguments.end());
        console = std::make_unique<tmux::Session>(qemu);
    }

    ~Guest() { killQemu(); }

    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    tmux::Session& screen() { return *console; }

    // Everything the guest has written to its second serial port so far.
    std::string results() const { return testing_support::readFile(resultsPath()); }

    bool waitForResult(std::string_view text, std::chrono::milliseconds timeout = stepTimeout) const {
        return testing_support::waitUntil([&] { return results().find(text) != std::string::npos; }, timeout);
    }

    // The lines the guest wrote between "BEGIN name" and "END name"; nothing until the END is there.
    std::optional<std::string> resultBlock(const std::string& name,
                                           std::chrono::milliseconds timeout = stepTimeout) const {
        const std::string begin = "BEGIN " + name + "\n", end = "END " + name + "\n";
        std::optional<std::string> block;
        testing_support::waitUntil(
            [&] {
                const std::string text = results();
                const std::size_t from = text.find(begin);
                if (from == std::string::npos) return false;
                const std::size_t to = text.find(end, from);
                if (to == std::string::npos) return false;
                block = text.substr(from + begin.size(), to - from - begin.size());
                return true;
            },
            timeout);
        return block;
    }

    // Waits for QEMU to end by itself (the guest powered off).
    bool waitForPowerOff(std::chrono::milliseconds timeout = stepTimeout) {
        return console->waitForEnd(timeout).has_value();
    }

    // Kills QEMU at once, as a power cut would; nothing of the guest runs on after it.
    void killQemu() {
        // Only while that process is still QEMU: a pid left from a QEMU that ended may be another's now.
        const std::string pid = testing_support::readFile(directory / "qemu.pid");
        if (!pid.empty() &&
            testing_support::readFile("/proc/" + std::to_string(std::stol(pid)) + "/comm").rfind("qemu", 0) == 0)
            kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        console.reset();
    }

    std::filesystem::path resultsPath() const { return directory / "results.txt"; }

    // Presses and releases keys on the guest's PS/2 keyboard, as the monitor's sendkey names them
    // ("ret", "f1", "ctrl-alt-f2"); throws with the monitor's words when it refuses them.
    void sendKey(const std::string& keys) {
        const std::string command = "sendkey " + keys;
        const std::string answer = monitorCommand(command);
        // The monitor echoes the command's line; whatever follows it before the next prompt is a refusal.
        const std::size_t echoEnd = answer.find('\n');
        const std::string reply =
            echoEnd == std::string::npos ? answer : answer.substr(echoEnd + 1, answer.rfind("(qemu) ") - echoEnd - 1);
        if (echoEnd == std::string::npos || !reply.empty())
            throw std::runtime_error("QEMU's monitor refused " + command + ": " + reply);
    }

    // One command on a connection of its own: what the monitor wrote from the command's echo to its
    // next prompt.
    std::string monitorCommand(const std::string& command) {
        const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socketFd < 0)
            throw std::runtime_error(std::string("no socket for QEMU's monitor: ") + std::strerror(errno));
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{socketFd};
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = monitorPath().string();
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("the monitor's socket path is too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach QEMU's monitor at " + path + ": " + std::strerror(errno) +
                                     " (the guest was started without GuestOptions::monitor, or QEMU has ended)");
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + stepTimeout;
        // Reads until the monitor's prompt follows `from`; the banner ends with one before any command.
        auto readToPrompt = [&](std::size_t from) {
            while (text.find("(qemu) ", from) == std::string::npos) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                pollfd reader{socketFd, POLLIN, 0};
                if (left.count() <= 0 || poll(&reader, 1, static_cast<int>(left.count())) <= 0)
                    throw std::runtime_error("QEMU's monitor gave no prompt within " +
                                             std::to_string(stepTimeout.count()) + " ms after: " + text);
                char buffer[1024];
                const ssize_t got = read(socketFd, buffer, sizeof buffer);
                if (got <= 0) throw std::runtime_error("QEMU's monitor closed the connection after: " + text);
                text.append(buffer, static_cast<std::size_t>(got));
            }
        };
        readToPrompt(0);
        const std::size_t commandFrom = text.size();
        const std::string line = command + "\n";
        if (write(socketFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write to QEMU's monitor: " + std::string(std::strerror(errno)));
        readToPrompt(commandFrom);
        return text.substr(commandFrom);
    }

private:
    std::filesystem::path monitorPath() const { return directory / "monitor.sock"; }

    std::filesystem::path directory;
    std::string kernelImage;
    std::unique_ptr<tmux::Session> console;
};

// A test with guests: skipped off x86-64; a scratch folder for the guests' files, made under
// scratchParent() and removed with the test; and a guest, which goes (QEMU killed) before its folder.
class GuestTest : public ::testing::Test {
protected:
    void SetUp() override {
#if !defined(__x86_64__)
        GTEST_SKIP() << "the guests are x86-64 only";
#endif
        std::string pattern = (scratchParent() / "quelnix-vm-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
        directory = pattern;
    }
    void TearDown() override {
        guest.reset();
        std::error_code ignored;
        if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
    }
    // Short by default: a QEMU monitor socket in the folder must fit the 108 bytes of a socket path.
    virtual std::filesystem::path scratchParent() const { return "/tmp"; }

    std::filesystem::path directory;
    std::unique_ptr<Guest> guest;
};

}  // namespace vm
