// The card's nine input ranges by range code, the one table of the bench and the report: the text
// the screen and the logs show, and the volts of codes 0 and 4096.
#pragma once

namespace input_ranges {

struct InputRange {
    const char* text;      // as the screen and the logs show it: "\xF1" is the code page 437 plus-minus
    const char* utf8Text;  // the same in UTF-8, as the report shows it
    double lowVolts;       // at code 0
    double highVolts;      // at code 4096, one step past the highest code
};

inline constexpr int rangeCount = 9;

// Even codes below 8 are bipolar, odd ones unipolar, 8 is the widest.
inline constexpr InputRange ranges[rangeCount] = {
    {"\xF1"
     "5V",
     "\xC2\xB1"
     "5V",
     -5, 5},
    {"0-10V", "0-10V", 0, 10},
    {"\xF1"
     "2.5V",
     "\xC2\xB1"
     "2.5V",
     -2.5, 2.5},
    {"0-5V", "0-5V", 0, 5},
    {"\xF1"
     "1.25V",
     "\xC2\xB1"
     "1.25V",
     -1.25, 1.25},
    {"0-2.5V", "0-2.5V", 0, 2.5},
    {"\xF1"
     "0.625V",
     "\xC2\xB1"
     "0.625V",
     -0.625, 0.625},
    {"0-1.25V", "0-1.25V", 0, 1.25},
    {"\xF1"
     "10V",
     "\xC2\xB1"
     "10V",
     -10, 10},
};

}  // namespace input_ranges
