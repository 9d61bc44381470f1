// quelnix-report end to end: the HTML page, checked by XPath and rendered in Chromium.
#include <gtest/gtest.h>
#include <unistd.h>
#include <ostream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/number_text.hpp"
#include "support/png.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::decodePng;
using testing_support::Image;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

void writeSmallRun() {
    writeFile("HIST0005.LOG", histHeader() + passRow(2, plusMinus + "5V", bellWithMissingCode()) +
                                  passRow(6, "0-10V", {{100, 1}, {102, 1000}}));
    std::vector<Scan> scans = noisyScans(120, 5);
    for (Scan& scan : scans) scan[0] = 7;  // a flag, so that the page shows one
    writeFile("CH480005.LOG", scanLog(scans));
}

std::string xmllint(const std::string& arguments) {
    std::vector<std::string> command = testing_support::shellWords(arguments);
    command.insert(command.begin(), "/usr/bin/xmllint");
    const testing_support::ProgramRun run = testing_support::runProgram(command);
    return (run.status == 0 ? "" : "failed: ") + run.out + run.err;
}

TEST(ReportHtml, HtmlPageIsWellFormedAndSelfContained) {
    TemporaryDirectory directory;
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    writeSmallRun();
    const ReportRun run = runReport("-o page.html HIST0005.LOG CH480005.LOG");
    ASSERT_EQ(run.status, statusFault) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(xmllint("--noout page.html"), "");
    // Two pass plots; for the scan log the level and noise overviews and one plot per channel.
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"svg\"])' page.html"), "52\n");
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"svg\" and "
                      "namespace-uri()=\"http://www.w3.org/2000/svg\"])' page.html"),
              "52\n");
    // Nothing to fetch and nothing to run: no script, no external source, only links inside the page.
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"script\"] | //@src | //@href[not(starts-with(., "
                      "\"#\"))])' page.html"),
              "0\n");
    const std::string page = readFile("page.html");
    EXPECT_EQ(page.find("\xF1"), std::string::npos);
    EXPECT_NE(page.find(plusMinusUtf8 + "5V"), std::string::npos);
    EXPECT_NE(page.find("CH480005.LOG, CH00: dead channel: never changes over 120 scans: always code 7"),
              std::string::npos);
    EXPECT_EQ(page.find("url("), std::string::npos);
}

// The verdict block opens the page: the verdict, then each fault linked to the place below
// that shows it, the checks not judged in their neutral colour; nothing green that judged nothing.
TEST(ReportHtml, HtmlVerdictBlockComesFirstAndLinksEachFault) {
    TemporaryDirectory directory;
    writeSmallRun();
    writeFile("HIST0008.LOG", histHeader() + passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)) +
                                  passRows(5, plusMinus + "5V", sinePassSamples(3, 3.003, 4, 2048.3, 300, 0.7, 3)));
    const ReportRun run = runReport("-o page.html --card 'SN <7>' HIST0005.LOG CH480005.LOG HIST0008.LOG");
    ASSERT_EQ(run.status, statusFault) << run.err;
    const std::string main = "//*[local-name()=\"main\"]";
    const std::string block = main + "/*[1][@id=\"verdict\"]";
    EXPECT_EQ(xmllint("--xpath 'string(" + block + "/*[local-name()=\"h2\"])' page.html"), "Verdict: fault\n");
    EXPECT_EQ(xmllint("--xpath 'string(//*[@id=\"card\"])' page.html"), "SN <7>\n");
    // Without limits the block says what the verdict rests on, as the text's second line does.
    const ReportRun text = runReport("HIST0005.LOG CH480005.LOG HIST0008.LOG");
    EXPECT_EQ(xmllint("--xpath 'string(" + block + "/*[@id=\"covers\"])' page.html"),
              splitLines(text.out).at(1) + "\n");
    // The pass with its missing code, the channel that never changes, the ramp's missing code (its DNL
    // of -1 lies within its bound of the tolerance, not judged).
    const std::string faults = block + "//*[local-name()=\"li\"][@class=\"fault\"]/*[local-name()=\"a\"]";
    EXPECT_EQ(xmllint("--xpath 'count(" + faults + ")' page.html"), "3\n");
    EXPECT_EQ(xmllint("--xpath 'string(" + faults + "[1])' page.html").rfind("HIST0005.LOG line 2 (pass 1), CH02 ", 0),
              0u);
    // Every link leads to an element below the block.
    EXPECT_EQ(xmllint("--xpath 'count(" + faults + "[not(substring(@href, 2) = " + main +
                      "/*[position() > 1]//@id)])' page.html"),
              "0\n");
    EXPECT_EQ(xmllint("--xpath 'string(" + faults + "[1]/@href)' page.html"), "#log1-pass1\n");
    // The channel that never changes again among its log's checks, red as in the verdict.
    EXPECT_EQ(xmllint("--xpath 'count(//*[@id=\"log2-checks\"]/*[@class=\"fault\"][contains(., \"never changes "
                      "over\")])' page.html"),
              "1\n");
    EXPECT_EQ(xmllint("--xpath 'count(" + block +
                      "//*[local-name()=\"li\"][@class=\"unjudged\"][contains(., "
                      "\"too few samples\")]/*[local-name()=\"a\"][@href=\"#density2\"])' page.html"),
              "1\n")
        << "the sine passes, too few for the code-density test";
    // A label that judged nothing is never green.
    EXPECT_EQ(
        xmllint("--xpath 'count(//*[@class=\"ok\"][contains(., \"not judged\") or contains(., \"model\")])' page.html"),
        "0\n");
    EXPECT_EQ(readFile("page.html").find("No fault found"), std::string::npos);
}

