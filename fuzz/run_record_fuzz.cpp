// Fuzzes the report's run-record reader: a record is read with every value in its set, or refused
// with a reason; a record it takes names stretches in order within its scan log.
#include <cstdlib>

#include "fuzz_input_file.hpp"
#include "read/bench_run_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::inputFile(data, size, ".json");
    report::BenchRun run;
    report::Problem problem;
    if (!report::readBenchRun(path, run, problem)) {
        if (problem.reason.empty() || problem.file != path) std::abort();
        return 0;
    }
    std::uint64_t lastRow = 0;
    for (const report::BenchStretch& stretch : run.stretches) {
        if (stretch.firstRow <= lastRow || stretch.firstRow > stretch.lastRow) std::abort();
        lastRow = stretch.lastRow;
    }
    for (const report::BenchStep& step : run.steps)
        if (step.done > step.planned || (!step.scan && (step.channel < 0 || step.channel > 47))) std::abort();
    return 0;
}
