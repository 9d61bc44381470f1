// quelnix-report: printf-style texts, and bytes from outside made safe to show; nothing of the report.
#pragma once

#include <string>
#include <string_view>

#include "escape/escape.hpp"

namespace report {

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);

// The project's one escape of names from outside (escape/escape.hpp).
using escape::displayName;
using escape::escapeBytes;

}  // namespace report