// Units roll over after rounding, and no axis shows a -0.
TEST(ReportHtml, NumbersOnThePageReadRight) {
    EXPECT_EQ(report::formatVolts(0.9996, false), "1.00 V");
    EXPECT_EQ(report::formatVolts(-0.0009996, true), "-1.00 mV");
    EXPECT_EQ(report::formatVolts(0.00099949, false), "999 \xC2\xB5V");
    EXPECT_EQ(report::formatVolts(0.09996, true), "+100 mV");
    TemporaryDirectory directory;
    writeFile("HIST0008.LOG", histHeader() + passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)));
    writeSmallRun();
    ASSERT_EQ(runReport("-o page.html HIST0008.LOG CH480005.LOG").status, statusFault);
    EXPECT_EQ(
        xmllint("--xpath 'count(//*[local-name()=\"text\"][starts-with(., \"-0\") and number(.) = 0])' page.html"),
        "0\n");
    EXPECT_EQ(xmllint("--xpath 'count(//*[local-name()=\"text\"][contains(., \"e-\")])' page.html"), "0\n");
}

// The values of the attribute nodes that `path` selects in page.html, as numbers, in page order.
std::vector<double> attributeNumbers(const std::string& path) {
    const std::string output = xmllint("--xpath '" + path + "' page.html");
    std::vector<double> values;
    for (std::size_t at = output.find("=\""); at != std::string::npos; at = output.find("=\"", at + 1))
        values.push_back(std::stod(output.substr(at + 2)));
    return values;
}

std::string svgPath(const std::string& label, const std::string& element, const std::string& elementClass) {
    return "//*[local-name()=\"svg\"][@aria-label=\"" + label + "\"]/*[local-name()=\"" + element + "\"][@class=\"" +
           elementClass + "\"]";
}

// What the pass plots show: one bar per code that occurred, as tall as its count and at its
// code; the fault mark on the missing code only, the grey mark on the empty codes by chance;
// the mean line at the mean.
struct PlotCase {
    const char* label;
    Counts counts;
    std::vector<unsigned> missing, empty;
};

void PrintTo(const PlotCase& c, std::ostream* out) { *out << c.label; }

std::vector<PlotCase> passPlotCases() {
    return {
        {"Code density of pass 1, channel 2", bellWithMissingCode(), {2000}, {2007}},
        {"Code density of pass 2, channel 6", {{100, 1}, {102, 1000}}, {}, {101}},
    };
}

class ReportHtmlPassPlots : public testing::TestWithParam<PlotCase> {};

