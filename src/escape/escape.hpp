// Bytes from outside (file and folder names, a card's name) made safe to show: the one escape of
// the bench and the report, so that a name reads the same in both.
#pragma once

#include <string>
#include <string_view>

namespace escape {

// Bytes as they may be shown: a control byte (C0, DEL, or a C1 control in UTF-8), every byte of a
// format character (Unicode's Cf: the bidirectional controls, zero-width spaces and joiners, the
// soft hyphen, the byte order mark), every byte of a non-character (U+FFFE, U+FFFF and the others,
// which XML does not take) and every byte that is not part of valid UTF-8 become "\\xNN"; with `asciiOnly`, every byte outside printable
// ASCII does, and tab, CR, quote and backslash are escaped with a backslash too.
std::string escapeBytes(std::string_view bytes, bool asciiOnly);

// A name from outside, safe for a terminal and valid UTF-8: it can neither move the cursor nor
// make an XML page or a JSON document ill-formed.
inline std::string displayName(std::string_view name) { return escapeBytes(name, false); }

}  // namespace escape
