// Reads the PNG screenshots that Chromium writes: 8-bit RGB or RGBA, non-interlaced, through zlib.
#include "support/png.hpp"

#include <zlib.h>

#include <cstdlib>

namespace testing_support {

bool decodePng(const std::string& png, Image& image, std::string& why) {
    const auto bigEndian = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
               (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return why = "no PNG signature", false;
    image.width = bigEndian(16);
    image.height = bigEndian(20);
    const int depth = png[24], colour = png[25], interlace = png[28];
    if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
        return why = "PNG of depth " + std::to_string(depth) + ", colour type " + std::to_string(colour) +
                     ", interlace " + std::to_string(interlace),
               false;
    const std::size_t channels = colour == 6 ? 4 : 3;
    std::string compressed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = bigEndian(at);
        if (png.compare(at + 4, 4, "IDAT") == 0) compressed += png.substr(at + 8, length);
        at += length + 12;
    }
    const std::size_t stride = image.width * channels;
    std::vector<unsigned char> raw(image.height * (stride + 1));
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
        size != raw.size())
        return why = "PNG data does not inflate to its size", false;
    std::vector<unsigned char> previous(stride, 0), row(stride);
    for (unsigned y = 0; y < image.height; ++y) {
        const unsigned char filter = raw[y * (stride + 1)];
        const unsigned char* line = &raw[y * (stride + 1) + 1];
        for (std::size_t i = 0; i < stride; ++i) {
            const int left = i >= channels ? row[i - channels] : 0;
            const int up = previous[i];
            const int upLeft = i >= channels ? previous[i - channels] : 0;
            int predictor = 0;
            if (filter == 1) predictor = left;
            if (filter == 2) predictor = up;
            if (filter == 3) predictor = (left + up) / 2;
            if (filter == 4) {
                const int p = left + up - upLeft, pa = std::abs(p - left), pb = std::abs(p - up),
                          pc = std::abs(p - upLeft);
                predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            row[i] = static_cast<unsigned char>(line[i] + predictor);
        }
        for (unsigned x = 0; x < image.width; ++x)
            image.pixels.push_back({row[x * channels], row[x * channels + 1], row[x * channels + 2]});
        previous = row;
    }
    return true;
}

}  // namespace testing_support
