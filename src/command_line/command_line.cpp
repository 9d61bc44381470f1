// The standard arguments of every program, read first thing in each main().
#include "command_line/command_line.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "messages/format.hpp"

#ifndef QUELNIX_VERSION
#error "QUELNIX_VERSION must come from the project version in CMakeLists.txt"
#endif

namespace command_line {

namespace {

// Whatever a pipe or a full disk did to the text, the status says so.
int finishStandardOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

}  // namespace

// The message is formatted once here and then handed on through "%s", so a percent sign that an
// argument brought into it is printed as it stands and not read as a conversion.
int refuseUsage(const Program& program, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string what = messages::formatted(format, arguments);
    va_end(arguments);
    return refuseUsageOn(stderr, program.name, "%s", what.c_str());
}

int refuseUsageOn(std::FILE* err, const char* programName, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string what = messages::formatted(format, arguments);
    va_end(arguments);
    std::fprintf(err, "%s: %s (see %s --help)\n", programName, what.c_str(), programName);
    return exitBadUsage;
}

// Arguments are read left to right and the first that settles the matter decides: where none are
// taken, "x --help" is refused for x, while "--help x" prints the usage.
int answerStandardArguments(int argc, char** argv, const Program& program) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(program.usage, stdout);
            return finishStandardOutput();
        }
        if (argument == "--version") {
            std::printf("%s %s\n", program.name, QUELNIX_VERSION);
            return finishStandardOutput();
        }
        if (program.takesArguments) {
            if (argument == "--") break;  // everything after it is an operand
            // Steps over the option's value as well. When the option comes last, i runs past argc
            // and the loop ends, which leaves the absent value to the program's own reading.
            if (std::ranges::find(program.optionsWithValue, argument) != program.optionsWithValue.end()) ++i;
            continue;
        }
        // A lone "-" is too short for this test and is refused below as an unexpected argument, as
        // is an empty one.
        if (argument.size() > 1 && argument[0] == '-')
            return refuseUsage(program, "unknown option %s; it takes only --help and --version", argv[i]);
        return refuseUsage(program, "unexpected argument '%s'; it takes only --help and --version", argv[i]);
    }
    return goOn;
}

}  // namespace command_line
