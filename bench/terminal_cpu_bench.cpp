// The whole program's CPU use through the terminal front-end during the monitor: quelnix-sim runs
// in tmux at 80x50 and its process's CPU time is read over a stretch of the monitor.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/tmux/tmux_session.hpp"

namespace {

// Starts the simulator in a fresh terminal session for each run, takes it past the address prompt
// to the monitor, and compares its CPU ticks before and after a timed sleep. The result is a
// percentage of one core, and main judges the median of the runs against the target. The exit
// status is 0 when the target is met, 1 when it is missed and 2 when a run never reached the
// monitor.
constexpr int runs = 3;
constexpr auto measuredStretch = std::chrono::seconds(10);
constexpr double cpuTarget = 10.0;  // percent of one core

// User and system time of the process, in clock ticks, from /proc/<pid>/stat.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Skipping past the closing bracket and the blank makes the process state, field 3, the first
    // one read, which is why the index below starts at 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // the name may hold blanks
    std::string field;
    long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stol(field);
        if (index == 15) {
            system = std::stol(field);
            break;
        }
    }
    return user + system;
}

// Returns -1 if the monitor never appeared. The directory name depends only on this process's id,
// so the runs reuse it one after another, each removing it at its end.
double measureOneRun(const std::string& program) {
    const auto workingDirectory = std::filesystem::temp_directory_path() / ("quelnix-cpu-" + std::to_string(getpid()));
    std::filesystem::create_directories(workingDirectory);  // the program's logs go here
    tmux::SessionOptions options;
    options.workingDirectory = workingDirectory.string();
    // LC_ALL and LC_CTYPE would override LANG; set empty, they count as unset and the UTF-8 locale
    // holds.
    options.environment = {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="};
    double percent = -1;
    {
        // The inner block ends the session before its working directory is deleted.
        tmux::Session session({program}, options);
        const auto pid = session.programPid();
        if (pid && session.waitForText("Please enter the Base Address")) {
            session.sendKeys({"Enter"});
            if (session.waitForText("Press ENTER to quit.")) {
                std::this_thread::sleep_for(std::chrono::seconds(1));  // past the start of the first pass
                const long before = cpuTicks(*pid);
                const auto started = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(measuredStretch);
                const long ticks = cpuTicks(*pid) - before;
                // The sleep may overrun, so the measured time is the divisor, not the nominal 10
                // s.
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                // Ticks over ticks per second give CPU seconds: 50 ticks at 100 per second over 10
                // s is 5%.
                percent = 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
            }
        }
        if (percent < 0) std::fprintf(stderr, "the monitor did not come up:\n%s\n", session.lastScreenText().c_str());
    }
    std::filesystem::remove_all(workingDirectory);
    return percent;
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument the program is looked up from this binary's own path: two levels up,
    // then src/quelnix-sim, whatever the current directory is.
    const std::string program = argc > 1 ? argv[1]
                                         : (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                            "src" / "quelnix-sim")
                                               .string();
    std::vector<double> percents;
    for (int run = 0; run < runs; ++run) {
        const double percent = measureOneRun(program);
        if (percent < 0) return 2;
        std::printf("run %d: %.1f%% of one core over %lld s of the monitor\n", run + 1, percent,
                    static_cast<long long>(measuredStretch.count()));
        percents.push_back(percent);
    }
    std::sort(percents.begin(), percents.end());
    // With an odd number of runs this is the true middle value, so one disturbed run cannot decide
    // the verdict.
    const double median = percents[percents.size() / 2];
    std::printf("median: %.1f%% of one core (target: at most %.0f%%): %s\n", median, cpuTarget,
                median <= cpuTarget ? "met" : "MISSED");
    return median <= cpuTarget ? 0 : 1;
}
