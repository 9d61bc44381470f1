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
print('design', d['false_fault_rate_design'])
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

// These tests run the report program on logs built from fixtures and hold its JSON document
// against its other outputs. The C++ side writes the logs and a Python script into a temporary
// directory, runs the report there and hands its files to python3. In the first test the script
// prints the JSON figures in the text report's own formats, and the C++ side looks those lines up
// in the text. In the second the script does the comparing itself, over the JSON, the text and the
// page, and the C++ side checks its exit status and its closing count.
TEST(ReportJson, HoldsTheTextReportsFiguresAndParsesInPython) {
    TemporaryDirectory directory;
    // One clean pass, one pass with a missing code and a long ramp on a unipolar range. At 1001
    // samples a pass, the 12 * 1001 samples of the ramp make 12 passes, so the log holds 1 + 1 +
    // 12 = 14.
    writeFile("HIST0000.LOG", histHeader() + cleanPass() + passRow(2, plusMinus + "5V", bellWithMissingCode()) +
                                  passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)));
    std::vector<Scan> scans = quietScans(400);
    // The step begins at scan 200 of 400, halfway through the log.
    for (std::size_t i = 200; i < scans.size(); ++i) scans[i][6] += 12;  // a drift of +12 on CH06
    writeFile("CH480000.LOG", scanLog(scans));
    writeFile("jig.toml", jigLimits);
    writeFile("figures.py", jsonFigures);
    // Both runs share these arguments, so their JSON may differ only in where it goes and when it
    // was made. The single quotes keep the values with spaces together in the shell.
    const std::string arguments = "--limits jig.toml --card 'SN 0042' --operator 'A. Tester' HIST0000.LOG CH480000.LOG";
    const ReportRun text = runReport(arguments + " --json report.json");
    // The fixtures hold faults on purpose, so the run must end with the fault status and still
    // deliver its outputs.
    ASSERT_EQ(text.status, statusFault) << text.err;
    // The time the report was made is each run's own.
    const auto untimed = [](std::string json) {
        // Cuts from the key up to the end of its line and leaves the line end. A document without
        // the key comes back unchanged, so the comparison still works on it.
        const std::size_t at = json.find("\"report_time\"");
        return at == std::string::npos ? json : json.erase(at, json.find('\n', at) - at);
    };
    EXPECT_EQ(untimed(runReport(arguments + " --json -").out), untimed(readFile("report.json")))
        << "- is standard output";
    const testing_support::ProgramRun figuresRun =
        testing_support::runProgram({"python3", "figures.py", "report.json"});
    // A document that is not valid JSON or UTF-8, or that lacks a key the script reads, raises an
    // exception in Python and gives a status other than 0. The checks below would then have no
    // figures to work on.
    ASSERT_EQ(figuresRun.status, 0) << figuresRun.err;
    const std::vector<std::string> figures = splitLines(figuresRun.out);
    // Matches whole lines wherever they stand, so a figure with one more digit fails while the
    // order of the lines does not matter.
    const auto has = [&](const std::string& line) {
        return std::find(figures.begin(), figures.end(), line) != figures.end();
    };

    EXPECT_TRUE(has("verdict: fault"));
    EXPECT_TRUE(has("design 0.001"));
    // The script writes faults and unjudged items with the same prefixes as the text report, so
    // each flag line of the text must turn up here character for character.
    for (const std::string& flag : flagLines(text.out)) EXPECT_TRUE(has(flag)) << flag;
    EXPECT_TRUE(has("card: SN 0042 operator: A. Tester"));
    EXPECT_TRUE(has("limits jig.toml 1.5"));
    // The size printed from the JSON must be the log's size on disk in bytes.
    EXPECT_TRUE(has("log HIST0000.LOG histogram " + std::to_string(readFile("HIST0000.LOG").size())));
    EXPECT_TRUE(has("log CH480000.LOG 48-channel " + std::to_string(readFile("CH480000.LOG").size())));
    std::size_t passes = 0, channels = 0;
    for (const std::string& line : figures) {
        std::vector<std::string> words = splitWords(line);
        if (words[0] == "pass") {
            ++passes;
            // The key is the pass number and its line in the log, the first two columns of a pass
            // row. The script counts passes from 1, as the text does.
            const std::vector<std::string> row = rowStartingWith(reportBody(text.out), {words[1], words[2]});
            // A unipolar row is the shortest: 12 words up to the missing codes, a dash for each of
            // the two offsets and the input, 15 in all. On a bipolar range the offset in volts has
            // a unit as a word of its own, which makes 16. That is why the input is taken with
            // back() and not by a fixed index. The volts columns, 6 and 7 and from 12 on, are left
            // to the second test.
            ASSERT_GE(row.size(), 15u) << line;
            // pass, line, channel, range, mean, SD, p-p, NF bits, empty, missing, input
            EXPECT_EQ((std::vector<std::string>{row[0], row[1], row[2], row[3], row[4], row[5], row[8], row[9], row[10],
                                                row[11], row.back()}),
                      std::vector<std::string>(words.begin() + 1, words.end()))
                << line;
        } else if (words[0].rfind("CH", 0) == 0) {
            ++channels;
            // The row is found by channel name alone, which is enough because this log has one
            // segment and so one row for each channel.
            EXPECT_EQ(rowStartingWith(reportBody(text.out), {words[0]}), words);
        }
    }
    // The counts also guard the loop above: with no pass or channel lines it would compare nothing
    // and still pass.
    EXPECT_EQ(passes, 14u);
    EXPECT_EQ(channels, 48u);
    // A DNL of -1 LSB means a code of no width, one that never occurs, so code 1110 appears both
    // as the lowest DNL and as the missing code.
    EXPECT_TRUE(has("density CH03 0-10V ramp -1.00 1110 1110"));
    // The literal is split after \xB1 because a hex escape takes every hex digit that follows: the
    // 3 of 3.00 would become part of it.
    const std::string drift =
        "FAULT: CH480000.LOG, CH06: drift +12.00 codes, beyond the limit \xC2\xB1"
        "3.00 codes (limit "
        "scan.max_drift_codes), by more than its uncertainty";
    // Only the start of the line is compared, so whatever follows the word uncertainty is left
    // open.
    EXPECT_TRUE(std::any_of(figures.begin(), figures.end(), [&](const std::string& line) {
        return line.rfind(drift, 0) == 0;
    })) << drift;
}

