// The code page 437 table of the console: each byte's glyph as the PC draws it, the byte a typed
// character stands for, and the ASCII stand-in shown where the terminal cannot draw the glyph.
#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <set>
#include <vector>

#include "console/cp437.hpp"
#include "support/cp437_reference.hpp"
#include "support/test_support.hpp"

namespace {

using console::cp437::asciiStandIn;
using console::cp437::fromUnicode;
using console::cp437::toUnicode;
using testing_support::hex;
using testing_support::referenceHighGlyphs;

// Each row sits at an edge of a block of the table, where an entry too many or too few shows first.
struct GlyphRow {
    std::uint8_t byte;
    char32_t glyph;
};

void PrintTo(const GlyphRow& c, std::ostream* out) { *out << hex(c.byte); }

std::vector<GlyphRow> glyphRows() {
    return {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x1F, U'\u25BC'},
        {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0x8F, U'\u00C5'}, {0x9F, U'\u0192'}, {0xA0, U'\u00E1'}, {0xAF, U'\u00BB'}, {0xB0, U'\u2591'},
        {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBF, U'\u2510'}, {0xC4, U'\u2500'}, {0xCD, U'\u2550'},
        {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE0, U'\u03B1'}, {0xE6, U'\u00B5'},
        {0xF1, U'\u00B1'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
}

class CodePage437Glyphs : public testing::TestWithParam<GlyphRow> {};

TEST_P(CodePage437Glyphs, AtTheEdgesOfEachBlock) {
    const GlyphRow& row = GetParam();
    EXPECT_EQ(static_cast<std::uint32_t>(toUnicode(row.byte)), static_cast<std::uint32_t>(row.glyph));
}

INSTANTIATE_TEST_SUITE_P(Cases, CodePage437Glyphs, testing::ValuesIn(glyphRows()),
                         [](const testing::TestParamInfo<GlyphRow>& each) {
                             return testing_support::caseName("byte " + hex(each.param.byte));
                         });

// Every byte of the table: the control codes' symbols as the PC draws them (written out here), ASCII
// as itself, the house, and the upper half as the C library's converter has it.
TEST(CodePage437, EveryByteShowsThePcsGlyph) {
    const char32_t controlSymbols[] =
        U" \u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
        U"\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC";
    static_assert(sizeof controlSymbols / sizeof controlSymbols[0] == 32 + 1, "one symbol per control code");
    const std::array<char32_t, 128> high = referenceHighGlyphs();
    ASSERT_NE(high[0], 0u) << "the C library's IBM437 converter (gconv) is missing";
    for (int byte = 0x00; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(static_cast<unsigned>(byte)));
        char32_t expected = static_cast<char32_t>(byte);
        if (byte < 0x20) expected = controlSymbols[byte];
        if (byte == 0x7F) expected = U'\u2302';
        if (byte >= 0x80) expected = high[static_cast<std::size_t>(byte - 0x80)];
        EXPECT_EQ(static_cast<std::uint32_t>(toUnicode(static_cast<std::uint8_t>(byte))),
                  static_cast<std::uint32_t>(expected));
    }
}

TEST(CodePage437, EveryByteButTheBlanksHasAGlyphOfItsOwnAndTypedCharactersFindTheirByte) {
    std::set<char32_t> seen;
    for (unsigned byte = 0x01; byte <= 0xFF; ++byte) {
        if (byte == 0x20) continue;  // the blank, as 0x00 is
        EXPECT_TRUE(seen.insert(toUnicode(static_cast<std::uint8_t>(byte))).second) << hex(byte);
    }

    for (unsigned byte = 0x00; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(byte));
        const auto typed = fromUnicode(toUnicode(static_cast<std::uint8_t>(byte)));
        const bool character = (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80;
        if (character) {
            ASSERT_TRUE(typed);
            EXPECT_EQ(*typed, byte);
        } else if (byte != 0x00) {  // 0x00 shows as a blank, which is typed as 0x20
            EXPECT_FALSE(typed) << "the PC's symbols for control codes are not typed characters";
        }
    }
    for (const char32_t missing : {U'\u20AC', U'\u00C0', U'\u0085', U'\u263A'}) EXPECT_FALSE(fromUnicode(missing));
}

TEST(CodePage437, AsciiStandInsArePrintableAndBlankOnlyForBlanks) {
    for (unsigned byte = 0x00; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(byte));
        const char standIn = asciiStandIn(static_cast<std::uint8_t>(byte));
        EXPECT_GE(standIn, 0x20);
        EXPECT_LE(standIn, 0x7E);
        const bool blank = byte == 0x00 || byte == 0x20 || byte == 0xFF;
        EXPECT_EQ(standIn == ' ', blank);
    }
}

