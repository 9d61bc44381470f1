// The JSON document: it parses in Python and holds the text report's own figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

// Python's json module reads the document (strict UTF-8) and prints its figures in the text
// report's own formats, so that both can be compared.
const char* const jsonFigures = R"(
import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
print('verdict:', d['verdict'])
for f in d['faults']: print('FAULT:', f['where'] + ': ' + f['what'])
for f in d['not_judged']: print('not judged:', f['where'] + ': ' + f['what'])
print('card:', d['card'], 'operator:', d['operator'])
for log in d['logs']:
    print('log', log['name'], log['kind'], log['bytes'])
    for i, p in enumerate(log.get('passes', [])):
        print('pass %d %d %d %s %.2f %.2f %d %.2f %d %s %s' % (i + 1, p['line'], p['channel'], p['range'],
              p['mean_codes'], p['rms_noise_codes'], p['span_codes'], p['noise_free_bits'], p['empty_codes'],
              '-' if p['missing_codes'] is None else len(p['missing_codes']), p['input']))
    for s in log.get('segments', []):
        for c in s['channels']:
            print('CH%02d %.2f %.2f %d %d %d %s' % (c['channel'], c['mean_codes'], c['rms_noise_codes'], c['min_code'],
                  c['max_code'], c['span_codes'], '-' if c['drift_codes'] is None else '%+.2f' % c['drift_codes']))
for c in d['code_densities']:
    print('density CH%02d %s %s %+.2f %d %s' % (c['channel'], c['range'], c['model'], c['dnl_min_lsb'],
          c['dnl_min_code'], ' '.join(str(m) for m in c['missing_codes'])))
print('limits', d['limits']['file'], d['limits']['scan']['max_noise_codes'])
)";

TEST(ReportJson, HoldsTheTextReportsFiguresAndParsesInPython) {
    TemporaryDirectory directory;
    writeFile("HIST0000.LOG", histHeader() + cleanPass() + passRow(2, plusMinus + "5V", bellWithMissingCode()) +
                                  passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)));
    std::vector<Scan> scans = quietScans(200);
    for (std::size_t i = 100; i < scans.size(); ++i) scans[i][6] += 2;  // a drift of +2 on CH06
    writeFile("CH480000.LOG", scanLog(scans));
    writeFile("jig.toml", jigLimits);
    writeFile("figures.py", jsonFigures);
    const std::string arguments =
        "--limits jig.toml --card 'SN 0042' --operator 'A. Tester' HIST0000.LOG CH480000.LOG";
    const ReportRun text = runReport(arguments + " --json report.json");
    ASSERT_EQ(text.status, statusFault) << text.err;
    EXPECT_EQ(runReport(arguments + " --json -").out, readFile("report.json")) << "- is standard output";
    const testing_support::ProgramRun figuresRun = testing_support::runProgram({"python3", "figures.py", "report.json"});
    ASSERT_EQ(figuresRun.status, 0) << figuresRun.err;
    const std::vector<std::string> figures = splitLines(figuresRun.out);
    const auto has = [&](const std::string& line) {
        return std::find(figures.begin(), figures.end(), line) != figures.end();
    };

    EXPECT_TRUE(has("verdict: fault"));
    for (const std::string& flag : flagLines(text.out)) EXPECT_TRUE(has(flag)) << flag;
    EXPECT_TRUE(has("card: SN 0042 operator: A. Tester"));
    EXPECT_TRUE(has("limits jig.toml 1.0"));
    EXPECT_TRUE(has("log HIST0000.LOG histogram " + std::to_string(readFile("HIST0000.LOG").size())));
    EXPECT_TRUE(has("log CH480000.LOG 48-channel " + std::to_string(readFile("CH480000.LOG").size())));
    std::size_t passes = 0, channels = 0;
    for (const std::string& line : figures) {
        std::vector<std::string> words = splitWords(line);
        if (words[0] == "pass") {
            ++passes;
            const std::vector<std::string> row = rowStartingWith(reportBody(text.out), {words[1], words[2]});
            ASSERT_GE(row.size(), 15u) << line;
            // pass, line, channel, range, mean, SD, p-p, NF bits, empty, missing, input
            EXPECT_EQ((std::vector<std::string>{row[0], row[1], row[2], row[3], row[4], row[5], row[8], row[9],
                                                row[10], row[11], row.back()}),
                      std::vector<std::string>(words.begin() + 1, words.end()))
                << line;
        } else if (words[0].rfind("CH", 0) == 0) {
            ++channels;
            EXPECT_EQ(rowStartingWith(reportBody(text.out), {words[0]}), words);
        }
    }
    EXPECT_EQ(passes, 14u);
    EXPECT_EQ(channels, 48u);
    EXPECT_TRUE(has("density CH03 0-10V ramp -1.00 1110 1110"));
    EXPECT_TRUE(has("FAULT: CH480000.LOG, CH06: drift +2.00 codes, beyond the limit \xC2\xB1" "0.50 codes (limit "
                    "scan.max_drift_codes)"));
}

}  // namespace
