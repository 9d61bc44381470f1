// quelnix-report: the names of a test's main figures (stored_test's Figure), as the rooms compare
// them, and their one text, which the JSON records and the databases keep.
#pragma once

#include <optional>
#include <string_view>

namespace report {

// In the order of their texts, so that figures ordered by name keep the order that the records'
// texts gave them.
enum class FigureName {
    dnl,          // the worst |DNL| of a code density (LSB)
    drift,        // the drift of the channel of scan_noise (codes)
    inl,          // the worst |INL| of a code density (LSB)
    level,        // the mean of the steady histogram passes of noise (codes)
    missingCode,  // one missing code of a steady pass or a code density: its value is the code
    noise,        // steady histogram passes of one channel and range, added up (codes)
    scanLevel,    // the mean of the channel of scan_noise (codes)
    scanNoise,    // one channel of the 48-channel log with the most scans (codes)
};

// "noise", "scan_noise", "missing_code", ...: byte for byte as the records keep it.
const char* figureNameText(FigureName name);
// The name of a text that figureNameText gives; nothing for any other text.
std::optional<FigureName> figureNamed(std::string_view text);

}  // namespace report