TEST_P(ReportHtmlPassPlots, ShowTheCountsMarksAndMean) {
    TemporaryDirectory directory;
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    writeSmallRun();
    ASSERT_EQ(runReport("-o page.html HIST0005.LOG CH480005.LOG").status, statusFault);

    const PlotCase& test = GetParam();
    SCOPED_TRACE(test.label);
    const std::vector<double> x = attributeNumbers(svgPath(test.label, "rect", "bar") + "/@x");
    const std::vector<double> width = attributeNumbers(svgPath(test.label, "rect", "bar") + "/@width");
    const std::vector<double> height = attributeNumbers(svgPath(test.label, "rect", "bar") + "/@height");
    ASSERT_EQ(x.size(), test.counts.size());
    ASSERT_EQ(height.size(), test.counts.size());
    // Code c spans x(c - 0.5) to x(c + 0.5); a bar leaves 0.6 of that free.
    const double step = width[0] + 0.6;
    const auto xOf = [&](double code) { return x[0] + (code - test.counts[0].first) * step; };
    double sum = 0;
    for (std::size_t i = 0; i < test.counts.size(); ++i) {
        const auto [code, count] = test.counts[i];
        EXPECT_NEAR(x[i], xOf(code), 0.02) << "bar of code " << code;
        EXPECT_NEAR(height[i] / count, height[0] / test.counts[0].second, 0.01) << "bar of code " << code;
        sum += static_cast<double>(code) * count;
    }
    const std::vector<double> missing = attributeNumbers(svgPath(test.label, "rect", "missing") + "/@x");
    ASSERT_EQ(missing.size(), test.missing.size());
    for (std::size_t i = 0; i < missing.size(); ++i) EXPECT_NEAR(missing[i], xOf(test.missing[i]), 0.02);
    const std::vector<double> empty = attributeNumbers(svgPath(test.label, "rect", "empty") + "/@x");
    ASSERT_EQ(empty.size(), test.empty.size());
    for (std::size_t i = 0; i < empty.size(); ++i) EXPECT_NEAR(empty[i], xOf(test.empty[i]), 0.02);
    const std::vector<double> mean = attributeNumbers(svgPath(test.label, "line", "mean") + "/@x1");
    ASSERT_EQ(mean.size(), 1u);
    EXPECT_NEAR(mean[0], xOf(sum / 1001 + 0.5), 0.06);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportHtmlPassPlots, testing::ValuesIn(passPlotCases()),
                         [](const testing::TestParamInfo<PlotCase>& each) {
                             return testing_support::caseName(std::to_string(each.index) + " " + each.param.label);
                         });

