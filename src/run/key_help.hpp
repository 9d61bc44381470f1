// The range key lines, shown by the monitor's key help and by the scan.
#pragma once

namespace run {

// One line per range key a to i, as they stand on the screen (the period after 0-5V is missing,
// and the h line carries two more line ends).
extern const char* const rangeKeyLines[9];

}  // namespace run
