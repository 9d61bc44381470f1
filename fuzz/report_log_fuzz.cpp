// Fuzzes the whole report on one log's bytes: read, analysed and judged, then written as text,
// as a page and as JSON, as quelnix-report does with one log and no limits.
#include <cstdio>
#include <cstdlib>

#include "analyse/analysis.hpp"
#include "analyse/coverage.hpp"
#include "analyse/verdict.hpp"
#include "digest/digest.hpp"
#include "fuzz_input_file.hpp"
#include "write/html_report.hpp"
#include "write/json_report.hpp"
#include "write/report_data.hpp"
#include "write/test_document.hpp"
#include "write/text_report.hpp"

namespace {

// The writers write to a file; what they write is not looked at, only how they get there.
std::FILE* nowhere() {
    static std::FILE* const file = std::fopen("/dev/null", "w");
    if (!file) std::abort();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::inputFile(data, size, ".LOG");
    std::vector<report::Log> logs(1);
    report::Problem problem;
    if (!report::readAndAnalyseLog(path, logs[0], problem, report::ScanLog::maxSeriesPoints, nullptr)) {
        if (problem.reason.empty()) std::abort();
        return 0;
    }
    const report::Limits limits;
    report::Analysis analysis;
    report::analyse(logs, analysis, limits);
    const report::Verdict verdict = report::judge(logs, analysis, limits);
    const report::Provenance provenance{"", "", "", {}, {report::LogFile{static_cast<std::uint64_t>(size), 0}}, {}};
    const report::ReportData reportData = report::gatherReportData(logs, analysis, verdict, limits, provenance);
    if (!report::writeTextReport(nowhere(), reportData) || !report::writeHtmlReport(nowhere(), reportData))
        std::abort();
    const std::string sha256 = digest::sha256(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string json = report::jsonReport(reportData, report::documentFacts(logs, analysis, limits, {sha256}));
    if (json.empty()) std::abort();
    return 0;
}