// Past 48 passes of one channel and range, the page draws them added up in one plot, and each
// pass the verdict faults on its own as well; the table keeps a row for every pass, past 1000
// rows in closed blocks of 1000. At 48 and under, every pass keeps its own plot.
TEST(ReportHtml, HtmlPageOfManyPassesAddsThemUpAndDrawsEachFaultyPass) {
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    // A bell of mean 2000.3 and SD 2 without a missing code.
    Counts bell;
    unsigned total = 0;
    for (unsigned code = 1990; code <= 2010; ++code) {
        const double below = 0.5 * std::erfc(-(code - 0.5 - 2000.3) / (2 * std::numbers::sqrt2));
        const double above = 0.5 * std::erfc(-(code + 0.5 - 2000.3) / (2 * std::numbers::sqrt2));
        const auto count = static_cast<unsigned>(std::lround(1001 * (above - below)));
        if (count) bell.emplace_back(code, count);
        total += count;
    }
    for (auto& [code, count] : bell)
        if (code == 2000) count += 1001 - total;
    const std::vector<std::size_t> faulty{10, 45};  // passes with the missing code 2000
    const auto countOf = [](const Counts& counts, unsigned code) {
        for (const auto& [at, count] : counts)
            if (at == code) return count;
        return 0u;
    };
    for (const std::size_t passes : {std::size_t{48}, std::size_t{49}, std::size_t{998}}) {
        SCOPED_TRACE(passes);
        TemporaryDirectory directory;
        std::string log = histHeader();
        for (std::size_t pass = 1; pass <= passes; ++pass)
            log +=
                passRow(4, plusMinus + "5V",
                        std::find(faulty.begin(), faulty.end(), pass) != faulty.end() ? bellWithMissingCode() : bell);
        for (int pass = 0; pass < 3; ++pass) log += passRow(6, "0-10V", {{100, 1}, {101, 1}, {102, 999}});
        writeFile("HIST0009.LOG", log);
        ASSERT_EQ(runReport("-o page.html HIST0009.LOG").status, statusFault);
        EXPECT_EQ(xmllint("--noout page.html"), "");
        const auto count = [&](const std::string& path) { return xmllint("--xpath 'count(" + path + ")' page.html"); };
        EXPECT_EQ(count("//*[local-name()=\"tr\"][starts-with(@id, \"log1-pass\")]"),
                  std::to_string(passes + 3) + "\n");
        // 1001 rows: the first block holds both faulty passes, and says so.
        const std::string blocks = "//*[local-name()=\"details\"][not(@open)]";
        EXPECT_EQ(count(blocks), passes + 3 > 1000 ? "2\n" : "0\n");
        if (passes + 3 > 1000) {
            EXPECT_EQ(count(blocks + "[1]//*[local-name()=\"tr\"][@id]"), "1000\n");
            EXPECT_EQ(xmllint("--xpath 'string(" + blocks + "[1]/*[local-name()=\"summary\"])' page.html"),
                      "passes 1 to 1000 (lines 2 to 1001) \xC2\xB7 2 at fault\n");
        }
        const std::string passPlots = "//*[local-name()=\"svg\"][starts-with(@aria-label, \"Code density of pass \")]";
        const std::string sumLabel =
            "Code density of the " + std::to_string(passes) + " passes of channel 4, " + plusMinusUtf8 + "5V, added up";
        const bool addedUp = passes > 48;
        // Every verdict link leads below the block; a faulty pass's plot is drawn whole either way.
        const std::string links = "//*[@id=\"verdict\"]//*[local-name()=\"a\"]";
        EXPECT_EQ(count(links), "2\n");
        EXPECT_EQ(count(links + "[not(substring(@href, 2) = //*[local-name()=\"main\"]/*[position() > 1]//@id)]"),
                  "0\n");
        for (const std::size_t pass : faulty) {
            EXPECT_EQ(count(links + "[@href=\"#log1-pass" + std::to_string(pass) + "\"]"), "1\n");
            EXPECT_EQ(count(passPlots + "[@aria-label=\"Code density of pass " + std::to_string(pass) +
                            ", channel 4\"]/*[local-name()=\"rect\"][@class=\"missing\"]"),
                      "1\n");
        }
        if (!addedUp) {
            EXPECT_EQ(count(passPlots), std::to_string(passes + 3) + "\n");
            EXPECT_EQ(
                count(
                    "//*[local-name()=\"svg\"][contains(@aria-label, \"added up\")] | //*[local-name()=\"figure\"][@id]"),
                "0\n");
            continue;
        }
        // The two faulty passes and the three of channel 6; the others only in the sum.
        EXPECT_EQ(count(passPlots), "5\n");
        EXPECT_EQ(count("//*[local-name()=\"svg\"][contains(@aria-label, \"added up\")]"), "1\n");
        for (const std::size_t pass : faulty) {
            const std::string plot = "log1-pass" + std::to_string(pass) + "-plot";
            EXPECT_EQ(count("//*[local-name()=\"figure\"][@id=\"" + plot + "\"]//*[local-name()=\"svg\"]"), "1\n");
            EXPECT_EQ(count("//*[local-name()=\"figure\"][@class=\"passes\"]//*[local-name()=\"a\"][@href=\"#" + plot +
                            "\"]"),
                      "1\n");
        }
        // Bars of the mean pass: code 2000 holds the healthy passes' counts only, code 2001 also the
        // two faulty passes' folded ones; no missing mark, since the healthy passes have code 2000.
        const std::vector<double> height = attributeNumbers(svgPath(sumLabel, "rect", "bar") + "/@height");
        const unsigned lowest = std::min(bell.front().first, bellWithMissingCode().front().first);
        const unsigned highest = std::max(bell.back().first, bellWithMissingCode().back().first);
        ASSERT_EQ(height.size(), highest - lowest + 1);
        const auto barOf = [&](unsigned code) { return height[code - lowest]; };
        const double healthy = static_cast<double>(passes - faulty.size());
        const double sum2000 = healthy * countOf(bell, 2000);
        const double sum2001 = healthy * countOf(bell, 2001) + 2.0 * countOf(bellWithMissingCode(), 2001);
        EXPECT_NEAR(barOf(2000) / barOf(2001), sum2000 / sum2001, 0.002);
        EXPECT_EQ(attributeNumbers(svgPath(sumLabel, "rect", "missing") + "/@x").size(), 0u);
    }
}

