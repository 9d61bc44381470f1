// quelnix-report: everything a writer shows, gathered in one place, one record per log.
#include "write/report_data.hpp"

namespace report {

ReportData gatherReportData(const std::vector<Log>& logs, const Analysis& analysis, const Verdict& verdict,
                            const Limits& limits, const Provenance& provenance) {
    ReportData data{{}, analysis, verdict, limits, provenance};
    data.logs.reserve(logs.size());
    for (std::size_t i = 0; i < logs.size(); ++i)
        data.logs.push_back({i, logs[i], provenance.files[i], analysis.passes.judgements[i]});
    return data;
}

}  // namespace report
