// Code page 437 as the C library's own converter has it, for tests that check the console's table
// against a reference that shares nothing with it.
#pragma once

#include <iconv.h>

#include <array>
#include <cstddef>

namespace testing_support {

// The glyph of every byte 0x80-0xFF as the C library's own code page 437 converter gives it: a
// reference that shares nothing with the program's table. 0 where the converter is missing.
inline std::array<char32_t, 128> referenceHighGlyphs() {
    std::array<char32_t, 128> glyphs{};
    const iconv_t converter = iconv_open("UTF-32LE", "IBM437");
    if (converter == reinterpret_cast<iconv_t>(-1)) return glyphs;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[4] = {};
        char* inPointer = &in;
        char* outPointer = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == 0 && outLeft == 0)
            glyphs[static_cast<std::size_t>(byte - 0x80)] =
                static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
    iconv_close(converter);
    return glyphs;
}

}  // namespace testing_support