// However the passes spread over channels and ranges, the page's per-pass plots stay bounded: 423
// passes over 142 channels and ranges, each of 3 passes or fewer, would draw 423 plots; past 400 on
// the page, the channels and ranges of 3 passes share one plot each, those of 2 and 1 keep theirs,
// and each faulty pass keeps its own plot, linked from its shared plot and from the verdict.
TEST(ReportHtml, HtmlPageBoundsItsPlotsHoweverThePassesSpreadAndDrawsEachFaultyPass) {
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    TemporaryDirectory directory;
    const std::string ranges[] = {plusMinus + "5V", "0-10V", plusMinus + "2.5V"};
    const std::vector<std::size_t> faulty{5, 200, 418};  // passes with the missing code 2000
    std::string log = histHeader();
    std::size_t pass = 0;
    for (unsigned pair = 0; pair < 142; ++pair) {
        const unsigned channel = pair % 48;
        const unsigned code = 100 + 20 * pair;
        for (std::size_t each = 0; each < (pair < 140 ? 3u : pair == 140 ? 2u : 1u); ++each)
            log += passRow(channel, ranges[pair / 48],
                           std::find(faulty.begin(), faulty.end(), ++pass) != faulty.end()
                               ? bellWithMissingCode()
                               : Counts{{code - 1, 250}, {code, 501}, {code + 1, 250}});
    }
    ASSERT_EQ(pass, 423u);
    writeFile("HIST0010.LOG", log);
    ASSERT_EQ(runReport("-o page.html HIST0010.LOG").status, statusFault);
    EXPECT_EQ(xmllint("--noout page.html"), "");
    // Before the bound, 423 plots of about 5 KB each.
    EXPECT_LT(readFile("page.html").size(), 1'000'000u);
    const auto count = [&](const std::string& path) { return xmllint("--xpath 'count(" + path + ")' page.html"); };
    EXPECT_EQ(count("//*[local-name()=\"tr\"][starts-with(@id, \"log1-pass\")]"), "423\n");
    EXPECT_EQ(count("//*[local-name()=\"svg\"][contains(@aria-label, \"added up\")]"), "140\n");
    const std::string passPlots = "//*[local-name()=\"svg\"][starts-with(@aria-label, \"Code density of pass \")]";
    EXPECT_EQ(count(passPlots), "6\n");  // passes 421 to 423 and the three faulty ones
    for (const std::size_t number : {std::size_t{421}, std::size_t{422}, std::size_t{423}})
        EXPECT_EQ(
            count(passPlots + "[starts-with(@aria-label, \"Code density of pass " + std::to_string(number) + ",\")]"),
            "1\n");
    const std::string links = "//*[@id=\"verdict\"]//*[local-name()=\"a\"]";
    EXPECT_EQ(count(links), "3\n");
    for (const std::size_t number : faulty) {
        SCOPED_TRACE(number);
        const std::string row = "log1-pass" + std::to_string(number);
        EXPECT_EQ(count(links + "[@href=\"#" + row + "\"]"), "1\n");
        EXPECT_EQ(count("//*[local-name()=\"tr\"][@id=\"" + row + "\"]"), "1\n");
        EXPECT_EQ(count("//*[local-name()=\"figure\"][@id=\"" + row +
                        "-plot\"]//*[local-name()=\"svg\"]"
                        "/*[local-name()=\"rect\"][@class=\"missing\"]"),
                  "1\n");
        EXPECT_EQ(count("//*[local-name()=\"figure\"][@class=\"passes\"]//*[local-name()=\"a\"][@href=\"#" + row +
                        "-plot\"]"),
                  "1\n");
    }
}