// The figures of the JSON document against the text report's and the page's, in value and unit:
// every pass's RMS noise in volts and its offset in codes and volts (null where the text and the
// page show none, on a unipolar range), and every segment of a 48-channel log with a range change, its scans counted from 1 and
// each channel's figures. Python reads both and says what differs.
const char* const jsonAgainstText = R"(
import json, re, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
text = open(sys.argv[2], encoding='utf-8').read().split('\n')
def volts(words):
    # '17.6 mV' -> (0.0176, half of its last digit)
    number, unit = words
    scale = {'V': 1.0, 'mV': 1e-3, 'uV': 1e-6, '\u00b5V': 1e-6}[unit]
    digits = len(number.split('.')[1]) if '.' in number else 0
    return float(number) * scale, 0.5 * 10 ** -digits * scale
def near(figure, shown, why):
    value, half = shown
    assert figure is not None and abs(figure - value) <= half * 1.001, '%s: JSON %r, text %r' % (why, figure, shown)
passes = [p for log in d['logs'] for p in log.get('passes', [])]
rows = [l.split() for l in text if re.match(r'^ +\d+ +\d+ +\d+ ', l)]
assert len(rows) == len(passes) and passes, (len(rows), len(passes))
for p, row in zip(passes, rows):
    where = 'line %d' % p['line']
    assert int(row[1]) == p['line'], where
    near(p['rms_noise_volts'], volts(row[6:8]), where + ' RMS noise volts')
    if row[12] == '-':
        assert p['offset_codes'] is None and p['offset_volts'] is None, where + ': an offset on a unipolar range'
        assert row[13] == '-', where
    else:
        near(p['offset_codes'], (float(row[12]), 0.005), where + ' offset codes')
        near(p['offset_volts'], volts(row[13:15]), where + ' offset volts')
