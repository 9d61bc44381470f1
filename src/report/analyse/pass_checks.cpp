// quelnix-report: the checks of a histogram log's passes: the missing codes, noise, span and level
// of every steady pass. A moving input's passes are the code density's to judge.
#include <cmath>

#include "analyse/analysis_texts.hpp"
#include "analyse/judging.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"

namespace report {
namespace {

// The largest RMS noise that codes 0 to 4095 can have: half of them at each end.
constexpr double largestNoise = highestCode / 2.0;

// A pass holds this many samples: the standard errors of its mean and RMS noise come from them.
constexpr double passSamples = samplesPerPass;

std::string passGroup(const Judging& j, std::size_t l, const Pass& pass) {
    return format("%s, CH%02u %s", displayName(std::get<HistLog>(j.in.logs[l]).file).c_str(), pass.channel,
                  rangeText(pass.range));
}

// The RMS noise of 1001 samples has a standard error of about SD / sqrt(2 (n - 1)) (the normal
// approximation of the chi-square); the span is a count of codes, judged as read.
void steadyPassLimits(Judging& j, std::size_t l, const Pass& pass, const std::string& where, const Place& anchor) {
    const RangeLimits& rangeLimits = j.limits.ranges[static_cast<std::size_t>(pass.range)];
    if (rangeLimits.maxNoiseCodes)
        j.measure({{CheckKind::noiseLimit, l, where, "", anchor, pass.sd, *rangeLimits.maxNoiseCodes, "codes"},
                   format("RMS noise %.2f codes", pass.sd),
                   format("above the limit %.2f codes", *rangeLimits.maxNoiseCodes),
                   format("the limit %.2f codes", *rangeLimits.maxNoiseCodes),
                   rangeKey(pass.range, "max_noise_codes"),
                   "codes",
                   pass.sd,
                   pass.sd / std::sqrt(2 * (passSamples - 1)),
                   0,
                   *rangeLimits.maxNoiseCodes,
                   {},
                   1,
                   nullptr,
                   largestNoise,
                   samplesPerPass},
                  passGroup(j, l, pass), format("line %llu", static_cast<unsigned long long>(pass.line)));
    // The span is judged with its own spread once the share of each test is known (decideDeferred).
    if (rangeLimits.maxSpanCodes)
        j.spans.push_back({{CheckKind::spanLimit, l, where, "", anchor, static_cast<double>(pass.span()),
                            *rangeLimits.maxSpanCodes, "codes"},
                           &pass,
                           rangeKey(pass.range, "max_span_codes")});
}

// The mean of 1001 samples, with its standard error SD / sqrt(1001) in volts.
void passLevel(Judging& j, std::size_t l, const Pass& pass, const Level& level, const std::string& where,
               const Place& anchor) {
    const InputRange& range = inputRanges[static_cast<std::size_t>(pass.range)];
    const bool onRange = j.limits.channels[pass.channel].voltsOnRange[static_cast<std::size_t>(pass.range)].has_value();
    j.levelsJudged.push_back({pass.channel, onRange ? pass.range : -1});
    // Code k stands for the range's low end plus k LSB.
    const double lsb = lsbVolts(range);
    const double volts = (range.bipolar ? -range.fullScale : 0) + pass.mean * lsb;
    j.measure({{CheckKind::levelLimit, l, where, "", anchor, volts, level.tolerance, "V"},
               format("mean %.4f V (code %.2f), %+.4f V off the level %.4f V", volts, pass.mean, volts - level.level,
                      level.level),
               format("beyond the tolerance \xC2\xB1%.4f V", level.tolerance),
               format("the tolerance \xC2\xB1%.4f V", level.tolerance),
               onRange ? format("channels.%u.ranges.\"%s\".level_volts", pass.channel, range.displayText)
                       : format("channels.%u.level_volts", pass.channel),
               "V",
               volts,
               pass.sd * lsb / std::sqrt(passSamples),
               0,
               level.tolerance,
               level.level,
               1,
               nullptr,
               HUGE_VAL,
               samplesPerPass},
              passGroup(j, l, pass), format("line %llu", static_cast<unsigned long long>(pass.line)));
}

}  // namespace

void judgeHistLog(Judging& j, std::size_t l, const HistLog& log) {
    const std::string file = displayName(log.file);
    if (log.passes.empty()) {
        j.notJudged({CheckKind::passes, l, file, "no completed pass", Place{Place::Kind::log}, {}, {}, ""},
                    Need::withoutPlan);
        return;
    }
    std::vector<std::string> atAnEnd;  // the lines of steady passes at an end of the scale
    for (std::size_t p = 0; p < log.passes.size(); ++p) {
        const Pass& pass = log.passes[p];
        const PassJudgement& judgement = j.in.analysis.passes.judgements[l][p];
        const std::string where =
            format("%s line %llu (pass %zu), CH%02u %s", file.c_str(), static_cast<unsigned long long>(pass.line),
                   p + 1, pass.channel, rangeText(pass.range));
        const RangeLimits& rangeLimits = j.limits.ranges[static_cast<std::size_t>(pass.range)];
        const std::optional<Level>& level = j.limits.voltsLevel(pass.channel, pass.range);
        if (!judgement.steady) {
            // Its missing codes are the code density's to judge; noise, span and level are the
            // input's own, not the converter's.
            if (rangeLimits.maxNoiseCodes || rangeLimits.maxSpanCodes || level)
                j.movingUnderSteadyLimits.push_back(judgement.density);
            continue;
        }
        j.steadyRanges.push_back(pass.range);
        const Place anchor{Place::Kind::pass, p};
        j.judged(!judgement.missing.empty(),
                 {CheckKind::missingCodes, l, where,
                  "missing codes " + formatCodes(judgement.missing, 40) +
                      format(" (count 0 where the normal curve of the pass's noise before quantising expects %.1f "
                             "or more samples: an empty code by chance is then within the report's false-fault "
                             "rate over all the steady passes' codes)",
                             j.in.analysis.passes.steadyLeastExpected),
                  anchor, static_cast<double>(judgement.missing.size()), 0, "codes"});
        // A pass that reaches an end of the scale and spreads from it holds an input beyond the
        // range (clipped) or one that jumped through it: that spread is the input's, not the
        // converter's noise. Its level is still judged (a channel stuck at an end must not pass).
        if (pass.span() > 0 && (pass.minCode == 0 || pass.maxCode == highestCode) &&
            (rangeLimits.maxNoiseCodes || rangeLimits.maxSpanCodes))
            atAnEnd.push_back(format("%llu", static_cast<unsigned long long>(pass.line)));
        else
            steadyPassLimits(j, l, pass, where, anchor);
        if (level) passLevel(j, l, pass, *level, where, anchor);
    }
    if (!atAnEnd.empty())
        j.notJudged({CheckKind::noiseAndSpanLimits,
                     l,
                     file,
                     format("the steady pass%s on line%s %s reach%s code 0 or 4095 and spread from it: an input "
                            "beyond the range or one that jumped through its end, not the converter's noise, so "
                            "their noise and span are not judged",
                            atAnEnd.size() == 1 ? "" : "es", atAnEnd.size() == 1 ? "" : "s",
                            joinedList(atAnEnd, 20).c_str(), atAnEnd.size() == 1 ? "es" : ""),
                     Place{Place::Kind::log},
                     {},
                     {},
                     ""},
                    Need::withoutPlan);
}

}  // namespace report
