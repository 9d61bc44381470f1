// The card's verdict: from crafted models through the library, and from crafted logs through the
// program with its exit status and its fault lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyse/verdict.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

// ---- The verdict of crafted models, through the library ----

// A code density as the code-density test leaves it: tested over codes 1000 to 1009 with a DNL
// of 0.1 everywhere, a bound of 0.5, an INL that can be judged.
report::CodeDensity testedDensity() {
    report::CodeDensity density;
    density.channel = 3;
    density.range = 1;  // 0-10V
    density.passes = 20;
    density.tested = true;
    density.firstCode = 1000;
    density.dnl.assign(10, 0.1);
    density.inl.assign(10, 0.2);
    density.expected.assign(10, 50);
    density.dnlBound = 0.5;
    density.inlBound = 1;
    density.inlJudged = true;
    return density;
}

TEST(Verdict, OfCraftedCodeDensities) {
    struct Case {
        const char* name;
        void (*craft)(report::CodeDensity&);
        report::Outcome outcome;
        std::vector<std::string> faults;
        std::vector<std::string> notJudged;
    };
    const std::string where = "code density of CH03 0-10V (20 passes)";
    const std::vector<Case> cases = {
        {"within every bound", [](report::CodeDensity&) {}, report::Outcome::pass, {}, {}},
        {"a missing code",
         [](report::CodeDensity& d) { d.missing = {1004}; },
         report::Outcome::fault,
         {where + ": missing codes 1004 (count 0 where the model expects so many samples that an empty code by chance is "
          "under 1% likely over all the tested codes, allowing for samples that hang together)"},
         {}},
        {"one DNL beyond its bound, the other codes at it",
         [](report::CodeDensity& d) {
             d.dnl[7] = -0.51;
             d.dnl[2] = 0.5;
         },
         report::Outcome::fault,
         {where + ", code 1007: DNL -0.51 LSB, beyond the bound \xC2\xB1" "0.50 LSB that a converter without fault stays within"},
         {}},
        {"an INL beyond its bound",
         [](report::CodeDensity& d) { d.inl[9] = -1.5; },
         report::Outcome::fault,
         {where + ", code 1009: |INL| 1.50 LSB after a best straight line, beyond the bound \xC2\xB1" "1.00 LSB"},
         {}},
        {"an INL beyond a bound too wide to judge: not judged, not a fault",
         [](report::CodeDensity& d) {
             d.inl[9] = -1.5;
             d.inlJudged = false;
             d.inlNotJudged = "the passes cover the input unevenly";
         },
         report::Outcome::pass,
         {},
         {where + ": INL: the passes cover the input unevenly"}},
        {"not tested: nothing judged",
         [](report::CodeDensity& d) {
             d.tested = false;
             d.morePassesNeeded = 4;
             d.missing = {1004};
         },
         report::Outcome::notJudged,
         {},
         {where + ": too few samples for the code-density test (16 per code on average): needs 4 more passes; so "
                  "the missing codes, DNL and INL of these passes are not judged"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        report::Analysis analysis;
        analysis.passes.densities.push_back(testedDensity());
        test.craft(analysis.passes.densities.back());
        const report::Verdict verdict = report::judge({}, analysis, report::Limits{});
        EXPECT_EQ(verdict.outcome, test.outcome);
        std::vector<std::string> faults, notJudged;
        for (const auto& line : verdict.faults) faults.push_back(line.text());
        for (const auto& line : verdict.notJudged) notJudged.push_back(line.text());
        EXPECT_EQ(faults, test.faults);
        EXPECT_EQ(notJudged, test.notJudged);
        for (const auto& line : verdict.faults) {
            EXPECT_EQ(line.place.kind, report::Place::Kind::density);
            EXPECT_EQ(line.place.index, 0u);
        }
    }
}

// A 48-channel log's model: every channel at its own level, quiet, every bit toggling.
report::ScanLog quietScanModel() {
    report::ScanLog log;
    log.file = "CH480000.LOG";
    log.scans = 100;
    log.driftScans = 10;
    log.bitsEverSet = 4095;
    log.bitsAlwaysSet = 0;
    for (unsigned channel = 0; channel < 48; ++channel) {
        report::ChannelSummary& summary = log.channels[channel];
        summary.mean = summary.firstTenthMean = summary.lastTenthMean = 200 + 82 * channel;
        summary.sd = 0.5;
        summary.min = 199 + 82 * channel;
        summary.max = 201 + 82 * channel;
    }
    return log;
}

TEST(Verdict, OfCraftedScanLogsAndLimits) {
    struct Case {
        const char* name;
        void (*craft)(report::ScanLog&, report::Limits&);
        report::Outcome outcome;
        std::vector<std::string> faults;
        std::size_t notJudged;
    };
    const std::vector<Case> cases = {
        {"quiet card, no limits", [](report::ScanLog&, report::Limits&) {}, report::Outcome::pass, {}, 0},
        {"a channel that never changes",
         [](report::ScanLog& log, report::Limits&) { log.channels[9].min = log.channels[9].max = 938; },
         report::Outcome::fault,
         {"CH480000.LOG, CH09: never changes over 100 scans: always code 938"},
         0},
        {"too few scans to tell a channel that never changes",
         [](report::ScanLog& log, report::Limits&) {
             log.scans = 99;
             log.channels[9].min = log.channels[9].max = 938;
         },
         report::Outcome::pass,
         {},
         1},
        {"a clipped channel the limits expect there: no fault",
         [](report::ScanLog& log, report::Limits& limits) {
             log.channels[9].min = log.channels[9].max = 4095;
             log.channels[9].mean = 4095;
             limits.channels[9].codes = report::Level{4095, 0};
         },
         report::Outcome::pass,
         {},
         0},
        {"drift beyond the channel's own limit, within the log's",
         [](report::ScanLog& log, report::Limits& limits) {
             log.channels[4].lastTenthMean += 1.5;
             limits.scanMaxDriftCodes = 2;
             limits.channels[4].scanMaxDriftCodes = 1;
         },
         report::Outcome::fault,
         {"CH480000.LOG, CH04: drift +1.50 codes, beyond the limit \xC2\xB1" "1.00 codes (limit "
          "channels.4.scan_max_drift_codes)"},
         0},
        {"too few scans for a drift: its limit not judged",
         [](report::ScanLog& log, report::Limits& limits) {
             log.driftScans = 0;
             limits.scanMaxDriftCodes = 2;
         },
         report::Outcome::pass,
         {},
         1},
        {"a level in volts and no histogram pass",
         [](report::ScanLog&, report::Limits& limits) { limits.channels[1].volts = report::Level{0.3, 0.01}; },
         report::Outcome::pass,
         {},
         1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        report::ScanLog log = quietScanModel();
        report::Limits limits;
        limits.file = "jig.toml";
        test.craft(log, limits);
        std::vector<report::Log> logs{log};
        report::Analysis analysis;
        analysis.passes.judgements.resize(1);
        const report::Verdict verdict = report::judge(logs, analysis, limits);
        EXPECT_EQ(verdict.outcome, test.outcome);
        std::vector<std::string> faults;
        for (const auto& line : verdict.faults) faults.push_back(line.text());
        EXPECT_EQ(faults, test.faults);
        EXPECT_EQ(verdict.notJudged.size(), test.notJudged);
    }
}

TEST(Verdict, EveryKindOfLimitHoldsUpToItsValue) {
    // A limit is broken only beyond its value: a figure exactly at it passes. The figures below
    // are exact in binary, so that "at" is exact. A steady pass of CH02 on 0-10V at code 2048
    // (5 V) with an RMS noise of 1.5 codes and a span of 6; a code density on the same range with
    // a worst |DNL| of 0.25 and |INL| of 0.75; a quiet scan log (RMS noise 0.5) in which CH04
    // drifts by +1.5 codes and CH10 sits at code 1020.
    report::HistLog hist;
    hist.file = "HIST0000.LOG";
    report::Pass& pass = hist.passes.emplace_back();
    pass.line = 2;
    pass.channel = 2;
    pass.range = 1;
    pass.mean = 2048;
    pass.sd = 1.5;
    pass.minCode = 2045;
    pass.maxCode = 2051;
    pass.counts.assign(7, 143);
    report::ScanLog scan = quietScanModel();
    scan.channels[4].lastTenthMean += 1.5;
    report::Analysis analysis;
    analysis.passes.judgements = {{report::PassJudgement{}}, {}};
    report::CodeDensity& density = analysis.passes.densities.emplace_back(testedDensity());
    density.dnl[2] = -0.25;
    density.inl[3] = 0.75;
    const std::vector<report::Log> logs{hist, scan};

    struct Case {
        const char* name;
        void (*set)(report::Limits&, double edge);  // the limit at `edge` from the figure
        std::string check;                          // the fault beyond it
    };
    using report::Level;
    using report::Limits;
    const std::vector<Case> cases = {
        {"noise of a steady pass", [](Limits& l, double edge) { l.ranges[1].maxNoiseCodes = 1.5 + edge; },
         "noise limit"},
        {"span of a steady pass", [](Limits& l, double edge) { l.ranges[1].maxSpanCodes = 6 + edge; }, "span limit"},
        {"level of a steady pass in volts",
         [](Limits& l, double edge) { l.channels[2].volts = Level{4.75, 0.25 + edge}; }, "level limit"},
        {"level of a steady pass in volts on its range",
         [](Limits& l, double edge) { l.channels[2].voltsOnRange[1] = Level{5.25, 0.25 + edge}; }, "level limit"},
        {"DNL of a code density", [](Limits& l, double edge) { l.ranges[1].maxDnlLsb = 0.25 + edge; }, "DNL limit"},
        {"INL of a code density", [](Limits& l, double edge) { l.ranges[1].maxInlLsb = 0.75 + edge; }, "INL limit"},
        {"noise of every channel of a scan log, the others' own limits wide",
         [](Limits& l, double edge) {
             l.scanMaxNoiseCodes = 0.5 + edge;
             for (unsigned channel = 0; channel < 48; ++channel)
                 if (channel != 7) l.channels[channel].scanMaxNoiseCodes = 100;
         },
         "noise limit"},
        {"noise of one channel of a scan log",
         [](Limits& l, double edge) { l.channels[7].scanMaxNoiseCodes = 0.5 + edge; }, "noise limit"},
        {"drift of every channel of a scan log, the others' own limits wide",
         [](Limits& l, double edge) {
             l.scanMaxDriftCodes = 1.5 + edge;
             for (unsigned channel = 0; channel < 48; ++channel)
                 if (channel != 4) l.channels[channel].scanMaxDriftCodes = 100;
         },
         "drift limit"},
        {"drift of one channel of a scan log",
         [](Limits& l, double edge) { l.channels[4].scanMaxDriftCodes = 1.5 + edge; }, "drift limit"},
        {"level of a channel of a scan log",
         [](Limits& l, double edge) { l.channels[10].codes = Level{1018, 2 + edge}; }, "level limit"},
    };
    for (const Case& test : cases) {
        for (const double edge : {0.0, -1e-6}) {
            SCOPED_TRACE(std::string(test.name) + (edge == 0 ? ": at the limit" : ": just beyond it"));
            report::Limits limits;
            limits.file = "jig.toml";
            test.set(limits, edge);
            const report::Verdict verdict = report::judge(logs, analysis, limits);
            std::vector<std::string> faults;
            for (const auto& line : verdict.faults) faults.push_back(line.check + ": " + line.text());
            ASSERT_LE(faults.size(), 1u) << testing::PrintToString(faults);
            EXPECT_EQ(faults.empty() ? "" : faults[0].substr(0, test.check.size()), edge == 0 ? "" : test.check)
                << testing::PrintToString(faults);
            EXPECT_EQ(verdict.outcome, edge == 0 ? report::Outcome::pass : report::Outcome::fault);
        }
    }
}

// ---- Through the program ----

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(Verdict, OfCraftedLogsWithStatusAndFaultLines) {
    TemporaryDirectory directory;
    std::vector<Scan> absent(120);
    for (Scan& scan : absent) scan.fill(4095);
    // Bit 2 always 0 and bit 11 always 1 on every channel, CH05 fixed at 2048.
    std::vector<Scan> stuck = noisyScans(200, 1);
    for (Scan& scan : stuck) {
        for (unsigned& code : scan) code = (code & ~4u) | 0x800u;
        scan[5] = 2048;
    }
    // One code that is not 4095 is a card that answers: bits 1 to 11 never toggle and 47
    // channels never change.
    std::vector<Scan> almostAbsent = absent;
    almostAbsent[17][9] = 4094;
    const std::string quiet = scanLog(quietScans(100));
    const std::string plusMinusFive = plusMinusUtf8 + "5V";
    struct Case {
        const char* name;
        std::string hist;  // rows after the header; no histogram log when empty
        std::string scan;  // a whole 48-channel log, or nothing
        std::string limits;
        int status;
        // The verdict block's fault and not-judged lines, each up to where the figures of the
        // code-density test itself begin.
        std::vector<std::string> flags;
    };
    const std::vector<Case> cases = {
        {"clean steady card", cleanPass(), quiet, "", statusPass, {}},
        {"absent card",
         "",
         scanLog(absent),
         "",
         statusFault,
         {"FAULT: CH480000.LOG: every code on every channel is 4095: card absent or set to another base address "
          "(the empty bus reads 0xFF)"}},
        {"stuck bits and a channel that never changes",
         "",
         scanLog(stuck),
         "",
         statusFault,
         {"FAULT: CH480000.LOG: data bit 11 (value 2048) never toggles: it is 1 in every code of every channel (stuck "
          "bit)",
          "FAULT: CH480000.LOG: data bit 2 (value 4) never toggles: it is 0 in every code of every channel (stuck bit)",
          "FAULT: CH480000.LOG, CH05: never changes over 200 scans: always code 2048"}},
        {"a missing code in a steady pass",
         passRow(2, plusMinus + "5V", bellWithMissingCode()),
         "",
         "",
         statusFault,
         {"FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
          ": missing codes 2000 (count 0 where the pass's normal curve expects 7.3 or more samples: an empty code "
          "by chance is then under 1% likely over all the steady passes' codes)"}},
        {"a ramp card with a missing code",
         passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)),
         "",
         "",
         statusFault,
         {"FAULT: code density of CH03 0-10V (12 passes): missing codes 1110 (count 0 where the model expects so "
          "many samples that an empty code by chance is under 1% likely over all the tested codes, allowing for "
          "samples that hang together)",
          "FAULT: code density of CH03 0-10V (12 passes), code 1110: DNL -1.00 LSB, beyond the bound \xC2\xB1"
          "0.76 LSB that a converter without fault stays within; all codes beyond it: 1110, 1210",
          "not judged: code density of CH03 0-10V (12 passes): INL: "}},
        {"sine passes too few to judge, no scan log",
         passRows(5, plusMinus + "5V", sinePassSamples(3, 3.003, 4, 2048.3, 300, 0.7, 3)),
         "",
         "",
         statusNotJudged,
         {"not judged: code density of CH05 " + plusMinusFive +
          " (3 passes): too few samples for the code-density test"}},
        {"clean card within the limits", cleanPass(), quiet, jigLimits, statusPass, {}},
        {"clean card, one limit tightened",
         cleanPass(),
         quiet,
         replaced(jigLimits, "max_span_codes = 6", "max_span_codes = 3"),
         statusFault,
         {"FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
          ": peak-to-peak span 4 codes, above the limit 3 codes (limit ranges.\"\xC2\xB1" "5V\".max_span_codes)"}},
        {"a level outside its tolerance",
         cleanPass(),
         quiet,
         replaced(jigLimits, "level_codes = 1020", "level_codes = 1030"),
         statusFault,
         {"FAULT: CH480000.LOG, CH10: mean code 1020.00, -10.00 off the level 1030, beyond the tolerance \xC2\xB1"
          "2 codes (limit channels.10.level_codes)"}},
        {"a level in volts beside a scan log only",
         "",
         quiet,
         jigLimits,
         statusPass,
         {"not judged: limits of " + plusMinusFive + ": no steady histogram pass on " + plusMinusFive +
              " to judge max_noise_codes or max_span_codes against",
          "not judged: limits of CH02: level_volts: no steady histogram pass of these channels on a range their "
          "level holds for (a scan row holds no range, so a level in volts cannot be judged on it)"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string arguments;
        std::filesystem::remove("HIST0000.LOG");
        std::filesystem::remove("CH480000.LOG");
        if (!test.hist.empty()) {
            writeFile("HIST0000.LOG", histHeader() + test.hist);
            arguments += " HIST0000.LOG";
        }
        if (!test.scan.empty()) {
            writeFile("CH480000.LOG", test.scan);
            arguments += " CH480000.LOG";
        }
        if (!test.limits.empty()) {
            writeFile("jig.toml", test.limits);
            arguments += " --limits jig.toml";
        }
        const ReportRun run = runReport(arguments);
        EXPECT_EQ(run.status, test.status) << run.err;
        const char* verdict = test.status == statusPass ? "pass" : test.status == statusFault ? "fault" : "not judged";
        EXPECT_EQ(run.out.rfind(std::string("verdict: ") + verdict + "\n", 0), 0u) << run.out;
        const std::vector<std::string> flags = flagLines(run.out);
        ASSERT_EQ(flags.size(), test.flags.size()) << run.out;
        for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i].substr(0, test.flags[i].size()), test.flags[i]);
        // A 48-channel log's own lines come again under its figures, as they are in the verdict.
        const std::string body = reportBody(run.out);
        for (const std::string& flag : flags) {
            if (flag.find(": CH480000.LOG") != std::string::npos) {
                EXPECT_NE(body.find("\n  " + flag + "\n"), std::string::npos) << flag << " under the log in\n" << body;
            }
        }
    }

    writeFile("CH480000.LOG", scanLog(almostAbsent));
    std::filesystem::remove("HIST0000.LOG");
    const ReportRun run = runReport("CH480000.LOG");
    EXPECT_EQ(run.status, statusFault);
    const std::vector<std::string> flags = flagLines(run.out);
    ASSERT_EQ(flags.size(), 11u + 47u) << run.out;
    EXPECT_EQ(flags[0].find("every code on every channel is 4095"), std::string::npos);
    EXPECT_EQ(flags[10], "FAULT: CH480000.LOG: data bit 1 (value 2) never toggles: it is 1 in every code of every "
                         "channel (stuck bit)");
    EXPECT_EQ(flags[11], "FAULT: CH480000.LOG, CH00: never changes over 120 scans: always code 4095");
}

}  // namespace
