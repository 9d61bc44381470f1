// The command line every program answers the same way: --help and --version, and a one-line
// refusal of anything it does not take, all before the terminal or the ports are touched.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace command_line {

struct Program {
    const char* name;   // as it is installed, the start of every line it writes about its arguments
    const char* usage;  // the whole --help text
    // Its own options that take the next argument as their value, so that a value spelt like
    // "--help" is not taken for the option. Empty for a program that takes no arguments.
    std::span<const std::string_view> optionsWithValue;
    // Whether arguments other than --help and --version are the program's own to read; if not,
    // each one is refused.
    bool takesArguments;
};

// Returned by answerStandardArguments when the program goes on with its work.
inline constexpr int goOn = -1;
inline constexpr int exitBadUsage = 2;

// Answers -h/--help (the usage on standard output) and --version (name and version), exit status
// 0, or 1 if standard output could not take them. For a program that takes no arguments, any other
// argument gets one line on standard error and exitBadUsage. Otherwise goOn.
int answerStandardArguments(int argc, char** argv, const Program& program);

// Writes "NAME: WHAT (see NAME --help)" on standard error and returns exitBadUsage.
[[gnu::format(printf, 2, 3)]] int refuseUsage(const Program& program, const char* format, ...);
// The same line on `err`, for a program's work that writes to the streams it is given.
[[gnu::format(printf, 3, 4)]] int refuseUsageOn(std::FILE* err, const char* programName, const char* format, ...);

}  // namespace command_line
