// The card's verdict: from crafted models through the library, and from crafted logs through the
// program with its exit status and its fault lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ostream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analyse/verdict.hpp"
#include "support/report_fixtures.hpp"
#include "support/test_support.hpp"
#include "write/html_report.hpp"

namespace {

using namespace report_fixtures;
using testing_support::readFile;
using testing_support::TemporaryDirectory;

// ---- The verdict of crafted models, through the library ----

// A code density as the code-density test leaves it: tested over codes 2043 to 2052, across mid-scale, with a DNL
// of 0.1 everywhere and a bound of 0.2, an INL of 0.2 with a bound of 0.5 that can be judged:
// within the default tolerances (0.5 and 1 LSB) by more than their bounds.
report::CodeDensity testedDensity() {
    report::CodeDensity density;
    density.channel = 3;
    density.range = 1;  // 0-10V
    density.passes = 20;
    density.tested = true;
    // Element i of dnl, inl and expected belongs to code firstCode + i, so the ten elements cover
    // codes 2043 to 2052. The expected lines below rest on this: dnl[7] is reported as code 2050,
    // dnl[3] as 2046 and inl[9] as 2052.
    density.firstCode = 2043;
    // The codes seen reach two beyond the tested ones at each end: 2041 against 2043, and 2054
    // against 2052.
    density.minCode = 2041;
    density.maxCode = 2054;
    density.dnl.assign(10, 0.1);
    density.inl.assign(10, 0.2);
    density.expected.assign(10, 50);
    // A figure and its bound together decide a check. Here 0.1 + 0.2 = 0.3 stays under the DNL
    // tolerance of 0.5, and 0.2 + 0.5 = 0.7 under the INL tolerance of 1, so a case that changes
    // nothing passes.
    density.dnlBound = 0.2;
    density.inlBound = 0.5;
    density.inlJudged = true;
    // The worst codes are worked out from the arrays, so this comes after they are filled. Whoever
    // changes dnl or inl afterwards has to call it again, as the tests below do.
    report::findWorstCodes(density);
    return density;
}

// One change to the density of testedDensity and what the verdict must then say. Both lists are
// compared whole and in order, so a line too many, a line missing or a changed word fails the
// case.
struct DensityCase {
    const char* name;
    // A plain function pointer, so a case's lambda can capture nothing; it works on the density it
    // is handed and on constants.
    void (*craft)(report::CodeDensity&);
    report::Outcome outcome;
    std::vector<std::string> faults;
    std::vector<std::string> notJudged;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name;
// without it a failure would show the object's raw bytes.
void PrintTo(const DensityCase& c, std::ostream* out) { *out << c.name; }

std::vector<DensityCase> densityCases() {
    // The start of each expected line, made of the channel, range and pass count that
    // testedDensity sets (3, 1 and 20). A change to one of those there has to be made here too.
    const std::string where = "code density of CH03 0-10V (20 passes)";
    return {
        {"within every bound", [](report::CodeDensity&) {}, report::Outcome::pass, {}, {}},
        {"a missing code",
         [](report::CodeDensity& d) { d.missing = {2047}; },
         report::Outcome::fault,
         {where +
          ": missing codes 2047 (count 0 where the model expects so many samples that an empty code by chance is "
          "within the report's false-fault rate, allowing for samples that hang together)"},
         {}},
        {"one DNL beyond the tolerance by more than its bound, another by just its bound",
         [](report::CodeDensity& d) {
             // Code 2050 is 2043 + 7. Less its bound the figure is 0.71 - 0.20 = 0.51, still above
             // the tolerance of 0.50, so it is a fault. The sign does not matter, since the check
             // is on |DNL|.
             d.dnl[7] = -0.71;
             // Code 2045 comes to 0.70 - 0.20 = 0.50, which reaches the tolerance without going
             // beyond it. It must add no line of its own, so the list of faults names code 2050
             // alone.
             d.dnl[2] = 0.7;
         },
         report::Outcome::fault,
         {where + ", code 2050: |DNL| 0.71 LSB \xC2\xB1"
                  "0.20, against the tolerance 0.50 LSB (the default tolerance): "
                  "beyond it by more than its uncertainty"},
         {}},
        {"a DNL within the tolerance by less than its bound: not judged, with the remedy the analysis found",
         [](report::CodeDensity& d) {
             // With its bound of 0.20 the figure may lie anywhere from 0.25 to 0.65, on both sides
             // of the tolerance of 0.50. That is neither a pass nor a fault, so the outcome is not
             // judged.
             d.dnl[3] = 0.45;
             d.remedy.needed = true;
             // The text is free: the verdict puts it after "to decide: " at the end of the line,
             // as the expected text shows.
             d.remedy.text = "300 more passes of this input";
         },
         report::Outcome::notJudged,
         {},
         {where + ", code 2046: |DNL| 0.45 LSB \xC2\xB1"
                  "0.20, against the tolerance 0.50 LSB (the default tolerance): "
                  "too close to tell; to decide: 300 more passes of this input"}},
        {"a bound too wide to tell a missing code: the DNL not judged",
         [](report::CodeDensity& d) { d.dnlBound = 1.2; },
         report::Outcome::notJudged,
         {},
         {where + ": DNL: each code's DNL could be off by \xC2\xB1"
                  "1.20 LSB at these passes, too wide to tell a "
                  "missing code from a good one (a judgement needs at most 1 LSB)"}},
        {"a positive DNL beyond the tolerance by more than its bound",
         [](report::CodeDensity& d) { d.dnl[3] = 0.75; },
         report::Outcome::fault,
         {where + ", code 2046: |DNL| 0.75 LSB \xC2\xB1"
                  "0.20, against the tolerance 0.50 LSB (the default tolerance): "
                  "beyond it by more than its uncertainty"},
         {}},
        {"a DNL beyond its bound yet within the tolerance by it: a pass, and the page shows none at fault",
         [](report::CodeDensity& d) { d.dnl[4] = -0.3; },
         report::Outcome::pass,
         {},
         {}},
        {"a stuck bit",
         [](report::CodeDensity& d) {
             // The pair is the bit and the value it is stuck at: bit 0, at 1.
             d.stuckBits = {{0, 1}};
         },
         report::Outcome::fault,
         {where + ": bit 0 stuck at 1: every tested code with bit 0 at 0 is empty"},
         {}},
        {"an INL beyond the tolerance by more than its bound",
         [](report::CodeDensity& d) { d.inl[9] = -1.6; },
         report::Outcome::fault,
         {where + ", code 2052: |INL| 1.60 LSB \xC2\xB1"
                  "0.50 after a best straight line, against the tolerance 1.00 "
                  "LSB (the default tolerance): beyond it by more than its uncertainty"},
         {}},
        {"an INL the passes cannot tell: not judged, not a fault, and no pass on the rest alone",
         [](report::CodeDensity& d) {
             // The same figure as in the case before, where 1.6 - 0.5 = 1.1 was beyond the
             // tolerance of 1. With inlJudged false it must not become a fault, and inlNotJudged
             // gives the reason that ends the line.
             d.inl[9] = -1.6;
             d.inlJudged = false;
             d.inlNotJudged = "the passes cover the input unevenly";
         },
         report::Outcome::notJudged,
         {},
         {where + ": INL (the default tolerance): the passes cover the input unevenly"}},
        {"not tested: nothing judged",
         [](report::CodeDensity& d) {
             d.tested = false;
             d.morePassesNeeded = 4;
             // A missing code is set on purpose although the density is untested: it must not turn
             // into a fault, because with too few samples an empty code proves nothing. The line
             // asks for the 4 passes set above.
             d.missing = {2047};
         },
         report::Outcome::notJudged,
         {},
         {where + ": too few samples for the code-density test (16 per code on average): needs 4 more passes; so "
                  "the missing codes, DNL and INL of these passes are not judged"}},
    };
}

class VerdictOfCraftedCodeDensities : public testing::TestWithParam<DensityCase> {};

// Each case puts one crafted density into an otherwise empty analysis and judges it with no logs
// and default limits, so each line of the verdict comes from that density. The outcome and the
// lines are checked first, then the HTML page is written from the same verdict to see that its
// colour agrees.
TEST_P(VerdictOfCraftedCodeDensities, DecidesAsTheChecksSay) {
    const DensityCase& test = GetParam();
    report::Analysis analysis;
    analysis.passes.densities.push_back(testedDensity());
    test.craft(analysis.passes.densities.back());
    // The case may have changed dnl or inl, and the worst codes found by testedDensity would then
    // be those of the old arrays.
    report::findWorstCodes(analysis.passes.densities.back());
    const report::Verdict verdict = report::judge({}, analysis, report::Limits{});
    EXPECT_EQ(verdict.outcome, test.outcome);
    std::vector<std::string> faults, notJudged;
    for (const auto& line : verdict.faults()) faults.push_back(line.text());
    for (const auto& line : verdict.notJudged()) notJudged.push_back(line.text());
    EXPECT_EQ(faults, test.faults);
    EXPECT_EQ(notJudged, test.notJudged);
    // A fault must also point back at what it was found on. The analysis holds a single density,
    // so the place is a density with index 0.
    for (const auto& line : verdict.faults()) {
        EXPECT_EQ(line.place.kind, report::Place::Kind::density);
        EXPECT_EQ(line.place.index, 0u);
    }
    // The page colours the DNL item as the verdict's DNL check says, and by nothing of its own.
    const report::CodeDensity& density = analysis.passes.densities.back();
    // The colour is checked for tested densities only; a case that clears tested ends here, after
    // its outcome and lines have been compared.
    if (!density.tested) return;
    const auto dnlCheck = std::find_if(verdict.checks.begin(), verdict.checks.end(),
                                       [](const report::Check& check) { return check.kind == report::CheckKind::dnl; });
    // The colour follows from the first DNL check in the verdict: "info" when there is none,
    // "fault" or "ok" when it is decided, and "unjudged" for what is left. A DNL of 0.71 therefore
    // has to show as "fault", and one of 0.45 with a bound of 0.20 as "unjudged".
    const char* colour = dnlCheck == verdict.checks.end()                   ? "info"
                         : dnlCheck->outcome == report::CheckResult::fault  ? "fault"
                         : dnlCheck->outcome == report::CheckResult::within ? "ok"
                                                                            : "unjudged";
    const std::vector<report::Log> logs;
    const report::Limits limits;
    const report::Provenance record;
    char* page = nullptr;
    std::size_t pageSize = 0;
    // The stream writes into a buffer that it allocates and grows itself. The variables page and
    // pageSize can be relied on only after a flush or a close, and the buffer then belongs to the
    // caller.
    std::FILE* out = open_memstream(&page, &pageSize);
    ASSERT_TRUE(report::writeHtmlReport(out, report::gatherReportData(logs, analysis, verdict, limits, record)));
    // Closing comes before the string is built, because it is what brings page and pageSize up to
    // date.
    std::fclose(out);
    const std::string html(page, pageSize);
    // The string above has its own copy, so the buffer can go. It came from malloc, hence free and
    // not delete.
    std::free(page);
    EXPECT_NE(html.find(std::string("<li class=\"") + colour + "\">DNL "), std::string::npos)
        << html.substr(html.find("DNL ") - 30, 120);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerdictOfCraftedCodeDensities, testing::ValuesIn(densityCases()),
                         testing_support::CaseNamed());

// A 48-channel log's model: every channel at its own level, quiet, every bit toggling.
report::ScanLog quietScanModel() {
    report::ScanLog log;
    log.file = "CH480000.LOG";
    log.scans = 100;
    // A tenth of the 100 scans. A case that sets this to 0 makes a log too short for a drift to be
    // judged.
    log.driftScans = 10;
    // Together with bitsAlwaysSet at 0 this says that each of the 12 data bits was seen both at 1
    // and at 0, so no bit can be reported as stuck until a case clears one here.
    log.bitsEverSet = 4095;
    log.bitsAlwaysSet = 0;
    for (unsigned channel = 0; channel < 48; ++channel) {
        report::ChannelSummary& summary = log.channels[channel];
        // Levels run from 200 on CH00 to 200 + 82 * 47 = 4054 on CH47, each different and clear of
        // the end codes 0 and 4095. The cases below use these numbers: CH09 is at 938, CH10 at
        // 1020, CH11 at 1102 and CH12 at 1184. Equal first and last tenths mean no drift.
        summary.mean = summary.firstTenthMean = summary.lastTenthMean = 200 + 82 * channel;
        summary.sd = 0.5;
        summary.min = 199 + 82 * channel;
        summary.max = 201 + 82 * channel;
    }
    return log;
}

// A scan log's model in two stretches: a range change after scan 100 halves every channel's
// distance from mid-scale.
void splitAtARangeChange(report::ScanLog& log) {
    log.scans = 200;
    // Stretches count scans from 0 with the end left out: {0, 100} is printed as scans 1 to 100,
    // and {100, 200} as scans 101 to 200. Both start from the log's channels as the caller left
    // them, so changes meant for both stretches have to be made before this call.
    report::Segment first{0, 100, 10, log.channels};
    report::Segment second{100, 200, 10, log.channels};
    for (report::ChannelSummary& summary : second.channels) {
        // Half the distance to mid-scale, towards it: CH00 at 200 gives (200 - 2048) / -2 = +924
        // and moves to 1124. CH01 moves by +883 and CH02 by +842, the figures in the expected
        // fault line. The three means move together, so no drift appears, and sd is untouched, so
        // both stretches keep a noise of 0.50 codes.
        const double shift = (summary.mean - 2048) / -2;
        summary.mean += shift;
        summary.firstTenthMean += shift;
        summary.lastTenthMean += shift;
    }
    // The change lies after scan 100 and touched 46 channels, which the report words as "between
    // scans 100 and 101 (46 of 48 channels changed level".
    log.analysis.changes = {{100, 46, {}, {}}};
    log.analysis.segments = {first, second};
}

// One change to the quiet scan log, to the limits, or to both, and the verdict expected. Unlike
// the density cases, the lines are compared only as far as the expected text goes, but their
// number and order must match.
struct ScanCase {
    const char* name;
    void (*craft)(report::ScanLog&, report::Limits&);
    report::Outcome outcome;
    std::vector<std::string> faults;  // each up to its end, or up to where the figures' uncertainty begins
    std::vector<std::string> notJudged;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

std::vector<ScanCase> scanCases() {
    // Holds a channel at one code for the whole log: least, greatest and mean codes are equal, the
    // noise is 0 and there is no drift.
    const auto atCode = [](report::ScanLog& log, unsigned channel, unsigned code) {
        log.channels[channel].min = log.channels[channel].max = code;
        log.channels[channel].mean = log.channels[channel].firstTenthMean = log.channels[channel].lastTenthMean = code;
        log.channels[channel].sd = 0;
    };
    // The cases' lambdas become plain function pointers and so cannot capture. A static variable
    // can be used in them without a capture, which the local atCode does not allow.
    static const auto pin = atCode;
    return {
        {"quiet card, no limits", [](report::ScanLog&, report::Limits&) {}, report::Outcome::pass, {}, {}},
        {"a channel that never changes where the others' noise would have moved it",
         [](report::ScanLog& log, report::Limits&) { pin(log, 9, 938); },
         report::Outcome::fault,
         {"CH480000.LOG, CH09: dead channel: never changes over 100 scans: always code 938 (the quietest other "
          "channel, 0.50 codes rms, would read one code over them by a chance of 2.6e-17)"},
         {}},
        {"too few scans to tell a channel that never changes",
         [](report::ScanLog& log, report::Limits&) {
             // Noise of 0.50 codes rms leaves a reading centred on a code in that code with a
             // chance of about 0.683. Over 10 scans that is 0.683^10, about 0.022, too likely to
             // call the channel dead; over the 100 scans of the case before it is 2.6e-17, and the
             // same channel is a fault.
             log.scans = 10;
             pin(log, 9, 938);
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG, CH09: never changes over 10 scans: always code 938 (the quietest other channel, 0.50 codes "
          "rms, would read one code over them by a chance of 0.022; about 20 scans would decide it)"}},
        {"a quiet good converter: the others' noise under a code cannot move it",
         [](report::ScanLog& log, report::Limits&) {
             // At 0.1 codes rms the edge of a code is five standard deviations away, so a good
             // channel would also read one code for all 100 scans. The loop comes before the pin,
             // which sets the noise of CH09 back to 0; the other way round CH09 would keep 0.1.
             for (report::ChannelSummary& summary : log.channels) summary.sd = 0.1;
             pin(log, 9, 938);
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG, CH09: never changes over 100 scans: always code 938 (the quietest other channel, 0.10 codes "
          "rms, would read one code over them by a chance of 1; so quiet an input can read one code over a million scans)"}},
        {"channels over range: one line for them all, not a fault",
         [](report::ScanLog& log, report::Limits&) {
             // An end code in each scan may come from an input beyond the range as well as from a
             // broken channel, so without a limit on the level it is left open. Both ends are
             // used, 4095 and 0, and one line has to name both channels.
             pin(log, 7, 4095);
             pin(log, 8, 0);
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG, CH07, CH08: over range: code 0 or 4095 in every scan (an input beyond the range, or a "
          "channel stuck at an end), so nothing of the converter can be judged on them"}},
        {"a clipped channel the limits expect there, and one they expect elsewhere",
         [](report::ScanLog& log, report::Limits& limits) {
             // Three channels show when an end code is a fault. CH09 reads 4095 where its level is
             // 4095, so it gives no line. CH11 reads 4095 where its level is 1102 with a tolerance
             // of 3, so it is dead. CH12 is left at its own 1184, which is the level set for it,
             // and gives no line either.
             pin(log, 9, 4095);
             limits.channels[9].codes = report::Level{4095, 0};
             pin(log, 11, 4095);
             limits.channels[11].codes = report::Level{1102, 3};
             limits.channels[12].codes = report::Level{1184, 3};
         },
         report::Outcome::fault,
         {"CH480000.LOG: dead channel: these channels convert to one end code in every scan, without noise, where "
          "the limits put them at a level in codes (limit channels.N.level_codes): 1 channel: CH11 at code 4095, "
          "level 1102 \xC2\xB1"
          "3"},
         {}},
        {"a stuck bit where a moving channel crosses its edges",
         [](report::ScanLog& log, report::Limits&) {
             // 4095 & ~4 is 4091: bit 2, of value 4, was never seen at 1.
             log.bitsEverSet = 4095 & ~4u;
             // CH05 swings from 0 to 4091 with a mean of 2048, right across codes where bit 2
             // would be 1. That makes the missing bit a fault; without a channel that crosses such
             // codes it could only be reported as not judged.
             log.channels[5] = {2048, 1000, 0, 4091, 2048, 2048};
         },
         report::Outcome::fault,
         {"CH480000.LOG: data bit 2 (value 4) never toggles: it is 0 in every code of every channel (stuck bit)"},
         {}},
        {"the top bit never set where every channel sits below mid-scale: not judged",
         [](report::ScanLog& log, report::Limits&) {
             // Bit 11 is never seen at 1, and the loop below makes that the inputs' doing: halved,
             // even CH47 falls from 4054 to 2027 and reads at most 2028, short of the 2048 where
             // the bit begins.
             log.bitsEverSet = 2047;
             for (report::ChannelSummary& summary : log.channels) {
                 // The assignments run from right to left, so the mean is halved once and the same
                 // value goes into all three fields.
                 summary.mean = summary.firstTenthMean = summary.lastTenthMean = summary.mean / 2;
                 summary.min = static_cast<unsigned>(summary.mean) - 1;
                 summary.max = static_cast<unsigned>(summary.mean) + 1;
             }
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG: data bit 11 (value 2048) is 0 in every code of every channel, but no channel's readings reach "
          "across codes where it is 1: the inputs could not have toggled it"}},
        {"a range change: the levels it moved under it, on one line before the other faults",
         [](report::ScanLog& log, report::Limits& limits) {
             // The levels set below are those of the first stretch, 200, 282 and 364, so only the
             // second stretch is off them. The moved levels share one line, which must come before
             // the noise lines.
             splitAtARangeChange(log);
             for (unsigned channel = 0; channel < 3; ++channel)
                 limits.channels[channel].codes = report::Level{200.0 + 82 * channel, 3};
             // The noise is 0.50 codes in both stretches and each is judged by itself, so this one
             // limit of 0.1 gives two faults, both on CH47.
             limits.channels[47].scanMaxNoiseCodes = 0.1;
         },
         report::Outcome::fault,
         {"CH480000.LOG, scans 101 to 200: after the change of level between scans 100 and 101 (46 of 48 channels "
          "changed level: a range change?), the levels in codes, which hold for one range, are off beyond their "
          "tolerance: 3 channels: CH00 +924.00, CH01 +883.00, CH02 +842.00",
          "CH480000.LOG, scans 1 to 100, CH47: RMS noise 0.50 codes, above the limit 0.10 codes (limit "
          "channels.47.scan_max_noise_codes)",
          "CH480000.LOG, scans 101 to 200, CH47: RMS noise 0.50 codes, above the limit 0.10 codes (limit "
          "channels.47.scan_max_noise_codes)"},
         {}},
        {"drift beyond the channel's own limit, within the log's",
         [](report::ScanLog& log, report::Limits& limits) {
             // Drift is the last tenth's mean less the first's, here -3. The log's limit of 5
             // would let it through; the channel's own limit of 1 takes its place and makes it a
             // fault.
             log.channels[4].lastTenthMean -= 3;
             limits.scanMaxDriftCodes = 5;
             limits.channels[4].scanMaxDriftCodes = 1;
         },
         report::Outcome::fault,
         {"CH480000.LOG, CH04: drift -3.00 codes, beyond the limit \xC2\xB1"
          "1.00 codes (limit "
          "channels.4.scan_max_drift_codes), by more than its uncertainty"},
         {}},
        {"a drift that 100 scans cannot tell from its limit: not judged, with the scans that would",
         [](report::ScanLog& log, report::Limits& limits) {
             // With an uncertainty of 0.908 codes the true drift may lie between about 0.29 and
             // 2.11, on both sides of the limit of 1, so the line has to say how many more scans
             // would settle it.
             log.channels[4].lastTenthMean += 1.2;
             limits.channels[4].scanMaxDriftCodes = 1;
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG, CH04: drift +1.20 codes lies within its uncertainty \xC2\xB1"
          "0.908 codes of the limit "
          "\xC2\xB1"
          "1.00 codes (limit channels.4.scan_max_drift_codes): about 4105 more scans would decide it"}},
        {"a level whose scans wander by more than their noise: the wander makes it uncertain",
         [](report::ScanLog& log, report::Limits& limits) {
             // CH10 has its mean at 1020, which is 2.5 off the level 1017.5 and inside the
             // tolerance of 3 by 0.5. The last tenth now lies 2 codes above the first, and that
             // wander widens the uncertainty past the 0.5 that is left.
             log.channels[10].lastTenthMean += 2;
             limits.channels[10].codes = report::Level{1017.5, 3};
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG, CH10: mean code 1020.00, +2.50 off the level 1017.5 lies within its uncertainty"}},
        {"too few scans for a drift: its limit not judged",
         [](report::ScanLog& log, report::Limits& limits) {
             // No scans for a drift while the limit covers the whole log: the channels are
             // gathered in one line instead of one line each.
             log.driftScans = 0;
             limits.scanMaxDriftCodes = 2;
         },
         report::Outcome::notJudged,
         {},
         {"CH480000.LOG: the drift limits of CH00, CH01"}},
        {"a level in volts and no histogram pass",
         [](report::ScanLog&, report::Limits& limits) {
             // A scan log gives codes without a range, so a level in volts can be judged only on a
             // histogram pass, and this model has none. With no requirements set, a limit left
             // unjudged is enough to hold back the pass.
             limits.channels[1].volts = report::Level{0.3, 0.01};
         },
         report::Outcome::notJudged,
         {},
         {"limits of CH01: level_volts: no steady histogram pass"}},
        {"the same with requirements the scan meets: the level is listed, the verdict passes",
         [](report::ScanLog&, report::Limits& limits) {
             limits.channels[1].volts = report::Level{0.3, 0.01};
             // The log has just the 100 scans required. Once requirements are stated and met they
             // decide what a pass needs, so the same unjudged level is still listed but no longer
             // stops it.
             limits.required.scans = 100;
         },
         report::Outcome::pass,
         {},
         {"limits of CH01: level_volts: no steady histogram pass"}},
        {"required scans and passes that are not there",
         [](report::ScanLog&, report::Limits& limits) {
             limits.required.scans = 1000;
             // The entry asks for 200 moving passes of CH05 on range 0, which is +-5V, and no
             // steady ones. Its line comes before the one about the scans, although the scans are
             // set first.
             limits.required.passes.push_back({5, 0, 0, 200, true});
         },
         report::Outcome::notJudged,
         {},
         {"CH05 \xC2\xB1"
          "5V: 0 moving passes of the 200 required (limit requirements.channels.5.\"\xC2\xB1"
          "5V\")",
          "CH480000.LOG, scans 1 to 100: 100 scans of the 1000 required in each stretch (limit requirements.scans)"}},
    };
}

class VerdictOfCraftedScanLogs : public testing::TestWithParam<ScanCase> {};

TEST_P(VerdictOfCraftedScanLogs, DecidesAsTheChecksSay) {
    const ScanCase& test = GetParam();
    report::ScanLog log = quietScanModel();
    report::Limits limits;
    limits.file = "jig.toml";
    test.craft(log, limits);
    std::vector<report::Log> logs{log};
    report::Analysis analysis;
    // One entry for each log, in the order of the logs. A scan log has no passes, so its entry
    // stays empty, but it has to be there.
    analysis.passes.judgements.resize(1);
    const report::Verdict verdict = report::judge(logs, analysis, limits);
    EXPECT_EQ(verdict.outcome, test.outcome);
    // Cuts each line to the length of the expected text at the same place before comparing. A line
    // beyond the expected ones is kept whole, so the lists differ in length and the failure shows
    // all of its text.
    const auto starts = [](const std::vector<report::Check>& lines, const std::vector<std::string>& expected) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string text = lines[i].text();
            texts.push_back(i < expected.size() ? text.substr(0, expected[i].size()) : text);
        }
        EXPECT_EQ(texts, expected);
    };
    starts(verdict.faults(), test.faults);
    starts(verdict.notJudged(), test.notJudged);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerdictOfCraftedScanLogs, testing::ValuesIn(scanCases()), testing_support::CaseNamed());

// The scans a "more scans would decide it" line asks for, taken, decide: 48 steady channels of 0.6
// codes rms (0.67 with the rounding) against a noise limit of 1 are too few to tell at 30 scans,
// and pass at the count the line names.
std::vector<Scan> steadyNoisyScans(std::size_t count, unsigned seed) {
    // A fixed seed gives the same scans on each run with a given standard library, so a failing
    // seed can be run again.
    std::mt19937 generator(seed);
    // Rounding to whole codes adds a variance of 1/12 to the 0.36 of the noise, and the root of
    // 0.443 is the 0.67 codes that the report measures. The levels run from 200.3 to 4054.3, many
    // deviations from 0 and 4095, so no reading is clipped or negative.
    std::normal_distribution<double> noise(0, 0.6);
    std::vector<Scan> scans(count);
    for (Scan& scan : scans)
        for (unsigned channel = 0; channel < 48; ++channel)
            scan[channel] = static_cast<unsigned>(std::lround(200.3 + 82 * channel + noise(generator)));
    return scans;
}

TEST(Verdict, TheScansTheLineAsksForDecide) {
    TemporaryDirectory directory;
    writeFile("jig.toml", "[scan]\nmax_noise_codes = 1\n");
    // Three seeds, so that the count the report names is shown to be enough for more than one draw
    // of the noise.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        writeFile("CH480000.LOG", scanLog(steadyNoisyScans(30, seed)));
        const ReportRun few = runReport("--limits jig.toml CH480000.LOG");
        EXPECT_EQ(few.status, statusNotJudged) << few.out;
        double more = 0;
        // Each undecided channel may name its own count. The largest is kept, since a pass needs
        // the neediest channel decided too. The number starts 6 characters after the start of
        // "about ", and stod stops at the first character that is not part of it.
        for (const std::string& flag : flagLines(few.out)) {
            const std::size_t at = flag.find("about ");
            if (flag.find("more scans would decide") != std::string::npos && at != std::string::npos)
                more = std::max(more, std::stod(flag.substr(at + 6)));
        }
        // Without a count the second log would be as short as the first and the rest would show
        // nothing, so the test ends here.
        ASSERT_GT(more, 0) << few.out;
        // The line asks for scans on top of the 30 taken, hence the sum. The new log replaces the
        // old one and is drawn from another seed, 11 to 13, so its pass does not lean on the scans
        // that prompted the advice.
        writeFile("CH480000.LOG", scanLog(steadyNoisyScans(30 + static_cast<std::size_t>(more), seed + 10)));
        const ReportRun followed = runReport("--limits jig.toml CH480000.LOG");
        EXPECT_EQ(followed.status, statusPass) << followed.out;
    }
}

// One kind of limit, tried at up to three values against the same fixed measurements. What changes
// from run to run is the limit, not the figure: a noise of 1.5 codes is judged against limits of
// 2, 1.5 and 1.
struct LimitCase {
    const char* name;
    void (*set)(report::Limits&, double value);
    double within, at;
    std::optional<double> beyond;  // none where a fault of the limit is a fault of its bound first
    // The name of the check that has to speak, compared with the start of the kind and text joined
    // by ": ".
    std::string check;
    // A figure right at its limit is normally too close to tell. The code densities below have
    // bounds of 0, so their cases say pass instead.
    report::Outcome atTheFigure = report::Outcome::notJudged;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

std::vector<LimitCase> limitCases() {
    using report::Level;
    using report::Limits;
    return {
        {"noise of a steady pass", [](Limits& l, double v) { l.ranges[1].maxNoiseCodes = v; }, 2, 1.5, 1,
         "noise limit"},
        {"span of a steady pass", [](Limits& l, double v) { l.ranges[1].maxSpanCodes = v; }, 10, 6, 1, "span limit"},
        {"level of a steady pass in volts",
         [](Limits& l, double v) {
             // Code 2048 on 0-10V is 2048 * 10 / 4096 = 5 V, which is 0.25 V above this level.
             // Tolerances of 0.26, 0.25 and 0.24 V therefore lie just above, at and just below the
             // figure.
             l.channels[2].volts = Level{4.75, v};
         },
         0.26, 0.25, 0.24, "level limit"},
        {"level of a steady pass in volts on its range",
         [](Limits& l, double v) {
             // The level held for range 1 alone, with the pass now 0.25 V below it instead of
             // above, so both signs of the difference are tried.
             l.channels[2].voltsOnRange[1] = Level{5.25, v};
         },
         0.26, 0.25, 0.24, "level limit"},
        // A code density's figures are exact here (a bound of 0): at its limit, within it.
        {"DNL of a code density",
         [](Limits& l, double v) { l.ranges[1].maxDnlLsb = v; },
         0.8,
         0.25,
         {},
         "DNL limit",
         report::Outcome::pass},
        {"INL of a code density",
         [](Limits& l, double v) { l.ranges[1].maxInlLsb = v; },
         1.8,
         0.75,
         {},
         "INL limit",
         report::Outcome::pass},
        {"noise of every channel of a scan log, the others' own limits wide",
         [](Limits& l, double v) {
             // The limit for the whole log applies to channels without one of their own. All 48
             // have a noise of 0.5, so the other 47 get a wide limit; otherwise each of them would
             // add a line and the test expects just one.
             l.scanMaxNoiseCodes = v;
             for (unsigned channel = 0; channel < 48; ++channel)
                 if (channel != 7) l.channels[channel].scanMaxNoiseCodes = 100;
         },
         1, 0.5, 0.2, "noise limit"},
        {"noise of one channel of a scan log", [](Limits& l, double v) { l.channels[7].scanMaxNoiseCodes = v; }, 1, 0.5,
         0.2, "noise limit"},
        {"drift of every channel of a scan log, the others' own limits wide",
         [](Limits& l, double v) {
             // Only CH04 drifts, by +1.5 codes. The others' wide limits keep their own uncertainty
             // from adding undecided lines when the limit is as low as 0.2.
             l.scanMaxDriftCodes = v;
             for (unsigned channel = 0; channel < 48; ++channel)
                 if (channel != 4) l.channels[channel].scanMaxDriftCodes = 100;
         },
         3, 1.5, 0.2, "drift limit"},
        {"drift of one channel of a scan log", [](Limits& l, double v) { l.channels[4].scanMaxDriftCodes = v; }, 3, 1.5,
         0.2, "drift limit"},
        {"level of a channel of a scan log",
         [](Limits& l, double v) {
             // CH10 reads 1020, which is 2 codes off this level, so the tolerances of 3, 2 and 1
             // are within, at and beyond.
             l.channels[10].codes = Level{1018, v};
         },
         3, 2, 1, "level limit"},
    };
}

class VerdictEveryKindOfLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(VerdictEveryKindOfLimit, HoldsUpToItsValue) {
    // A steady pass of CH02 on 0-10V at code 2048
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
    // Seven codes from 2045 to 2051 at 143 samples each make the 1001 samples of the pass, with a
    // span of 6. The RMS noise is set by hand above and not worked out from these counts.
    pass.counts.assign(7, 143);
    report::ScanLog scan = quietScanModel();
    scan.channels[4].lastTenthMean += 1.5;
    report::Analysis analysis;
    // One entry for each log in the order of logs below: the histogram log with its one pass, then
    // the scan log with none.
    analysis.passes.judgements = {{report::PassJudgement{}}, {}};
    report::CodeDensity& density = analysis.passes.densities.emplace_back(testedDensity());
    // The sign is negative on purpose, as the limit is on |DNL|. The size of 0.25 stays under the
    // default tolerance of 0.5, so this density adds no line to the cases that set other limits.
    density.dnl[2] = -0.25;
    density.inl[3] = 0.75;
    density.dnlBound = density.inlBound = 0;  // the figures exact, as the others here
    // The arrays have changed since testedDensity looked for the worst codes, so they are found
    // again.
    report::findWorstCodes(density);
    // The logs are copied into the list, so hist and scan, and the pass reached through its
    // reference, have to be complete before this line.
    const std::vector<report::Log> logs{hist, scan};

    // Each limit well beyond its figure's uncertainty passes, well within it faults, and at the
    // figure is undecided: not judged. The span's uncertainty is its own spread over passes of the
    // pass's noise (1.5 codes rms: a span of 1001 samples anywhere from about 8 to 14 codes).
    const LimitCase& test = GetParam();
    struct Setting {
        const char* name;
        std::optional<double> value;
        report::Outcome outcome;
    };
    for (const Setting& setting : {Setting{"well within", test.within, report::Outcome::pass},
                                   Setting{"at the figure", test.at, test.atTheFigure},
                                   Setting{"well beyond", test.beyond, report::Outcome::fault}}) {
        // The DNL and INL cases give no value beyond the figure, so they run two settings instead
        // of three.
        if (!setting.value) continue;
        SCOPED_TRACE(std::string(test.name) + ": " + setting.name);
        // Fresh limits for each setting, so that nothing set for the last one carries over.
        report::Limits limits;
        limits.file = "jig.toml";
        test.set(limits, *setting.value);
        const report::Verdict verdict = report::judge(logs, analysis, limits);
        std::vector<std::string> faults, open;
        for (const auto& line : verdict.faults())
            faults.push_back(report::checkKindText(line.kind) + std::string(": ") + line.text());
        for (const auto& line : verdict.notJudged())
            open.push_back(report::checkKindText(line.kind) + std::string(": ") + line.text());
        EXPECT_EQ(verdict.outcome, setting.outcome) << testing::PrintToString(faults) << testing::PrintToString(open);
        // The list to look at follows from the outcome: the faults for a fault, the undecided
        // lines otherwise. A pass must leave the latter empty and the other outcomes exactly one
        // line, so a limit that set off a second check would be noticed.
        const std::vector<std::string>& lines = setting.outcome == report::Outcome::fault ? faults : open;
        ASSERT_EQ(lines.size(), setting.outcome == report::Outcome::pass ? 0u : 1u) << testing::PrintToString(lines);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].substr(0, test.check.size()), test.check);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerdictEveryKindOfLimit, testing::ValuesIn(limitCases()), testing_support::CaseNamed());

// ---- Through the program ----

std::string exampleLimits() { return readFile(QUELNIX_SOURCE_DIR "/examples/sim-card-limits.toml"); }

// Replaces the first occurrence only. A text that is not found records a failure that names it and
// leaves the limits as they were, which shows when the shared limits have been reworded under a
// case that edits them.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The range's name as the report prints it. The rows of the crafted logs are written with
// plusMinus instead, so the two must not be swapped.
const std::string plusMinusFive = plusMinusUtf8 + "5V";

// Log and limits texts for a run of the program, with the exit status and the lines it must print.
// An empty text means that the file is neither written nor named on the command line.
struct LogCase {
    const char* name;
    std::string hist;  // rows after the header; no histogram log when empty
    std::string scan;  // a whole 48-channel log, or nothing
    std::string limits;
    int status;
    // The verdict block's fault and not-judged lines, each up to where the figures of the
    // code-density test itself begin.
    std::vector<std::string> flags;
};

void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

std::vector<LogCase> logCases() {
    std::vector<Scan> absent(120);
    for (Scan& scan : absent) scan.fill(4095);
    // Bit 2 always 0 and bit 11 always 1 on every channel, CH05 fixed at 2048.
    std::vector<Scan> stuck = noisyScans(200, 1);
    // Codes become 2048 to 4091, with bit 2 at 0 and bit 11 at 1. Readings cross codes where bit 2
    // would be 1, so that one is a fault; none goes below 2048, so bit 11 may be the inputs' doing
    // and is not judged. CH05 is set last, to 2048, a code that fits both bits.
    for (Scan& scan : stuck) {
        for (unsigned& code : scan) code = (code & ~4u) | 0x800u;
        scan[5] = 2048;
    }
    const std::string quiet = scanLog(quietScans(100));
    // The example plan's steps after its first, none of them run.
    const std::vector<std::string> examplePlanShort = {
        "not judged: CH01 " + plusMinusFive + ": 0 passes of the 5 the plan takes (limit plan.monitor)",
        "not judged: CH02 " + plusMinusFive + ": 0 passes of the 5 the plan takes (limit plan.monitor)",
        "not judged: CH03 " + plusMinusFive + ": 0 passes of the 5 the plan takes (limit plan.monitor)",
        "not judged: CH04 " + plusMinusFive + ": 0 passes of the 5 the plan takes (limit plan.monitor)",
        "not judged: CH44 " + plusMinusFive + ": 0 passes of the 10 the plan takes (limit plan.monitor)",
        "not judged: CH44 0-5V: 0 passes of the 10 the plan takes (limit plan.monitor)",
        "not judged: CH44 0-10V: 0 passes of the 10 the plan takes (limit plan.monitor)",
        "not judged: plan: 0 scans of the 600 the plan takes (limit plan.scan)",
    };
    // Joins three runs of expected lines in the given order. The test compares line by line, so
    // the order has to be the report's own; the plan's lines in the middle are shared by the two
    // cases with the example limits.
    const auto joined = [](std::vector<std::string> first, const std::vector<std::string>& middle,
                           const std::vector<std::string>& last) {
        first.insert(first.end(), middle.begin(), middle.end());
        first.insert(first.end(), last.begin(), last.end());
        return first;
    };
    // Each case's lines stand in the order in which the program prints them. Many figures follow
    // from the rows: the pass with one wild sample spans 2040 - 1998 = 42 codes against a limit of
    // 8, and CH10 at 1020 against a level of 1030 is 10 off where 2 are allowed.
    return {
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
         {"FAULT: CH480000.LOG: data bit 2 (value 4) never toggles: it is 0 in every code of every channel (stuck bit)",
          "FAULT: CH480000.LOG, CH05: dead channel: never changes over 200 scans: always code 2048",
          "not judged: CH480000.LOG: data bit 11 (value 2048) is 1 in every code of every channel, but no channel's "
          "readings reach across codes where it is 0: the inputs could not have toggled it"}},
        {"a missing code in a steady pass",
         passRow(2, plusMinus + "5V", bellWithMissingCode()),
         "",
         "",
         statusFault,
         {"FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
          ": missing codes 2000 (count 0 where the normal curve of the pass's noise before quantising expects 10.3 or "
          "more samples: an empty code by chance is then within the report's false-fault rate over all the steady "
          "passes' codes)"}},
        {"a ramp card with a missing code",
         passRows(3, "0-10V", rampThroughFaultyConverter(12 * 1001)),
         "",
         "",
         statusFault,
         {"FAULT: code density of CH03 0-10V (12 passes): missing codes 1110 (count 0 where the model expects so "
          "many samples that an empty code by chance is within the report's false-fault rate, allowing for "
          "samples that hang together)",
          "not judged: code density of CH03 0-10V (12 passes): bit 11 (value 2048): every code of these passes "
          "lies below mid-scale, and nothing else in the report shows the bit at 1, so a top bit stuck at 0 (or "
          "codes that fold at mid-scale) cannot be told from the input",
          "not judged: code density of CH03 0-10V (12 passes), code 1110: |DNL| 1.00 LSB \xC2\xB1"
          "0.98, against "
          "the tolerance 0.50 LSB (the default tolerance): too close to tell",
          "not judged: code density of CH03 0-10V (12 passes): INL ("}},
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
         replaced(jigLimits, "max_noise_codes = 2", "max_noise_codes = 0.5"),
         statusFault,
         {"FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
          ": RMS noise 1.10 codes, above the limit 0.50"}},
        // A span is judged with its own spread: one pass of this noise cannot tell 4 codes from a
        // limit of 5, and a wild sample far from the rest is beyond any spread the noise has.
        {"a span its noise's spread cannot tell from the limit",
         cleanPass(),
         quiet,
         replaced(jigLimits, "max_span_codes = 8", "max_span_codes = 5"),
         statusNotJudged,
         {"not judged: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
          ": peak-to-peak span 4 codes against the limit 5 codes (limit ranges.\"\xC2\xB1"
          "5V\".max_span_codes): the span of 1001 samples of this noise lies anywhere from "}},
        {"a span beyond the limit by more than its spread",
         passRow(2, plusMinus + "5V", {{1998, 100}, {1999, 200}, {2000, 400}, {2001, 200}, {2002, 100}, {2040, 1}}),
         quiet,
         jigLimits,
         statusFault,
         {"FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive + ": missing codes 2003-2004",
          "FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
              ": peak-to-peak span 42 codes, above the limit 8 codes (limit ranges.\"\xC2\xB1"
              "5V\".max_span_codes), beyond the "}},
        {"a level outside its tolerance",
         cleanPass(),
         quiet,
         replaced(jigLimits, "level_codes = 1020", "level_codes = 1030"),
         statusFault,
         {"FAULT: CH480000.LOG, CH10: mean code 1020.00, -10.00 off the level 1030, beyond the tolerance \xC2\xB1"
          "2 codes (limit channels.10.level_codes)"}},
        {"one pass with the example limits: not judged, naming what is missing",
         passRow(0, plusMinus + "5V", {{2047, 300}, {2048, 401}, {2049, 300}}), "", exampleLimits(), statusNotJudged,
         joined({"not judged: CH00 " + plusMinusFive + ": 1 pass of the 5 the plan takes (limit plan.monitor)"},
                examplePlanShort,
                {"not judged: requirements: no 48-channel log, where 200 scans are required (limit requirements.scans)",
                 "not judged (not required): limits of " + plusMinusFive +
                     ": no tested code density of the passes of a moving input on " + plusMinusFive,
                 "not judged (not required): limits of CH01, CH02, CH03, CH04: level_volts: no steady histogram pass",
                 "not judged (not required): limits for 48-channel logs: no 48-channel log with a completed scan"})},
        {"34 passes of a sine with the example limits: not judged, naming the input that would decide",
         passRows(5, plusMinus + "5V", sinePassSamples(34, 3.003, 4, 2048.3, 820, 0.6, 5)), "", exampleLimits(),
         statusNotJudged,
         joined(
             {"not judged: code density of CH05 " + plusMinusFive +
                  " (34 passes): DNL: each code's DNL could be off by "
                  "\xC2\xB1"
                  "2.09 LSB at these passes, too wide to tell a missing code from a good one (a judgement needs at "
                  "most 1 LSB); to decide: feed a sine of period 7.884 ms (2.618 sample periods at 3.0115 ms a "
                  "sample; no run record gives the bench's pace",
              "not judged: CH00 " + plusMinusFive + ": 0 passes of the 5 the plan takes (limit plan.monitor)"},
             examplePlanShort,
             {"not judged: requirements: no 48-channel log, where 200 scans are required",
              "not judged (not required): code density of CH05 " + plusMinusFive +
                  " (34 passes): passes of a moving input: the noise, span and level limits hold for steady passes only",
              "not judged (not required): code density of CH05 " + plusMinusFive +
                  " (34 passes): missing codes: 975 of the tested codes expect too few samples for an empty one to tell",
              "not judged (not required): code density of CH05 " + plusMinusFive +
                  " (34 passes): INL (the default tolerance): ",
              "not judged (not required): limits of " + plusMinusFive + ": no steady histogram pass on " +
                  plusMinusFive,
              "not judged (not required): limits of CH00, CH01, CH02, CH03, CH04: level_volts: no steady histogram pass",
              "not judged (not required): limits for 48-channel logs: no 48-channel log with a completed scan"})},

        {"requirements of the jig: a pass short, a code density never tested",
         cleanPass(),
         quiet,
         jigLimits + "[requirements]\nscans = 100\n[requirements.channels.2.\"+-5V\"]\nsteady_passes = 2\n"
                     "[requirements.channels.5.\"+-5V\"]\ncode_density = true\n",
         statusNotJudged,
         {"not judged: CH02 " + plusMinusFive + ": 1 steady pass of the 2 required (limit requirements.channels.2.\"" +
              plusMinusFive + "\")",
          "not judged: CH05 " + plusMinusFive +
              ": 0 moving passes of the 1 required (limit requirements.channels.5.\"" + plusMinusFive + "\")"}},
        {"limits that nothing judged, each listed: a level on another range, a span alone, scan limits",
         cleanPass(),
         "",
         "[ranges.\"0-10V\"]\nmax_span_codes = 5\n[scan]\nmax_noise_codes = 1\n[channels.2]\nlevel_volts = -0.117\n"
         "tolerance_volts = 0.005\n[channels.2.ranges.\"0-10V\"]\nlevel_volts = 5\ntolerance_volts = 0.01\n",
         statusNotJudged,
         {"not judged: limits of 0-10V: no steady histogram pass on 0-10V to judge max_noise_codes or max_span_codes",
          "not judged: limits of CH02 on 0-10V: level_volts: no steady histogram pass",
          "not judged: limits for 48-channel logs: no 48-channel log with a completed scan"}},
        {"a level in volts beside a scan log only: limits not judged, so no pass",
         "",
         quiet,
         jigLimits,
         statusNotJudged,
         {"not judged: limits of " + plusMinusFive + ": no steady histogram pass on " + plusMinusFive +
              " to judge max_noise_codes or max_span_codes against",
          "not judged: limits of CH02: level_volts: no steady histogram pass of these channels on a range their "
          "level holds for (a scan row holds no range, so a level in volts cannot be judged on it)"}},
    };
}

class VerdictOfCraftedLogs : public testing::TestWithParam<LogCase> {};

// Writes just the files a case has, runs the program on them and checks the output from the top:
// the verdict line, the line after it, the flagged lines, and last the body of the report, where
// the scan log's lines must come again.
TEST_P(VerdictOfCraftedLogs, GiveTheStatusAndFaultLines) {
    TemporaryDirectory directory;
    const LogCase& test = GetParam();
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
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the verdict line.
    EXPECT_EQ(run.out.rfind(std::string("verdict: ") + verdict + "\n", 0), 0u) << run.out;
    // Without a jig's limits the second line says what the verdict rests on.
    const std::string second = splitLines(run.out).at(1);
    // Compares two truths: the second line starts with "covers: " exactly when the case has no
    // limits. It fails if the line is missing without limits, and also if it is there with them.
    EXPECT_EQ(second.rfind("covers: ", 0) == 0, test.limits.empty()) << second;
    // Chosen by the case's name, so a new name for that case has to be entered here too, or this
    // check no longer runs.
    if (std::string(test.name) == "clean steady card") {
        EXPECT_EQ(second, "covers: 1 pass (1 steady, 0 moving) of 1 channel and range (CH02 " + plusMinusFive +
                              "); 100 scans of 48 channels in 1 log");
    }
    const std::vector<std::string> flags = flagLines(run.out);
    // The loop below uses one index for both lists, so a difference in length has to end the test
    // first.
    ASSERT_EQ(flags.size(), test.flags.size()) << run.out;
    for (std::size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i].substr(0, test.flags[i].size()), test.flags[i]);
    // A 48-channel log's own lines come again under its figures, as they are in the verdict.
    const std::string body = reportBody(run.out);
    // Only lines that name the scan log are looked for. Each must stand in the body as a whole
    // line indented by two spaces, word for word, so the verdict and the log's own section cannot
    // tell different things.
    for (const std::string& flag : flags) {
        if (flag.find(": CH480000.LOG") != std::string::npos) {
            EXPECT_NE(body.find("\n  " + flag + "\n"), std::string::npos) << flag << " under the log in\n" << body;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerdictOfCraftedLogs, testing::ValuesIn(logCases()), testing_support::CaseNamed());

// One code that is not 4095: a card that answers, its 47 other channels over range on one line
// above the rest, and bits 1 to 11 not judged, since no input crossed their edges: so no pass.
TEST(Verdict, OneCodeBelow4095IsACardThatAnswers) {
    TemporaryDirectory directory;
    std::vector<Scan> almostAbsent(120);
    for (Scan& scan : almostAbsent) scan.fill(4095);
    // 4094 differs from 4095 in bit 0 alone. So bit 0 toggles, while bits 1 to 11 stay at 1 in
    // each code.
    almostAbsent[17][9] = 4094;
    writeFile("CH480000.LOG", scanLog(almostAbsent));
    const ReportRun run = runReport("CH480000.LOG");
    EXPECT_EQ(run.status, statusNotJudged) << run.out;
    const std::vector<std::string> flags = flagLines(run.out);
    // One line for the 47 channels over range and one for each of the bits 1 to 11, twelve in all.
    ASSERT_EQ(flags.size(), 1u + 11u) << run.out;
    EXPECT_EQ(flags[0].rfind("not judged: CH480000.LOG, CH00, CH01, ", 0), 0u) << flags[0];
    // CH10 follows CH08 directly: CH09 had one code below the end, so it does not count as over
    // range in each scan.
    EXPECT_NE(flags[0].find(", CH08, CH10, "), std::string::npos) << flags[0];
    EXPECT_EQ(flags[11],
              "not judged: CH480000.LOG: data bit 1 (value 2) is 1 in every code of every channel, but no "
              "channel's readings reach across codes where it is 0: the inputs could not have toggled it");
}

// A smaller --false-fault-rate asks each test for clearer evidence, in both halves of the rate:
// the verdict's guard bands widen (a noise just beyond its limit is no longer told from it, one
// far beyond still is) and the analysis' missing codes need more samples expected. The JSON says
// the rate the report was judged at.
struct RateCase {
    const char* name;
    std::string pass;
    std::string limits;
    const char* rate;  // nullptr: the default
    int status;
    std::string flag;  // the first fault or not-judged line, up to its end or where it is cut
    // The rate that the JSON must give: the one asked for on the command line, or 0.001 when none
    // is given.
    double design;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

// The noise is about 0.11 above the limit of 0.99. At the default rate the uncertainty is 0.092,
// so that is a fault; at 1e-6 it is 0.137, and the same noise is too close to tell. For an empty
// code the expected count rises from the 10.3 of the default rate to 17.2: its chance falls as e
// to the minus that count, and a rate a thousand times smaller asks for ln 1000, about 6.9, more.
std::vector<RateCase> rateCases() {
    // Ends right after the equals sign, so that each case adds its own number and line end.
    const std::string noiseLimit = "[ranges.\"" + plusMinusFive + "\"]\nmax_noise_codes = ";
    const std::string cleanNoise =
        "FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive + ": RMS noise 1.10 codes";
    const std::string noiseKey =
        " (limit ranges.\"" + plusMinusFive + "\".max_noise_codes), by more than its uncertainty ";
    // cleanPass: an RMS noise of 1.10 codes in one pass, whose standard error is 0.025 codes.
    return {
        {"a noise 0.11 beyond its limit at the default rate", cleanPass(), noiseLimit + "0.99\n", nullptr, statusFault,
         cleanNoise + ", above the limit 0.99 codes" + noiseKey + "\xC2\xB1" + "0.092 codes", 0.001},
        {"the same noise at 1e-6 too close to tell", cleanPass(), noiseLimit + "0.99\n", "1e-6", statusNotJudged,
         "not judged: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
             ": RMS noise 1.10 codes lies within its uncertainty \xC2\xB1" + "0.137 codes of the limit 0.99 codes",
         1e-6},
        {"a noise 0.6 beyond its limit at 1e-6 a fault still", cleanPass(), noiseLimit + "0.5\n", "1e-6", statusFault,
         cleanNoise + ", above the limit 0.50 codes" + noiseKey + "\xC2\xB1" + "0.137 codes", 1e-6},
        {"the default rate given", cleanPass(), noiseLimit + "0.99\n", "0.001", statusFault,
         cleanNoise + ", above the limit 0.99 codes" + noiseKey + "\xC2\xB1" + "0.092 codes", 0.001},
        {"a missing code at 1e-6 with more samples expected of it", passRow(2, plusMinus + "5V", bellWithMissingCode()),
         "", "1e-6", statusFault,
         "FAULT: HIST0000.LOG line 2 (pass 1), CH02 " + plusMinusFive +
             ": missing codes 2000 (count 0 where the normal curve of the pass's noise before quantising expects "
             "17.2 or more samples",
         1e-6},
    };
}

class VerdictAtAStricterRate : public testing::TestWithParam<RateCase> {};

TEST_P(VerdictAtAStricterRate, AsksForClearerEvidence) {
    TemporaryDirectory directory;
    const RateCase& test = GetParam();
    writeFile("HIST0000.LOG", histHeader() + test.pass);
    std::string arguments = "HIST0000.LOG --json report.json";
    if (!test.limits.empty()) {
        writeFile("jig.toml", test.limits);
        arguments += " --limits jig.toml";
    }
    // The option is left out when the case has no rate, which tests the program's own default.
    // Another case gives 0.001 outright and expects the same line.
    if (test.rate) arguments += std::string(" --false-fault-rate ") + test.rate;
    const ReportRun run = runReport(arguments);
    EXPECT_EQ(run.status, test.status) << run.err;
    const std::vector<std::string> flags = flagLines(run.out);
    ASSERT_FALSE(flags.empty()) << run.out;
    // Only the first flagged line is compared; a case may print more after it.
    EXPECT_EQ(flags[0].substr(0, test.flag.size()), test.flag);
    const std::string json = readFile("report.json");
    const std::string design = "\"false_fault_rate_design\": ";
    const std::size_t at = json.find(design);
    // The position is used as an offset into the text just below, so a key that is not there has
    // to end the test.
    ASSERT_NE(at, std::string::npos);
    // Reads the number straight after the key and compares it exactly, so the JSON has to hold
    // enough digits to give back the same double.
    EXPECT_EQ(std::strtod(json.c_str() + at + design.size(), nullptr), test.design);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerdictAtAStricterRate, testing::ValuesIn(rateCases()), testing_support::CaseNamed());

}  // namespace
