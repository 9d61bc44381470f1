// quelnix-report: printf-style texts, and bytes from outside made safe to show; nothing of the report.
#pragma once

#include <string>
#include <string_view>

namespace report {

[[gnu::format(printf, 1, 2)]] std::string format(const char* fmt, ...);

// Bytes as they may be shown: a control byte (C0, DEL, or a C1 control in UTF-8) and every byte
// that is not part of valid UTF-8 become "\\xNN"; with `asciiOnly`, every byte outside printable
// ASCII does, and tab, CR, quote and backslash are escaped with a backslash too.
std::string escapeBytes(std::string_view bytes, bool asciiOnly);
// A file name, card name or other text from outside, safe for a terminal and valid UTF-8: it can
// neither move the cursor nor make an XML page or a JSON document ill-formed.
inline std::string displayName(std::string_view name) { return escapeBytes(name, false); }

}  // namespace report
