// A test guest on a real kernel: the distribution's kernel under QEMU, booted from an initramfs of
// busybox, our binaries and a script that the test writes. Its first serial port is its console, in
// a tmux pane at 80x50 that the test types into and reads; its second serial port writes to a file,
// the channel by which the guest tells the host what it saw. Every wait has a deadline, and QEMU is
// killed when the guest object goes, whatever happened.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<std::string> kernelModules;  // modules of the guest's kernel to load at boot, with those they need
    std::filesystem::path directory;         // for the initramfs, the results file and recordings
};

// The directory in the build tree where the kernel package is kept between runs.
inline std::filesystem::path kernelCache() { return std::filesystem::path(QUELNIX_BINARY_DIR) / "vm-kernel"; }
inline std::filesystem::path guestTool() { return std::filesystem::path(QUELNIX_SOURCE_DIR) / "tests/vm/guest.sh"; }

class Guest {
public:
    explicit Guest(const GuestOptions& options) : directory(options.directory) {
        const tmux::CommandResult kernel = tmux::run({"bash", guestTool().string(), "kernel", kernelCache().string()});
        if (kernel.status != 0) throw std::runtime_error("no kernel for the guest: " + kernel.errors);
        kernelImage = kernel.output.substr(0, kernel.output.find('\n'));

        const std::filesystem::path script = directory / "guest-script.sh";
        std::ofstream(script) << options.script;
        std::vector<std::string> initramfs = {"bash", guestTool().string(), "initramfs"};
        if (!options.kernelModules.empty()) {
            std::string names;
            for (const std::string& name : options.kernelModules) names += (names.empty() ? "" : ",") + name;
            initramfs.insert(initramfs.end(), {"--modules", kernelCache().string(), names});
        }
        initramfs.insert(initramfs.end(), {(directory / "initramfs.gz").string(), script.string() + "=/guest-script.sh"});
        initramfs.insert(initramfs.end(), options.files.begin(), options.files.end());
        if (const tmux::CommandResult built = tmux::run(initramfs); built.status != 0)
            throw std::runtime_error("the guest's initramfs could not be built: " + built.errors);

        const char* acceleratorChoice = std::getenv("QUELNIX_VM_ACCEL");
        const std::string accelerator = acceleratorChoice != nullptr && *acceleratorChoice != '\0' ? acceleratorChoice : "tcg";
        std::vector<std::string> qemu = {
            // --foreground keeps QEMU in the pane's foreground process group, where it may read the terminal.
            "timeout", "--foreground", "-s", "KILL", std::to_string(qemuLifetimeSeconds), "qemu-system-x86_64",
            "-accel", accelerator, "-m", "512", "-display", "none", "-monitor", "none", "-no-reboot",
            "-pidfile", (directory / "qemu.pid").string(), "-kernel", kernelImage, "-initrd",
            (directory / "initramfs.gz").string(), "-append", "console=ttyS0 quiet panic=-1",
            // signal=off: Ctrl+C and Ctrl+\ reach the guest as keys instead of stopping QEMU.
            "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console",
            "-serial", "file:" + resultsPath().string()};
        qemu.insert(qemu.end(), options.qemuArguments.begin(), options.qemuArguments.end());
        console = std::make_unique<tmux::Session>(qemu);
    }

    ~Guest() { killQemu(); }

    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    tmux::Session& screen() { return *console; }

    // Everything the guest has written to its second serial port so far.
    std::string results() const { return tmux::readWholeFile(resultsPath()); }

    bool waitForResult(std::string_view text, std::chrono::milliseconds timeout = stepTimeout) const {
        return tmux::waitUntil([&] { return results().find(text) != std::string::npos; }, timeout);
    }

    // The lines the guest wrote between "BEGIN name" and "END name"; nothing until the END is there.
    std::optional<std::string> resultBlock(const std::string& name, std::chrono::milliseconds timeout = stepTimeout) const {
        const std::string begin = "BEGIN " + name + "\n", end = "END " + name + "\n";
        std::optional<std::string> block;
        tmux::waitUntil([&] {
            const std::string text = results();
            const std::size_t from = text.find(begin);
            if (from == std::string::npos) return false;
            const std::size_t to = text.find(end, from);
            if (to == std::string::npos) return false;
            block = text.substr(from + begin.size(), to - from - begin.size());
            return true;
        }, timeout);
        return block;
    }

    // Waits for QEMU to end by itself (the guest powered off).
    bool waitForPowerOff(std::chrono::milliseconds timeout = stepTimeout) {
        return console->waitForEnd(timeout).has_value();
    }

    // Kills QEMU at once, as a power cut would; nothing of the guest runs on after it.
    void killQemu() {
        // Only while that process is still QEMU: a pid left from a QEMU that ended may be another's now.
        const std::string pid = tmux::readWholeFile(directory / "qemu.pid");
        if (!pid.empty() && tmux::readWholeFile("/proc/" + std::to_string(std::stol(pid)) + "/comm").rfind("qemu", 0) == 0)
            kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        console.reset();
    }

    std::filesystem::path resultsPath() const { return directory / "results.txt"; }

private:
    std::filesystem::path directory;
    std::string kernelImage;
    std::unique_ptr<tmux::Session> console;
};

}  // namespace vm