# The page's pass rows, cell by cell: RMS noise in volts, the offsets (an em dash where none).
import xml.etree.ElementTree as ET
page = ET.parse(sys.argv[3])
cells = [[''.join(td.itertext()) for td in tr] for tr in page.iter('{http://www.w3.org/1999/xhtml}tr')
         if re.match(r'^log\d+-pass\d+$', tr.get('id', ''))]
assert len(cells) == len(passes), (len(cells), len(passes))
for p, row in zip(passes, cells):
    where = 'page, line %d' % p['line']
    assert (int(row[1]), row[4], row[5]) == (p['line'], '%.2f' % p['mean_codes'], '%.2f' % p['rms_noise_codes']), where
    near(p['rms_noise_volts'], volts(row[6].split()), where + ' RMS noise volts')
    if row[11] == '\u2014':
        assert p['offset_codes'] is None and row[12] == '\u2014', where + ': an offset on a unipolar range'
    else:
        near(p['offset_codes'], (float(row[11]), 0.005), where + ' offset codes')
        near(p['offset_volts'], volts(row[12].split()), where + ' offset volts')
segments = [s for log in d['logs'] for s in log.get('segments', [])]
headers = [(i, re.match(r'^  Segment \d+: scans (\d+) to (\d+)$', l)) for i, l in enumerate(text)]
headers = [(i, m) for i, m in headers if m]
assert len(headers) == len(segments) >= 2, (len(headers), len(segments))
for s, (at, m) in zip(segments, headers):
    assert (s['first_scan'], s['last_scan']) == (int(m.group(1)), int(m.group(2))), (s['first_scan'], s['last_scan'], m.group(0))
    table = [l.split() for l in text[at + 2:at + 50]]
    for c, row in zip(s['channels'], table):
        shown = ['CH%02d' % c['channel'], '%.2f' % c['mean_codes'], '%.2f' % c['rms_noise_codes'], str(c['min_code']),
                 str(c['max_code']), str(c['span_codes']), '%+.2f' % c['drift_codes']]
        assert shown == row, (m.group(0), shown, row)
print(len(passes), 'passes', len(segments), 'segments')
)";

TEST(ReportJson, ValuesAndUnitsHoldTheTextReportsAndThePagesOnBothKindsOfRangeAndAcrossARangeChange) {
    TemporaryDirectory directory;
    // The ±5V pass must show offsets and the two 0-10V passes must show none, so both branches of
    // the script are taken.
    writeFile("HIST0000.LOG", histHeader() + cleanPass() + passRow(2, plusMinus + "5V", bellWithMissingCode()) +
                                  passRows(3, "0-10V", rampThroughFaultyConverter(2 * 1001)));
    // Two range changes cut the log into three segments. Each must be long enough to have a drift,
    // for the script formats that figure without a case for null.
    writeFile("CH480000.LOG", scanLog(benchScans(3000, {1200, 2100})));
    // The script takes a shown figure as good to half of its last digit: 17.6 mV stands for 0.0176
    // V, and the JSON figure may lie 0.00005 V away, with a thousandth of that added for rounding.
    writeFile("against.py", jsonAgainstText);
    const ReportRun text = runReport("--json report.json HIST0000.LOG CH480000.LOG");
    ASSERT_EQ(text.err, "");
    writeFile("report.txt", text.out);
    // The logs are named in the same order as in the first run, because the script pairs passes by
    // position.
    ASSERT_EQ(runReport("-o page.html HIST0000.LOG CH480000.LOG").err, "");
    const testing_support::ProgramRun compared =
        testing_support::runProgram({"python3", "against.py", "report.json", "report.txt", "page.html"});
    EXPECT_EQ(compared.status, 0) << compared.err << text.out;
    // One clean pass, one with a missing code and two of the ramp make 4. The exact line shows
    // that the script reached its end and had something to compare.
    EXPECT_EQ(compared.out, "4 passes 3 segments\n") << compared.err;
}

}  // namespace
