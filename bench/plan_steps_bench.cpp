// The example plan on the simulated card, headless on the virtual clock, with its verdict: the wall
// time of the whole jig run as it is, and with stop_at_first_fault = true, where the run so far is
// judged by the report after each step. Each run is a child process of its own in a fresh folder,
// so that every module starts at its start values.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/headless.hpp"
#include "messages/program_name.hpp"
#include "plan/plan.hpp"
#include "ports/bus.hpp"
#include "process/plan_verdict.hpp"
#include "process/run_program.hpp"

namespace {

constexpr std::int64_t second = 1'000'000'000;
const std::string exampleFile = QUELNIX_SOURCE_DIR "/examples/sim-card-limits.toml";
const std::string reportProgram = QUELNIX_BINARY_DIR "/src/quelnix-report";

// The example plan, with stop_at_first_fault = true in its [plan] when asked, in the current folder.
std::string planFile(bool stopAtFirstFault) {
    std::ifstream in(exampleFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string plan = text.str();
    if (stopAtFirstFault) plan.insert(plan.find("\n[plan]\n") + 8, "stop_at_first_fault = true\n");
    std::ofstream("plan.toml") << plan;
    return "plan.toml";
}

// One jig run in a child: its exit status is the verdict's.
int jigRun(bool stopAtFirstFault) {
    char directory[] = "/tmp/quelnix-plan-steps-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) return 1;
    plan::Plan plan;
    if (!plan::readPlanFile(planFile(stopAtFirstFault), plan::Card::Simulated, plan).empty()) return 1;
    console::HeadlessFrontend frontend;
    frontend.setTimeLimit(600 * second);
    std::string record;
    std::FILE* out = std::fopen("/dev/null", "w");
    const int runStatus = process::runProgram(ports::simulatedCard, frontend, plan, nullptr, &record, reportProgram);
    const int status = process::verdictOfPlannedRun(plan, runStatus, record, out, reportProgram);
    std::filesystem::remove_all(directory);
    return status;
}

// The wall time of one jig run in milliseconds, and its status.
double timedRun(bool stopAtFirstFault, int& status) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(jigRun(stopAtFirstFault));
    int waited = 0;
    waitpid(child, &waited, 0);
    status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    messages::setProgramName("plan_steps_bench");
    const int runs = argc > 1 ? std::atoi(argv[1]) : 11;
    std::vector<double> plain, stopping;
    bool allPass = true;
    for (int i = 0; i < runs; ++i) {
        int status = 0;
        plain.push_back(timedRun(false, status));
        allPass = allPass && status == 0;
        stopping.push_back(timedRun(true, status));
        allPass = allPass && status == 0;
    }
    std::printf("the example plan on the good simulated card, virtual clock, %d runs each (median, min, max):\n", runs);
    std::printf("  as it is:                  %.0f ms (%.0f to %.0f)\n", median(plain),
                *std::min_element(plain.begin(), plain.end()), *std::max_element(plain.begin(), plain.end()));
    std::printf("  stop_at_first_fault = true: %.0f ms (%.0f to %.0f)\n", median(stopping),
                *std::min_element(stopping.begin(), stopping.end()),
                *std::max_element(stopping.begin(), stopping.end()));
    std::printf("  each judgement of the run so far (8 of them): %.0f ms\n", (median(stopping) - median(plain)) / 8);
    std::printf("%s\n", allPass ? "every run passed" : "FAIL: a run did not pass");
    return allPass ? 0 : 1;
}
