// Text helpers every room of the report uses: printf-style texts.
#include "model/text.hpp"

#include <cstdarg>
#include <cstdio>

namespace report {

// Most texts are a number or a few words: they fit the stack buffer, and one vsnprintf makes them.
// Only a longer one needs the second, into a string of its length.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
        text.assign(buffer, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

}  // namespace report
