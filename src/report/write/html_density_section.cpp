// quelnix-report: the HTML page's section of the code-density tests: for each channel and range of
// a moving input, its model, its DNL, INL and missing codes, and their plots.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "analyse/analysis_texts.hpp"
#include "model/number_text.hpp"
#include "model/text.hpp"
#include "write/html_sections.hpp"
#include "write/svg_plots.hpp"

namespace report {

namespace {

// The most code-density tests whose DNL and INL plots the page draws, the faulty ones aside: a plot
// holds a bar per code, up to 340 KB for a sine over the whole scale, so that 108 channels and ranges
// of a moving input would otherwise make 14 MB of plots.
constexpr std::size_t densityPlotsOnPage = 6;

// The class of a finding's label: the outcome of the verdict's check of that kind on this code
// density, so that the page colours what the verdict decided and nothing else.
const char* labelClass(const Verdict& verdict, std::size_t d, std::initializer_list<CheckKind> kinds) {
    for (const Check& check : verdict.checks) {
        if (check.place.kind != Place::Kind::density || check.place.index != d) continue;
        for (const CheckKind kind : kinds)
            if (check.kind == kind)
                return check.outcome == CheckResult::fault    ? "fault"
                       : check.outcome == CheckResult::within ? "ok"
                                                              : "unjudged";
    }
    return "info";
}

// The model's fit, the DNL, the INL, what was left out and the missing codes, as labels.
void densityFindings(Page& out, const CodeDensity& density, const Verdict& verdict, std::size_t d) {
    const auto [lowest, highest] = std::minmax_element(density.dnl.begin(), density.dnl.end());
    double worstInl = 0;
    for (double value : density.inl) worstInl = std::max(worstInl, std::fabs(value));
    out += "<ul class=\"findings\">";
    out += density.model == CodeDensity::Model::sine
               ? format(
                     "<li class=\"info\">sine model, amplitude %.2f &#177; %.2f codes about code %.2f &#177; "
                     "%.2f, fit %.2f (ramp %.2f)</li>",
                     density.sineAmplitude, density.sineAmplitudeError, density.sineOffset, density.sineOffsetError,
                     density.sineFit, density.rampFit)
               : format("<li class=\"info\">ramp model, fit %.2f (sine %.2f)</li>", density.rampFit, density.sineFit);
    out += format(
        "<li class=\"%s\">DNL %+.2f to %+.2f LSB (bound &#177;%.2f, counts spreading %.2f times "
        "as much as independent samples')</li>",
        labelClass(verdict, d, {CheckKind::dnl, CheckKind::dnlLimit}), *lowest, *highest, density.dnlBound,
        density.dispersion);
    out += format("<li class=\"%s\">max |INL| after a best straight line %.2f LSB (bound &#177;%.2f)",
                  labelClass(verdict, d, {CheckKind::inl, CheckKind::inlLimit}), worstInl, density.inlBound);
    if (!density.inlJudged) out += ": not judged, " + escape(density.inlNotJudged);
    out += "</li><li class=\"note\">" + escape(leftOutText(density)) + "</li>";
    const char* missingClass = labelClass(verdict, d, {CheckKind::missingCodes});
    out += density.missing.empty() ? format("<li class=\"%s\">no missing code</li>", missingClass)
                                   : format("<li class=\"%s\">missing: ", missingClass) +
                                         escape(formatCodes(density.missing, 12)) + "</li>";
}

}  // namespace

void densitySection(Page& out, const std::vector<CodeDensity>& densities, const Verdict& verdict) {
    std::vector<bool> atFault(densities.size(), false);
    for (const Check& check : verdict.checks)
        if (check.place.kind == Place::Kind::density && check.outcome == CheckResult::fault)
            atFault[check.place.index] = true;
    const auto drawn = [&](std::size_t density) { return density < densityPlotsOnPage || atFault[density]; };
    std::size_t index = 0;
    out +=
        "<section class=\"log\" id=\"density\">\n<h2>Code density<span class=\"kind\">passes of a moving "
        "input, added up per channel and range</span></h2>\n"
        "<p class=\"note\">Only the codes the input covers whole are tested: a clipped end code is left "
        "out, and where a sine turns or a ramp ends inside the scale, the code it ends in, the noise's tail "
        "beyond it and as many codes inside. The transition levels come from the cumulative counts "
        "through the model (a sine's through its arcsine distribution), less a best straight line: its slope is the LSB. "
        "DNL: each code's width, minus 1, in LSB; INL after a best straight line: each code's upper "
        "transition off that line, in LSB. The DNL bound allows for samples that hang together (the "
        "counts' spread over the passes). Missing codes: count 0 where the model expects so many that an empty "
        "code by chance stays within the report's false-fault rate. The dashed lines are the bound: how far "
        "a code's DNL can lie off its true value; the DNL and INL are judged against their tolerances with "
        "it as the guard band.</p>\n";
    if (densities.size() > densityPlotsOnPage)
        out += format(
            "<p class=\"note\">The DNL and INL plots are drawn for the first %zu tests and for each one at "
            "fault; the figures are given for every test.</p>\n",
            densityPlotsOnPage);
    for (const CodeDensity& density : densities) {
        out += "<h3 id=\"" + densityAnchor(index++) + "\">" + escape(densityName(density)) + "</h3>\n";
        out += format("<p class=\"meta\">%u pass%s, %llu samples, codes %u to %u</p>\n", density.passes,
                      density.passes == 1 ? "" : "es", static_cast<unsigned long long>(density.samples),
                      density.minCode, density.maxCode);
        if (!density.tested) {
            out += "<ul class=\"findings\"><li class=\"unjudged\">not judged: ";
            out += escape(densityNotTestedText(density));
            out += "</li></ul>\n";
            continue;
        }
        densityFindings(out, density, verdict, index - 1);
        out += "</ul>\n";
        if (!drawn(index - 1)) continue;
        out += "<div class=\"pair\"><div><h3>DNL per code, LSB</h3>\n";
        densityPlot(out, density, false);
        out += "</div><div><h3>INL per code, LSB</h3>\n";
        densityPlot(out, density, true);
        out += "</div></div>\n";
    }
    out += "</section>\n";
}

}  // namespace report
