// The report's verdict on the converter model's code densities, for the tests that judge them:
// what the card is told (pass, fault, not judged), the codes found at fault, and one log's analysis.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analyse/analysis.hpp"
#include "analyse/code_density.hpp"
#include "analyse/decision.hpp"
#include "analyse/verdict.hpp"
#include "model/limits.hpp"
#include "support/converter_model.hpp"

namespace converter_verdicts {

using namespace report;
using namespace converter_model;

// What the card is told, in the report's own outcomes and words.
using Said = report::Outcome;
inline const char* nameOf(Said said) { return outcomeName(said); }

// Whether the density's DNL describes the converter: not for passes that sample the same phases,
// nor where neither model describes the sum.
inline bool describesTheConverter(const CodeDensity& density) {
    return density.tested && !density.samePhases && std::fabs(density.misfit) <= CodeDensity::misfitLimit;
}

// The codes a tested density finds at fault: missing, or, where the bound can tell, with a DNL
// beyond the default tolerance by more than its bound.
inline std::vector<unsigned> faultyCodes(const CodeDensity& density) {
    if (!describesTheConverter(density)) return {};
    std::vector<unsigned> codes = density.missing;
    for (std::size_t i = 0; i < density.dnl.size() && density.dnlBound <= CodeDensity::dnlBoundTooWide; ++i)
        if (judgeUpperLimit(std::fabs(density.dnl[i]), density.dnlBound, defaultDnlTolerance) == Conformity::beyond)
            codes.push_back(density.firstCode + static_cast<unsigned>(i));
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

inline double largestInl(const CodeDensity& density) { return std::fabs(density.worstInl); }

// The card's verdict on the density, from the report's own judgement without a limits file: a fault
// line, or pass when nothing of the density is left not judged.
inline Said verdictOf(const std::vector<Log>& logs, const Analysis& analysis) {
    const report::Verdict verdict = judge(logs, analysis, Limits{});
    const auto ofDensity = [](report::CheckResult outcome) {
        return
            [outcome](const Check& line) { return line.place.kind == Place::Kind::density && line.outcome == outcome; };
    };
    const std::vector<Check>& checks = verdict.checks;
    if (std::any_of(checks.begin(), checks.end(), ofDensity(report::CheckResult::fault))) return Said::fault;
    if (std::any_of(checks.begin(), checks.end(), ofDensity(report::CheckResult::notJudged))) return Said::notJudged;
    return Said::pass;
}

struct ModelOutcome {
    CodeDensity density;
    Said verdict;
    std::vector<unsigned> faulty;
};
inline ModelOutcome analyse(const Converter& converter, Input input, unsigned passes, unsigned seed,
                            double amplitude = 0, const Generator& generator = {}) {
    const std::vector<Log> logs{
        generatePasses(converter, input, passes, seed, amplitude ? amplitude : amplitudeOf(input), generator)};
    Analysis analysis;
    analysis.passes = analysePasses(logs, reportFalseFaultRate / 2);
    ModelOutcome outcome;
    if (analysis.passes.densities.empty()) {
        outcome.verdict = Said::notJudged;
        return outcome;
    }
    outcome.verdict = verdictOf(logs, analysis);
    outcome.density = std::move(analysis.passes.densities.front());
    outcome.faulty = faultyCodes(outcome.density);
    return outcome;
}

inline std::string codesText(const std::vector<unsigned>& codes) {
    std::string text;
    for (unsigned code : codes) text += (text.empty() ? "" : " ") + std::to_string(code);
    return text.empty() ? "none" : text;
}

}  // namespace converter_verdicts
