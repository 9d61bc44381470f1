// The process's life around the flow: what the programs share once they have chosen their bus and
// front-end, the orderly end on a signal, and the lines and status that tell how the run went.
#include "process/run_program.hpp"

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/console.hpp"
#include "logs/logs.hpp"
#include "messages/program_name.hpp"
#include "run/run.hpp"

namespace process {

int runProgram(const ports::PortBus& bus, console::Frontend& frontend) {
    // A file size limit is a failed write like a full disk: the write fails with EFBIG and the log is
    // cut back to its last whole line, instead of the signal ending the process in mid-row with the
    // terminal still taken.
    std::signal(SIGXFSZ, SIG_IGN);
    ports::install(bus);
    try {
        console::start(frontend);
    } catch (const std::runtime_error& failure) {
        std::fprintf(stderr, "%s: %s\n", messages::programName(), failure.what());
        return 1;
    }

    int status = 0;
    int endingSignal = 0;
    try {
        run::main();
    } catch (const console::OrderlyEnd& end) {
        logs::CloseLogs();  // every row written so far is kept, ending with a complete line
        endingSignal = end.signalNumber;
        status = 128 + endingSignal;
    } catch (...) {
        logs::CloseLogs();
        console::finish();
        throw;
    }
    console::finish();
    if (!logs::ReportLogProblems(stderr) && status == 0) status = 1;
    if (bus.problemAfterRun != nullptr) {
        if (const std::string problem = bus.problemAfterRun(); !problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            if (status == 0) status = 1;
        }
    }
    if (endingSignal != 0) frontend.endProcessBySignal(endingSignal);
    return status;
}

}  // namespace process
