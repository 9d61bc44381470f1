// The planned run's verdict, from quelnix-report as a child process: the bench links nothing of
// the report, and a jig's verdict is the same whether it comes from the plan's end or from the
// report run by hand on the same record.
#include "process/plan_verdict.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messages/format.hpp"
#include "messages/program_name.hpp"
#include "process/run_program.hpp"

extern char** environ;

namespace process {

namespace {

constexpr int exitError = 1;

// What the judgements of the run so far may together add to a good card's chance of a fault: a
// tenth of the report's design rate (0.001), shared evenly over them.
//
// Each judgement is a report of its own, saying fault of a good card with at most the rate it is
// given, so by the union bound the plan stops a good card falsely with at most the sum of their
// rates, this budget, whatever the number of steps; with the verdict at the end, which keeps the
// report's default rate, a good card is at fault with at most 0.0011. That verdict is
// quelnix-report's on the run's own record with the plan's file and no more words, so the bench's
// status is always what that report says when run by hand on the same files afterwards.
//
// A fault at the smaller rate is one at the default on the same logs, and a stopped run's logs
// are those it was judged on (the steps after it add no row). Every rule of the report that the
// rate moves asks for more evidence at a smaller rate and never less: the z of a guard band, the
// ln(1 / rate) samples that make an empty code missing or a bit stuck, the span of a pass's noise,
// the chance of a channel's one code; the number of tests each rate is shared over is counted from
// the logs, not from the findings; and a finding that takes a figure from another check (a stuck
// bit takes the codes it empties from the missing codes) is itself a fault. So what the stricter
// report finds at fault, the default one finds at fault too, and the verdict at the end is fault.
// Were the rules ever to part, that verdict still holds, and it is never a pass: the steps the stop
// skipped are each "not judged: ... the plan stopped at its first fault", and the verdict not
// judged (status 4), after the progress line that said where the plan stopped.
constexpr double stopBudget = 1e-4;

// The rate of each judgement of the run so far: the budget over the plan's steps but its last,
// which the verdict at the end judges. A run of one step is not judged along the way.
std::string rateOfEachJudgementSoFar(const plan::Plan& plan) {
    const std::size_t judgements = std::max<std::size_t>(plan.steps.size(), 2) - 1;
    // The shortest text that reads back as the same rate: "1.25e-05" for the example's nine steps.
    char text[32];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, stopBudget / static_cast<double>(judgements));
    return std::string(text, written.ptr);
}

// What of the report's text the bench shows: its verdict block (up to the first empty line) and,
// when the next section is the plan's steps, the line of each step, without their limits tables.
std::string verdictAndSteps(const std::string& text) {
    const std::size_t blockEnd = text.find("\n\n");
    if (blockEnd == std::string::npos) return text;
    std::string shown = text.substr(0, blockEnd + 1);
    const std::string steps = "plan steps:\n";
    if (text.compare(blockEnd + 2, steps.size(), steps) != 0) return shown;
    shown += steps;
    for (std::size_t line = blockEnd + 2 + steps.size(); line < text.size() && text[line] != '\n';) {
        const std::size_t end = std::min(text.find('\n', line), text.size() - 1);
        if (text.compare(line, 5, "step ") == 0) shown += text.substr(line, end + 1 - line);
        line = end + 1;
    }
    return shown;
}

// Whether `text` holds the whole of what verdictAndSteps takes: the block, and the steps' section
// when one follows it.
bool holdsVerdictAndSteps(const std::string& text) {
    const std::size_t blockEnd = text.find("\n\n");
    const std::string steps = "plan steps:\n";
    if (blockEnd == std::string::npos || text.size() < blockEnd + 2 + steps.size()) return false;
    return text.compare(blockEnd + 2, steps.size(), steps) != 0 || text.find("\n\n", blockEnd + 2) != std::string::npos;
}

// Copies the report's verdict block and its steps' lines from its standard output to `out`, and
// reads the rest away so that the report never waits on a full pipe.
void copyVerdictBlock(int from, std::FILE* out) {
    std::string text;
    char buffer[8192];
    bool held = false;
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (held) continue;
        text.append(buffer, static_cast<std::size_t>(got));
        held = holdsVerdictAndSteps(text);
    }
    const std::string shown = verdictAndSteps(text);
    std::fwrite(shown.data(), 1, shown.size(), out);
    std::fflush(out);
}

}  // namespace

std::string besideThisProgram(const char* name) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string path(self, static_cast<std::size_t>(length));
        path = path.substr(0, path.rfind('/') + 1) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

namespace {

// Starts quelnix-report with `words` (the program first), its standard output on `output` (-1:
// its standard output and error on /dev/null) and the ending signals as they are by default and
// none of them held. The child's id, or -1 with the reason in `problem`.
pid_t startReport(std::vector<std::string> words, int output, std::string& problem) {
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else
        for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, ending;
    sigemptyset(&none);
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&ending, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &ending);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, words[0].c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed == 0) return child;
    problem = messages::format("%s: %s (install quelnix-report beside %s, or on PATH)", words[0].c_str(),
                               std::strerror(failed), messages::programName());
    return -1;
}

// The report's exit status, or exitError with the reason in `problem` when it did not end by itself.
int reportStatus(pid_t child, std::string& problem) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            problem = messages::format("quelnix-report could not be waited for: %s", std::strerror(errno));
            return exitError;
        }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    problem = messages::format("quelnix-report ended by signal %d", WTERMSIG(status));
    return exitError;
}

}  // namespace

int verdictOfPlannedRun(const plan::Plan& plan, int runStatus, const std::string& runRecord, std::FILE* out,
                        const std::string& reportProgram) {
    if (!plan.given) return runStatus;
    const bool judged = runStatus == 0 || runStatus == exitPlanAborted || runStatus == exitCardAbsent;
    if (!judged || runRecord.empty()) return runStatus;
    std::vector<std::string> words = {reportProgram, "--limits", plan.file, "--run-record", runRecord};
    if (!plan.database.empty()) words.insert(words.end(), {"--record", plan.database});
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: cannot judge the run: no pipe to quelnix-report: %s\n", messages::programName(),
                     std::strerror(errno));
        return exitError;
    }
    std::string problem;
    const pid_t child = startReport(std::move(words), output[1], problem);
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        std::fprintf(stderr, "%s: cannot judge the run: %s\n", messages::programName(), problem.c_str());
        return exitError;
    }
    copyVerdictBlock(output[0], out);
    close(output[0]);
    const int status = reportStatus(child, problem);
    if (!problem.empty())
        std::fprintf(stderr, "%s: %s: the run is not judged\n", messages::programName(), problem.c_str());
    return status;
}

int statusOfRunSoFar(const plan::Plan& plan, const std::string& runRecord, std::string& problem,
                     const std::string& reportProgram) {
    // Nothing of it is kept: the card's history takes the run's verdict once, at its end.
    const pid_t child = startReport({reportProgram, "--limits", plan.file, "--run-record", runRecord,
                                     "--false-fault-rate", rateOfEachJudgementSoFar(plan)},
                                    -1, problem);
    const int status = child < 0 ? exitError : reportStatus(child, problem);
    if (problem.empty() && status != 0 && status != exitFault && status != exitNotJudged)
        problem = messages::format("quelnix-report ended with status %d on %s", status, runRecord.c_str());
    return status;
}

}  // namespace process