struct StandInRow {
    std::uint8_t byte;
    char standIn;
};

void PrintTo(const StandInRow& row, std::ostream* out) { *out << hex(row.byte) << " as '" << row.standIn << "'"; }

std::vector<StandInRow> standInRows() {
    return {{0xF1, '+'}, {0xB3, '|'}, {0xC4, '-'}, {0xCD, '='}, {0xDA, '+'}, {0xDB, '#'},
            {0x82, 'e'}, {0x9A, 'U'}, {0xE1, 'B'}, {0x41, 'A'}, {0x7F, '^'}};
}

class CodePage437StandIns : public testing::TestWithParam<StandInRow> {};

TEST_P(CodePage437StandIns, OfChosenBytes) {
    const StandInRow& row = GetParam();
    EXPECT_EQ(asciiStandIn(row.byte), row.standIn);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodePage437StandIns, testing::ValuesIn(standInRows()),
                         [](const testing::TestParamInfo<StandInRow>& each) {
                             return testing_support::caseName("byte " + hex(each.param.byte));
                         });

// The stand-in of each letter of the upper half is its letter without the accent, as the C library's
// transliteration gives it (the first letter where that gives two, as for the ligatures); each box
// piece is a line where it is one straight line and a corner or crossing '+' otherwise; each whole
// or half block is '#'. The rows above name the rest.
TEST(CodePage437, AsciiStandInsOfLettersBoxPiecesAndBlocksFollowTheirGlyphs) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr) << "no C.UTF-8 locale";
    const locale_t previous = uselocale(utf8);
    const iconv_t transliterate = iconv_open("ASCII//TRANSLIT", "UTF-32LE");
    ASSERT_NE(transliterate, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(hex(static_cast<unsigned>(byte)));
        const char32_t glyph = toUnicode(static_cast<std::uint8_t>(byte));
        const char standIn = asciiStandIn(static_cast<std::uint8_t>(byte));
        if (glyph >= 0x2500 && glyph <= 0x257F) {
            const char line = glyph == U'\u2500'                         ? '-'
                              : glyph == U'\u2550'                       ? '='
                              : glyph == U'\u2502' || glyph == U'\u2551' ? '|'
                                                                         : '+';
            EXPECT_EQ(standIn, line);
        } else if (glyph >= 0x2580 && glyph <= 0x2590) {
            EXPECT_EQ(standIn, '#');
        } else if ((glyph >= 0xC0 && glyph <= 0xFF && glyph != U'\u00D7' && glyph != U'\u00F7') || glyph == U'\u0192') {
            unsigned char in[4] = {static_cast<unsigned char>(glyph), static_cast<unsigned char>(glyph >> 8), 0, 0};
            char out[8] = {};
            char* inPointer = reinterpret_cast<char*>(in);
            char* outPointer = out;
            std::size_t inLeft = sizeof in, outLeft = sizeof out - 1;
            ASSERT_NE(iconv(transliterate, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<std::size_t>(-1));
            EXPECT_EQ(standIn, glyph == U'\u00DF' ? 'B' : out[0])
                << "the transliteration is " << out;  // sharp s looks like a B
        }
    }
    iconv_close(transliterate);
    uselocale(previous);
    freelocale(utf8);
}

}  // namespace
