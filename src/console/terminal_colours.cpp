// The terminal front-end's colours: how each PC attribute is drawn on what the terminal can show.
#include <curses.h>

#include <cstdint>

#include "console/screen.hpp"
#include "console/terminal.hpp"

namespace console {

namespace terminal_colours {

Depth depthFor(bool hasColours, int colours, int colourPairs) {
    if (!hasColours) return Depth::Monochrome;
    if (colours >= 16 && colourPairs >= 128) return Depth::Sixteen;
    if (colours >= 8 && colourPairs >= 64) return Depth::Eight;
    return Depth::Monochrome;
}

Look lookOf(std::uint8_t attribute, Depth depth) {
    // PC colour 0-7 -> curses colour: black, blue, green, cyan, red, magenta, brown (yellow), grey.
    static constexpr short cursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    const int foreground = foregroundOf(attribute);
    const int background = backgroundOf(attribute);
    const bool bright = foreground >= 8;

    Look look{cursesColour[foreground & 7], cursesColour[background], 0, false, false};
    switch (depth) {
        case Depth::Sixteen:
            if (bright) look.foreground = static_cast<short>(look.foreground + 8);
            look.pair = static_cast<short>(background * 16 + foreground);
            break;
        case Depth::Eight:
            look.bold = bright;
            look.pair = static_cast<short>(background * 8 + (foreground & 7));
            break;
        case Depth::Monochrome:
            look.bold = bright;
            look.reverse = background != 0;
            break;
    }
    return look;
}

}  // namespace terminal_colours

void TerminalFrontend::setUpColours() {
    if (has_colors()) {
        start_color();
        // Pair 0 cannot be defined: it is black on black, which the program never draws with, so
        // every cell it does draw carries its colours, whatever the terminal's own colours are.
        assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    }
    const auto depth = terminal_colours::depthFor(has_colors(), COLORS, COLOR_PAIRS);
    for (int attribute = 0; attribute < 128; ++attribute) {
        looks[attribute] = terminal_colours::lookOf(static_cast<std::uint8_t>(attribute), depth);
        const terminal_colours::Look& look = looks[attribute];
        if (depth != terminal_colours::Depth::Monochrome && look.pair != 0)
            init_pair(look.pair, look.foreground, look.background);
    }
}

}  // namespace console
