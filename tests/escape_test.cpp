// The one escape of names from outside: what may be shown as it is and what becomes \xNN, near the
// edges of every class of code point that must not reach a terminal, a page or a JSON document.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "escape/escape.hpp"

namespace {

struct Shown {
    const char* name;
    std::string bytes;
    std::string shown;
};

void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.name; }

class DisplayName : public testing::TestWithParam<Shown> {};

TEST_P(DisplayName, ShowsEachCodePointAsItIsOrEscapesEachOfItsBytes) {
    EXPECT_EQ(escape::displayName(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Each, DisplayName,
    testing::Values(
        // A card's name that would read "SN-0042" right to left.
        Shown{"RightToLeftOverride",
              "SN-\xE2\x80\xAE"
              "2400",
              "SN-\\xE2\\x80\\xAE"
              "2400"},
        Shown{"LeftToRightEmbedding", "\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
        Shown{"RightToLeftEmbedding", "\xE2\x80\xAB", "\\xE2\\x80\\xAB"},
        Shown{"PopDirectionalFormatting", "\xE2\x80\xAC", "\\xE2\\x80\\xAC"},
        Shown{"LeftToRightOverride", "\xE2\x80\xAD", "\\xE2\\x80\\xAD"},
        Shown{"LeftToRightIsolate", "\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
        Shown{"RightToLeftIsolate", "\xE2\x81\xA7", "\\xE2\\x81\\xA7"},
        Shown{"FirstStrongIsolate", "\xE2\x81\xA8", "\\xE2\\x81\\xA8"},
        Shown{"PopDirectionalIsolate", "\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
        Shown{"LeftToRightMark", "\xE2\x80\x8E", "\\xE2\\x80\\x8E"},
        Shown{"RightToLeftMark", "\xE2\x80\x8F", "\\xE2\\x80\\x8F"},
        Shown{"ArabicLetterMark", "\xD8\x9C", "\\xD8\\x9C"},
        Shown{"ZeroWidthSpace",
              "SN\xE2\x80\x8B"
              "1",
              "SN\\xE2\\x80\\x8B"
              "1"},
        Shown{"ZeroWidthNonJoiner", "\xE2\x80\x8C", "\\xE2\\x80\\x8C"},
        Shown{"ZeroWidthJoiner", "\xE2\x80\x8D", "\\xE2\\x80\\x8D"},
        Shown{"WordJoiner", "\xE2\x81\xA0", "\\xE2\\x81\\xA0"},
        Shown{"InvisiblePlus", "\xE2\x81\xA4", "\\xE2\\x81\\xA4"},
        Shown{"ByteOrderMark", "\xEF\xBB\xBF", "\\xEF\\xBB\\xBF"}, Shown{"SoftHyphen", "\xC2\xAD", "\\xC2\\xAD"},
        Shown{"TagSpace", "\xF3\xA0\x80\xA0", "\\xF3\\xA0\\x80\\xA0"},
        Shown{"LastEgyptianFormatControl", "\xF0\x93\x90\xBF", "\\xF0\\x93\\x90\\xBF"},
        Shown{"C1Control", "\xC2\x9B", "\\xC2\\x9B"}, Shown{"Escape", "\x1B[2J", "\\x1B[2J"},
        Shown{"NonCharacter", "\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"}, Shown{"NoUtf8", "\xFF", "\\xFF"},
        // Their neighbours are letters and signs, shown as they are.
        Shown{"LetterWithAccent", "\xC3\xA9", "\xC3\xA9"},
        Shown{"PlusMinusBesideTheSoftHyphen", "\xC2\xB1\xC2\xAC\xC2\xAE", "\xC2\xB1\xC2\xAC\xC2\xAE"},
        Shown{"HairSpaceAndHyphenBesideTheZeroWidthOnes", "\xE2\x80\x8A\xE2\x80\x90", "\xE2\x80\x8A\xE2\x80\x90"},
        Shown{"SuperscriptZeroAfterTheLastFormatControl", "\xE2\x81\xB0", "\xE2\x81\xB0"},
        Shown{"ArabicLetterBesideTheByteOrderMark", "\xEF\xBB\xBC", "\xEF\xBB\xBC"}),
    [](const testing::TestParamInfo<Shown>& each) { return std::string(each.param.name); });

}  // namespace
