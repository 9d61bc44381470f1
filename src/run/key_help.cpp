// The range key lines of both phases.
#include "run/key_help.hpp"

namespace run {

// Prompt texts indexed by range code, key a at 0; literals break after \xF1 because a hex escape
// takes every hex digit that follows, so "\xF15V." would read as \xF15.
const char* const rangeKeyLines[9] = {
    "Press 'a' to set range to \xF1"
    "5V.",
    "Press 'b' to set range to 0-10V.",
    "Press 'c' to set range to \xF1"
    "2.5V.",
    "Press 'd' to set range to 0-5V",
    "Press 'e' to set range to \xF1"
    "1.25V.",
    "Press 'f' to set range to 0-2.5V.",
    "Press 'g' to set range to \xF1"
    "0.625V.",
    "Press 'h' to set range to 0-1.25V.\n\n",
    "Press 'i' to set range to \xF1"
    "10V.",
};

}  // namespace run
