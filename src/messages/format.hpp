// printf-style formatting into a std::string, for functions that take a format and "..." themselves.
#pragma once

#include <cstdarg>
#include <string>

namespace messages {

// The whole text, however long; `arguments` is used up, as by vsnprintf.
[[gnu::format(printf, 1, 0)]] std::string formatted(const char* format, std::va_list arguments);
// The same from the arguments themselves.
[[gnu::format(printf, 1, 2)]] std::string format(const char* format, ...);

}  // namespace messages
