// quelnix-report at a lab's scale: one 100 MB 48-channel log, 200 logs of 500 KB, two histogram logs
// of 20,000 passes (on 16 channels and ranges, and on all 432) and, on demand, one 1 GB log. It writes the logs itself (once, into a folder it
// keeps), then runs the report on each case for its text and for its HTML page, each run a child
// process, and prints the median wall time, the bytes per second, the child's peak RSS, the output's
// size and the ratio to naive_log_sums, a minimal byte loop over the same logs run in the same
// round. Given a second report program (--before), it runs both in alternation, for figures
// before and after a change.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ranges/input_ranges.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int channels = 48;
constexpr int codes = 4096;
constexpr int samplesPerPass = 1001;

// ---- The logs ----

// Writes through one buffer; the logs are far larger than memory should hold at once.
class LogWriter {
public:
    explicit LogWriter(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
        if (!file_) fail("cannot create");
        buffer_.reserve(bufferSize + 64 * 1024);
    }
    ~LogWriter() {
        flush();
        if (std::fclose(file_) != 0) fail("cannot write");
    }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void text(const char* bytes) { buffer_ += bytes; }
    void number(unsigned value) {
        char digits[10];
        int length = 0;
        do digits[length++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (length > 0) buffer_ += digits[--length];
    }
    void tab() { buffer_ += '\t'; }
    void lineEnd() {
        buffer_ += "\r\n";
        if (buffer_.size() >= bufferSize) flush();
    }
    std::uint64_t written() const { return written_ + buffer_.size(); }

private:
    static constexpr std::size_t bufferSize = 1 << 20;
    void flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) fail("cannot write");
        written_ += buffer_.size();
        buffer_.clear();
    }
    [[noreturn]] void fail(const char* what) const {
        std::fprintf(stderr, "report_bench: %s %s: %s\n", what, path_.c_str(), std::strerror(errno));
        std::exit(1);
    }
    std::FILE* file_;
    fs::path path_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

unsigned clampCode(double level) { return static_cast<unsigned>(std::clamp(std::lround(level), 0L, codes - 1L)); }

// 48 channels at different levels with noise, as make_sample_logs.py writes them: a slow drift on
// two, one grounded channel, a sine on channel 5, and for every second log a range change after
// half its bytes, which halves every level's distance from mid-scale.
void writeScanLog(const fs::path& path, std::uint64_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::vector<double> noiseTable(65536);
    for (double& noise : noiseTable) noise = normal(random);
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    const bool rangeChange = seed % 2 == 1;
    LogWriter log(path);
    for (int channel = 0; channel < channels; ++channel) {
        char name[8];
        std::snprintf(name, sizeof name, "%sCH%02d", channel ? "\t" : "", channel);
        log.text(name);
    }
    log.lineEnd();
    // A scan row is about 235 bytes.
    const std::uint64_t scans = bytes / 235;
    for (std::uint64_t scan = 0; scan < scans; ++scan) {
        const double progress = static_cast<double>(scan) / static_cast<double>(scans);
        const double scale = rangeChange && 2 * scan >= scans ? 0.5 : 1.0;
        for (int channel = 0; channel < channels; ++channel) {
            double level = 200 + 82 * channel;
            if (channel == 3) level += 6 * (1 - std::exp(-4 * progress));
            if (channel == 30) level -= 3.5 * (1 - std::exp(-4 * progress));
            level = 2048 + scale * (level - 2048);
            const double noise = 0.4 + 0.9 * ((channel * 7) % 5) / 4.0;
            unsigned code = clampCode(level + noise * noiseTable[random() & 0xFFFF]);
            if (channel == 7) code = 0;
            if (channel == 5) code = clampCode(2048 + scale * 819.2 * std::sin(phase(random)));
            if (channel) log.tab();
            log.number(code);
        }
        log.lineEnd();
    }
}

