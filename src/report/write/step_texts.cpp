// The texts of a plan's step that the text report and the page both show.
#include "write/step_texts.hpp"

#include "model/number_text.hpp"
#include "model/text.hpp"

namespace report {

std::string stepScope(const StepResult& step) {
    const std::string range = displayName(step.range);
    // The channel is padded to two digits, so 2 gives CH02; a scan names only its range.
    const std::string what = step.scan ? "scan at " + range : format("monitor CH%02d %s", step.channel, range.c_str());
    const char* unit = step.scan ? "scans" : "passes";
    // Any difference between done and planned gives the longer form, not only a shortfall: 6 done
    // with 5 planned reads "6 of 5". The casts match %llu.
    const std::string count = step.done == step.planned
                                  ? format("%llu %s", static_cast<unsigned long long>(step.planned), unit)
                                  : format("%llu of %llu %s", static_cast<unsigned long long>(step.done),
                                           static_cast<unsigned long long>(step.planned), unit);
    return what + ", " + count;
}

std::string limitCellText(const std::optional<double>& value, const std::string& unit) {
    // An absent value stays blank, so it cannot be taken for a bound of 0.
    return value ? formatLimitFigure(*value, unit) : std::string();
}

}  // namespace report
