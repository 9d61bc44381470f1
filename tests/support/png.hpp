// Reads the PNG screenshots that Chromium writes, for the tests that look at a rendered page.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace testing_support {

// A PNG of 8-bit RGB or RGBA pixels, non-interlaced, as Chromium writes its screenshots.
struct Image {
    unsigned width = 0, height = 0;
    std::vector<std::array<unsigned char, 3>> pixels;  // row by row
};

// False, with the reason in `why`, for anything but 8-bit RGB or RGBA, non-interlaced.
bool decodePng(const std::string& png, Image& image, std::string& why);

}  // namespace testing_support