// Past six code-density tests, the page draws the DNL and INL plots of the first six and of each one
// at fault, and gives the figures of all: seven ideal ramps and, last, the faulty converter's.
TEST(ReportHtml, HtmlDrawsTheFirstCodeDensitiesAndEachFaultyOne) {
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    TemporaryDirectory directory;
    std::vector<unsigned> ideal;
    for (std::size_t i = 0; i < 12 * 1001; ++i)
        ideal.push_back(static_cast<unsigned>(std::floor(1000 + 300.0 * (static_cast<double>(i) + 0.5) / (12 * 1001))));
    std::string log = histHeader();
    for (unsigned channel = 0; channel < 7; ++channel) log += passRows(channel, "0-10V", ideal);
    log += passRows(7, "0-10V", rampThroughFaultyConverter(12 * 1001));
    writeFile("HIST0011.LOG", log);
    ASSERT_EQ(runReport("-o page.html HIST0011.LOG").status, statusFault);
    const auto count = [&](const std::string& path) { return xmllint("--xpath 'count(" + path + ")' page.html"); };
    const std::string section = "//*[@id=\"density\"]";
    EXPECT_EQ(count(section + "//*[local-name()=\"h3\"][starts-with(@id, \"density\")]"), "8\n");
    EXPECT_EQ(count(section + "//*[local-name()=\"li\"][starts-with(., \"DNL \")]"), "8\n");
    EXPECT_EQ(count("//*[local-name()=\"svg\"][starts-with(@aria-label, \"DNL of CH0\")]"), "7\n");
    EXPECT_EQ(count("//*[local-name()=\"svg\"][@aria-label=\"DNL of CH06 0-10V\"]"), "0\n");
    EXPECT_EQ(count("//*[local-name()=\"svg\"][@aria-label=\"INL of CH07 0-10V\"]"), "1\n");
    EXPECT_EQ(count("//*[local-name()=\"svg\"][@aria-label=\"DNL of CH07 0-10V\"]/*[@class=\"missing\"]"), "1\n");
    // The verdict's links to the faulty test lead to its heading.
    EXPECT_NE(count("//*[@id=\"verdict\"]//*[local-name()=\"a\"][@href=\"#density8\"]"), "0\n");
    EXPECT_EQ(count("//*[local-name()=\"h3\"][@id=\"density8\"]"), "1\n");
}

// The DNL plot of the ramp through a converter with a missing code at 1110 and a wide code at
// 1210: one bar per tested code, 1 LSB down at 1110 with the fault mark under it, about 1 LSB up
// at 1210, and the INL line through every tested code.
TEST(ReportHtml, HtmlCodeDensityPlotsShowDnlInlAndTheMissingCode) {
    TemporaryDirectory directory;
    ASSERT_EQ(access("/usr/bin/xmllint", X_OK), 0) << "install the Debian package libxml2-utils";
    writeFile("HIST0008.LOG", histHeader() + passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)));
    ASSERT_EQ(runReport("-o page.html HIST0008.LOG").status, statusFault);
    const std::string dnl = "DNL of CH03 0-10V";
    const std::vector<double> x = attributeNumbers(svgPath(dnl, "rect", "dnl") + "/@x");
    const std::vector<double> y = attributeNumbers(svgPath(dnl, "rect", "dnl") + "/@y");
    const std::vector<double> height = attributeNumbers(svgPath(dnl, "rect", "dnl") + "/@height");
    const std::vector<double> zero = attributeNumbers(svgPath(dnl, "line", "zero") + "/@y1");
    ASSERT_EQ(x.size(), 1297u - 1002u + 1)
        << "codes 1002 to 1297: where the ramp ends, its end code and one more inside left out";
    ASSERT_EQ(height.size(), x.size());
    ASSERT_EQ(zero.size(), 1u);
    const std::size_t missing = 1110 - 1002, wide = 1210 - 1002;
    EXPECT_NEAR(y[missing], zero[0], 0.02) << "the missing code's bar hangs down from 0";
    EXPECT_NEAR(y[wide] + height[wide], zero[0], 0.02) << "the wide code's bar stands up from 0";
    EXPECT_NEAR(height[wide] / height[missing], 1, 0.05);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i != missing && i != wide) {
            EXPECT_LT(height[i], height[missing] * 0.1) << "code " << 1002 + i;
        }
    }
    const std::vector<double> mark = attributeNumbers(svgPath(dnl, "rect", "missing") + "/@x");
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_NEAR(mark[0], x[missing], 0.02);
    const std::string inl =
        xmllint("--xpath 'string(" + svgPath("INL of CH03 0-10V", "polyline", "inl") + "/@points)' page.html");
    EXPECT_EQ(std::count(inl.begin(), inl.end(), ','), 296) << inl;
}

