// Fuzzes the report's run-record reader: a record is read with every value in its set, or refused
// with a reason; a record it takes names stretches in order within its scan log.
#include <cstdlib>

#include "fuzz_input_file.hpp"
#include "read/run_record_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::inputFile(data, size, ".json");
    report::RunRecord run;
    report::Problem problem;
    if (!report::readRunRecord(path, run, problem)) {
        if (problem.reason.empty() || problem.file != path) std::abort();
        return 0;
    }
    std::uint64_t lastRow = 0;
    for (const report::RunStretch& stretch : run.stretches) {
        if (stretch.firstRow <= lastRow || stretch.firstRow > stretch.lastRow) std::abort();
        lastRow = stretch.lastRow;
    }
    for (const report::RunStep& step : run.steps)
        if (step.done > step.planned || (!step.scan && (step.channel < 0 || step.channel > 47))) std::abort();
    return 0;
}
