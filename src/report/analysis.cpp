// Every analysis of a set of logs, run once: the code density of the histogram passes and the
// segments of each 48-channel log.
#include "report/analysis.hpp"

#include <variant>

namespace report {

bool analyse(const std::vector<Log>& logs, Analysis& analysis, Problem& problem) {
    analysis.passes = analysePasses(logs);
    analysis.scans.assign(logs.size(), {});
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const auto* scanLog = std::get_if<ScanLog>(&logs[i]);
        if (scanLog && !analyseScanLog(*scanLog, analysis.scans[i], problem)) return false;
    }
    return true;
}

}  // namespace report
