// Every analysis of a set of logs, run once: the code density of the histogram passes and the
// segments of each 48-channel log.
#include "report/analysis.hpp"

#include <variant>

namespace report {

// A 48-channel log's segments were found while it was read, when its sums and steps were at hand.
void analyse(const std::vector<Log>& logs, Analysis& analysis) {
    analysis.passes = analysePasses(logs);
    analysis.scans.assign(logs.size(), {});
    for (std::size_t i = 0; i < logs.size(); ++i)
        if (const auto* scanLog = std::get_if<ScanLog>(&logs[i])) analysis.scans[i] = scanLog->analysis;
}

}  // namespace report