// Passes on eight channels and two ranges: most of them a steady input with noise of 0.5 to 4
// codes, every fourth a sine over about 1600 codes, so that the code-density test has its input.
// `spread`: over all 48 channels and 9 ranges instead, 46 or 47 passes each of 20,000, under the
// 48 at which a channel and range shares one plot: the page's bound on its plots at work.
void writeHistLog(const fs::path& path, unsigned passes, unsigned seed, bool spread = false) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    LogWriter log(path);
    log.text("Channel\tRange");
    for (unsigned code = 0; code < codes; ++code) {
        log.tab();
        log.number(code);
    }
    log.lineEnd();
    std::vector<unsigned> counts(codes);
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::fill(counts.begin(), counts.end(), 0);
        const unsigned channel = spread ? pass % channels : pass % 8 * 6;
        const bool moving = pass % 4 == 3;
        const double level = 300 + 450 * (pass % 8);
        const double noise = 0.5 + 0.5 * (pass % 8);
        for (int sample = 0; sample < samplesPerPass; ++sample)
            ++counts[moving ? clampCode(2048 + 800 * std::sin(phase(random)) + normal(random) * 0.5)
                            : clampCode(level + noise * normal(random))];
        log.number(channel);
        if (spread) {
            log.tab();
            log.text(input_ranges::ranges[pass / channels % input_ranges::rangeCount].text);
        } else {
            log.text(pass % 2 ? "\t0-10V"
                              : "\t\xF1"
                                "5V");
        }
        for (unsigned count : counts) {
            log.tab();
            log.number(count);
        }
        log.lineEnd();
    }
}

// The logs are made once: a file of the right name is taken to be whole (it is renamed into place).
template <typename Write>
fs::path made(const fs::path& path, Write write) {
    if (fs::exists(path)) return path;
    const fs::path part = path.string() + ".part";
    write(part);
    fs::rename(part, path);
    return path;
}

// ---- The runs ----

struct Run {
    double seconds = 0;
    long peakKib = 0;
    std::uintmax_t outputBytes = 0;
};

