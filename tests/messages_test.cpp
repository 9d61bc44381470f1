// The messages layer: printf-style text into a string of exactly its length, and the program's
// name, which no message may go without.
#include <gtest/gtest.h>

#include <cstdarg>
#include <stdexcept>
#include <string>

#include "messages/format.hpp"
#include "messages/program_name.hpp"

namespace {

[[gnu::format(printf, 1, 2)]] std::string formattedOf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = messages::formatted(format, arguments);
    va_end(arguments);
    return text;
}

TEST(Messages, FormattedHoldsTheWholeTextAndNothingMore) {
    // Compared as strings, so that a byte too many (the terminating NUL) or too few fails, which
    // a caller passing c_str() on would never show.
    EXPECT_EQ(formattedOf("%s", ""), std::string());
    EXPECT_EQ(formattedOf("port 0x%03X: %s", 0x100, "busy"), std::string("port 0x100: busy"));
    const std::string wide(10000, 'w');  // far past any buffer on the stack
    EXPECT_EQ(formattedOf("%s.", wide.c_str()), wide + ".");
}

TEST(Messages, AProgramThatSetNoNameIsAFaultNotAnotherProgramsName) {
    // gtest_discover_tests runs each test in a process of its own: no name is set yet.
    EXPECT_THROW(messages::programName(), std::logic_error);
    messages::setProgramName("quelnix-sim");
    EXPECT_STREQ(messages::programName(), "quelnix-sim");
}

}  // namespace
