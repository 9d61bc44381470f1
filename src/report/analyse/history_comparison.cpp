// A card's test against its previous one. Two figures differ when they are further apart than z
// combined standard uncertainties, z shared out of the report's false-fault rate among all the
// figures compared, so that two tests of an unchanged card show a change about once in a thousand
// comparisons of whole tests. A figure the limits exempt is left out. Noise, DNL and INL count only when grown (a card that got quieter
// is no finding); levels and drifts either way; a missing code when it is newly missing on a
// channel and range that the earlier test also covered.
#include "analyse/history_comparison.hpp"

#include <algorithm>
#include <cmath>

#include "analyse/decision.hpp"
#include "analyse/judging.hpp"
#include "model/text.hpp"

namespace report {
namespace {

std::string figureName(const Figure& figure) {
    std::string name = figure.name == FigureName::scanNoise   ? "scan noise"
                       : figure.name == FigureName::scanLevel ? "scan level"
                       : figure.name == FigureName::dnl       ? "worst |DNL|"
                       : figure.name == FigureName::inl       ? "worst |INL|"
                                                              : std::string(figureNameText(figure.name));
    if (figure.channel >= 0) name += format(" of CH%02d", figure.channel);
    if (!figure.range.empty()) name += " " + figure.range;
    return name;
}

bool growsOnly(FigureName name) {
    return name == FigureName::noise || name == FigureName::scanNoise || name == FigureName::dnl ||
           name == FigureName::inl;
}

bool coversChannelAndRange(const std::vector<Figure>& figures, const Figure& figure) {
    return std::any_of(figures.begin(), figures.end(), [&](const Figure& each) {
        return each.name != FigureName::missingCode && each.channel == figure.channel && each.range == figure.range;
    });
}

bool hasCode(const std::vector<Figure>& figures, const Figure& figure) {
    return std::any_of(figures.begin(), figures.end(),
                       [&](const Figure& each) { return sameFigure(each, figure) && each.value == figure.value; });
}

}  // namespace

HistoryComparison compareTests(const std::vector<Figure>& before, const std::vector<Figure>& now,
                               const std::string& beforeName, const Limits& limits, double falseFaultRate) {
    HistoryComparison comparison;
    for (const Figure& figure : now) {
        if (figure.name == FigureName::missingCode) {
            if (coversChannelAndRange(before, figure) && !hasCode(before, figure))
                comparison.figures.push_back(
                    {Figure{}, figure, true,
                     format("code %.0f newly missing since %s", figure.value, beforeName.c_str())});
            continue;
        }
        // A figure that the limits of either test exempt is none of the card's: no change of it is told.
        if (figure.exempt || exemptByLimits(figure, limits)) continue;
        const auto earlier =
            std::find_if(before.begin(), before.end(), [&](const Figure& each) { return sameFigure(each, figure); });
        if (earlier != before.end() && !earlier->exempt) comparison.figures.push_back({*earlier, figure, false, ""});
    }
    const auto compared = static_cast<std::size_t>(std::count_if(
        comparison.figures.begin(), comparison.figures.end(), [](const FigureChange& each) { return !each.beyond; }));
    const double z = twoSidedZ(rateOfEach(falseFaultRate, compared));
    for (FigureChange& change : comparison.figures) {
        const Figure& was = change.before;
        const Figure& is = change.now;
        if (!change.beyond) {
            const double difference = is.value - was.value;
            const double uncertainty = std::hypot(was.uncertainty, is.uncertainty);
            const bool beyond =
                growsOnly(is.name) ? difference > z * uncertainty : std::fabs(difference) > z * uncertainty;
            if (!beyond) continue;
            change.beyond = true;
            const char* how = growsOnly(is.name) ? "grown" : difference > 0 ? "risen" : "fallen";
            change.text = format("%s from %.2f to %.2f %s since %s", how, was.value, is.value, is.unit.c_str(),
                                 beforeName.c_str());
            if (growsOnly(is.name) && was.value > 0) change.text += format(" (x%.2f)", is.value / was.value);
            change.text += format(", beyond both figures' uncertainty (%.2f %s each at %.1f standard uncertainties)",
                                  z * uncertainty, is.unit.c_str(), z);
        }
        const std::string where =
            is.name == FigureName::missingCode ? format("CH%02d %s", is.channel, is.range.c_str()) : figureName(is);
        comparison.changes.push_back({CheckKind::changeSinceLastTest, noLog, where, change.text,
                                      Place{Place::Kind::limits}, is.value, was.value, is.unit});
    }
    // The jig's limit on noise growth: the ratio of the two noises against the factor, with the
    // ratio's own uncertainty as the guard band.
    if (limits.historyMaxNoiseGrowth) {
        const double factor = *limits.historyMaxNoiseGrowth;
        for (const FigureChange& change : comparison.figures) {
            const Figure& was = change.before;
            const Figure& is = change.now;
            if ((is.name != FigureName::noise && is.name != FigureName::scanNoise) || was.value <= 0) continue;
            const double ratio = is.value / was.value;
            const double uncertainty =
                ratio * std::hypot(was.uncertainty / was.value, is.value > 0 ? is.uncertainty / is.value : 0);
            const Conformity conformity = judgeUpperLimit(ratio, z * uncertainty, factor);
            const char* against = conformity == Conformity::beyond   ? "above the limit"
                                  : conformity == Conformity::within ? "within the limit"
                                                                     : "too close to tell from the limit";
            Check check{CheckKind::noiseGrowthLimit,
                        noLog,
                        figureName(is),
                        format("RMS noise grown x%.2f since %s (%.2f to %.2f codes), %s x%.2f (limit "
                               "history.max_noise_growth)",
                               ratio, beforeName.c_str(), was.value, is.value, against, factor),
                        Place{Place::Kind::history},
                        ratio,
                        factor,
                        "ratio"};
            check.outcome = conformity == Conformity::beyond   ? CheckResult::fault
                            : conformity == Conformity::within ? CheckResult::within
                                                               : CheckResult::notJudged;
            if (conformity == Conformity::undecided)
                check.what += format(": the ratio's uncertainty is \xC2\xB1%.2f (longer runs of the card would tell)",
                                     z * uncertainty);
            comparison.checks.push_back(std::move(check));
        }
    }
    return comparison;
}

void judgeHistory(Judging& j) {
    if (!j.in.history) return;
    for (const Check& check : j.in.history->checks) {
        if (check.outcome == CheckResult::notJudged)
            j.notJudged(check, Need::withoutPlan);
        else
            j.add(check, check.outcome);
    }
}

}  // namespace report