// Runs `argv` with its standard output into `output` (or /dev/null) and waits for it.
Run runChild(const std::vector<std::string>& argv, const std::string& output) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("report_bench: fork");
        std::exit(1);
    }
    if (child == 0) {
        const int out = open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The report's exit status is its verdict: 0 pass, 3 fault, 4 not judged; all are a whole report.
    const auto verdictStatus = [](int code) { return code == 0 || code == 3 || code == 4; };
    if (wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || !verdictStatus(WEXITSTATUS(status))) {
        std::fprintf(stderr, "report_bench: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKib = usage.ru_maxrss;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case {
    std::string name;
    std::vector<std::string> logs;
    std::uint64_t bytes = 0;
};

// One program's runs on one case and one output kind, gathered over the rounds.
struct Series {
    std::vector<double> seconds;
    long peakKib = 0;
    std::uintmax_t outputBytes = 0;
    void add(const Run& run, const std::string& output) {
        seconds.push_back(run.seconds);
        peakKib = std::max(peakKib, run.peakKib);
        if (!output.empty()) outputBytes = fs::file_size(output);
    }
};

// The ratio is the median of each round's own: the loop and the report ran back to back in it,
// so that the load of a shared machine weighs on both alike.
void printRow(const char* program, const char* output, const Case& benchCase, const Series& series,
              const Series& loop) {
    const double seconds = median(series.seconds);
    std::vector<double> ratios;
    for (std::size_t round = 0; round < series.seconds.size(); ++round)
        ratios.push_back(loop.seconds[round] / series.seconds[round]);
    std::printf("%-22s %-7s %-5s %8.3f s %7.0f MB/s %8.1f MiB %11ju %6.2f\n", benchCase.name.c_str(), program, output,
                seconds, static_cast<double>(benchCase.bytes) / seconds / 1e6,
                static_cast<double>(series.peakKib) / 1024, series.outputBytes, median(ratios));
}

int usage() {
    std::fprintf(stderr,
                 "usage: report_bench [--runs N] [--gigabyte] [--dir DIR] [--before REPORT] [--only NAME]\n"
                 "  --runs N        rounds per case (default 5); the figures are medians\n"
                 "  --gigabyte      add a 1 GB 48-channel log (made once, about 10 s)\n"
                 "  --dir DIR       where the logs are made and kept (default /tmp/quelnix-report-bench)\n"
                 "  --before REPORT a second quelnix-report, run in alternation with this build's\n"
                 "  --only NAME     only the cases whose name begins with NAME\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool gigabyte = false;
    fs::path dir = "/tmp/quelnix-report-bench";
    std::string before;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--gigabyte")
            gigabyte = true;
        else if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--before" && i + 1 < argc)
            before = argv[++i];
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            return usage();
    }
    const std::string report = QUELNIX_BINARY_DIR "/src/quelnix-report";
    const std::string loop = QUELNIX_BINARY_DIR "/bench/naive_log_sums";
    fs::create_directories(dir);

    std::vector<Case> cases;
    const auto add = [&](const std::string& name, std::vector<fs::path> logs) {
        if (!only.empty() && name.rfind(only, 0) != 0) return;
        Case benchCase{name, {}, 0};
        for (const fs::path& log : logs) {
            benchCase.logs.push_back(log.string());
            benchCase.bytes += fs::file_size(log);
        }
        cases.push_back(benchCase);
    };
    std::fprintf(stderr, "report_bench: making the logs in %s (once)\n", dir.c_str());
    add("one 100 MB scan log",
        {made(dir / "CH48_100MB.LOG", [](const fs::path& p) { writeScanLog(p, 100'000'000, 1); })});
    std::vector<fs::path> small;
    for (unsigned i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CH48%04u.LOG", i);
        small.push_back(made(dir / "small" / name, [&](const fs::path& p) {
            fs::create_directories(dir / "small");
            writeScanLog(p, 500'000, 100 + i);
        }));
    }
    add("200 scan logs of 500KB", small);
    add("histogram 20000 passes", {made(dir / "HIST_20000.LOG", [](const fs::path& p) { writeHistLog(p, 20000, 7); })});
    add("histogram 432 pairs",
        {made(dir / "HIST_SPREAD.LOG", [](const fs::path& p) { writeHistLog(p, 20000, 8, true); })});
    if (gigabyte)
        add("one 1 GB scan log",
            {made(dir / "CH48_1GB.LOG", [](const fs::path& p) { writeScanLog(p, 1'000'000'000, 3); })});

    std::printf("%-22s %-7s %-5s %10s %12s %12s %11s %6s\n", "case", "program", "out", "wall", "rate", "peak RSS",
                "out bytes", "x loop");
    const std::string page = (dir / "report.html").string();
    const std::string text = (dir / "report.txt").string();
    for (const Case& benchCase : cases) {
        struct Program {
            const char* name;
            std::string path;
            Series text, html;
        };
        std::vector<Program> programs{{"after", report, {}, {}}};
        if (!before.empty()) programs.insert(programs.begin(), Program{"before", before, {}, {}});
        Series loopSeries;
        std::vector<std::string> loopArgs{loop};
        loopArgs.insert(loopArgs.end(), benchCase.logs.begin(), benchCase.logs.end());
        runChild(loopArgs, "");  // the logs into the page cache
        for (int round = 0; round < runs; ++round) {
            loopSeries.add(runChild(loopArgs, ""), "");
            for (Program& program : programs) {
                std::vector<std::string> args{program.path};
                args.insert(args.end(), benchCase.logs.begin(), benchCase.logs.end());
                program.text.add(runChild(args, text), text);
                std::vector<std::string> htmlArgs{program.path, "-o", page};
                htmlArgs.insert(htmlArgs.end(), benchCase.logs.begin(), benchCase.logs.end());
                program.html.add(runChild(htmlArgs, ""), page);
            }
        }
        const double loopSeconds = median(loopSeries.seconds);
        std::printf("%-22s %-7s %-5s %8.3f s %7.0f MB/s %8.1f MiB %11s %6.2f\n", benchCase.name.c_str(), "loop", "-",
                    loopSeconds, static_cast<double>(benchCase.bytes) / loopSeconds / 1e6,
                    static_cast<double>(loopSeries.peakKib) / 1024, "-", 1.0);
        for (const Program& program : programs) {
            printRow(program.name, "text", benchCase, program.text, loopSeries);
            printRow(program.name, "html", benchCase, program.html, loopSeries);
        }
        std::fflush(stdout);
    }
    std::remove(page.c_str());
    std::remove(text.c_str());
    return 0;
}