TEST(ReportHtml, ChromiumRendersTheHtmlPage) {
    const char* const chromium = "/usr/bin/chromium";
    ASSERT_EQ(access(chromium, X_OK), 0) << "install the Debian package chromium";
    TemporaryDirectory directory;
    writeSmallRun();
    ASSERT_EQ(runReport("-o page.html HIST0005.LOG CH480005.LOG").status, statusFault);
    const std::vector<std::string> browser = {chromium,
                                              "--headless",
                                              "--disable-gpu",
                                              "--no-sandbox",
                                              "--no-first-run",
                                              "--disable-background-networking",
                                              "--disable-component-update",
                                              "--disable-sync",
                                              "--user-data-dir=" + directory.path() + "/profile"};
    const std::string page = "file://" + directory.path() + "/page.html";
    testing_support::RunOptions withinTwoMinutes;
    withinTwoMinutes.deadline = std::chrono::seconds(120);
    std::vector<std::string> dumpDom = browser;
    dumpDom.insert(dumpDom.end(), {"--dump-dom", page});
    const testing_support::ProgramRun dumped = testing_support::runProgram(dumpDom, withinTwoMinutes);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // Parsed as a page by the browser: every plot is an SVG element of the document it built.
    const std::string& dom = dumped.out;
    std::size_t plots = 0;
    for (std::size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) ++plots;
    EXPECT_EQ(plots, 52u);
    EXPECT_NE(dom.find("Bench noise report"), std::string::npos);

    std::vector<std::string> screenshot = browser;
    screenshot.insert(screenshot.end(),
                      {"--window-size=1280,2000", "--screenshot=" + directory.path() + "/shot.png", page});
    const testing_support::ProgramRun shotTaken = testing_support::runProgram(screenshot, withinTwoMinutes);
    ASSERT_EQ(shotTaken.status, 0) << dumped.err << shotTaken.out << shotTaken.err;
    Image shot;
    std::string why;
    ASSERT_TRUE(decodePng(readFile("shot.png"), shot, why)) << why;
    EXPECT_EQ(shot.width, 1280u);
    EXPECT_EQ(shot.height, 2000u);

    // The bars of the first pass plot: the leftmost column of bar colour taller than a legend
    // swatch. Its bottom row is the plot's baseline, where the mark of the missing code 2000 must
    // show in the fault colour, right of that bar and left of the next plot.
    const std::array<unsigned char, 3> barColour{0x4c, 0x78, 0xa8}, faultColour{0xd6, 0x27, 0x28};
    const auto at = [&](unsigned x, unsigned y) { return shot.pixels[std::size_t{y} * shot.width + x]; };
    unsigned left = shot.width, bottom = 0;
    for (unsigned x = 0; x < shot.width && left == shot.width; ++x) {
        for (unsigned y = 0; y < shot.height; ++y) {
            unsigned run = 0;
            while (y + run < shot.height && at(x, y + run) == barColour) ++run;
            if (run >= 20) {
                left = x;
                bottom = y + run - 1;
                break;
            }
            y += run;
        }
    }
    ASSERT_LT(left, shot.width) << "no bar of a pass plot on the screen";
    unsigned marks = 0;
    for (unsigned x = left; x < std::min(shot.width, left + 340); ++x)
        for (unsigned y = bottom - 4; y <= bottom; ++y) marks += at(x, y) == faultColour;
    EXPECT_GE(marks, 10u) << "the missing code's mark at the baseline of the first plot, left " << left << ", baseline "
                          << bottom;
}

}  // namespace
