/*
 * Fills the pattern pixel by pixel, row by row, choosing each pixel's colour by the horizontal
 * band it falls in, and stores 8-bit values in the image's 16-bit sample array, four per pixel.
 */
#include "render/test_pattern.h"

#include <stdexcept>

namespace render_cli {

PngImage MakeTestPattern(int width, int height) {
    if (width <= 0 || height <= 0) {
        throw std::invalid_argument("a test pattern needs a positive size");
    }
    static const uint8_t kBars[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {0, 255, 255},
                                        {255, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    PngImage image;
    image.width = width;
    image.height = height;
    image.bitDepth = 8;
    image.channels = 4;
    image.samples.resize(static_cast<size_t>(width) * height * 4);

    // Band edges for the default 640x360: the ramp covers rows 0 to 44 and the bars rows 300 to
    // 359.
    const int rampBottom = height / 8;
    const int barsTop = height - height / 6;
    const double centreX = width / 2.0;
    const double centreY = height / 2.0;
    const double discRadius = 0.3 * height;
    const double ringInner = 0.15 * height;
    const double ringOuter = 0.2 * height;

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t rgba[4] = {0, 0, 0, 255};
            if (y < rampBottom) {
                rgba[0] = rgba[1] = rgba[2] = 255;
                // Rounds x*255/(width-1) to nearest: with width 640, x 0 gives 0 and x 639 gives
                // 255; a one-pixel-wide picture gets 255.
                rgba[3] = static_cast<uint8_t>(width > 1 ? (x * 255 + (width - 1) / 2) / (width - 1) : 255);
            } else if (y >= barsTop) {
                // x*8/width picks bars 0 to 7, 80 pixels each at width 640; it is computed in
                // size_t so x*8 cannot overflow int.
                const uint8_t* bar = kBars[static_cast<size_t>(x) * 8 / width];
                rgba[0] = bar[0];
                rgba[1] = bar[1];
                rgba[2] = bar[2];
            } else {
                // Distances from pixel centres, so the disc is symmetric about the picture's centre.
                const double dx = x + 0.5 - centreX;
                const double dy = y + 0.5 - centreY;
                const double distanceSquared = dx * dx + dy * dy;
                // Parity of the square's column plus row: pixel (40, 0) is in square 1 plus 0,
                // odd, so it gets 96.
                uint8_t grey = ((x / 40 + y / 40) % 2) ? 96 : 64;
                if (distanceSquared < discRadius * discRadius) {
                    const bool inRing =
                        distanceSquared >= ringInner * ringInner && distanceSquared < ringOuter * ringOuter;
                    grey = inRing ? 0 : 255;
                }
                rgba[0] = rgba[1] = rgba[2] = grey;
            }
            uint16_t* pixel = image.samples.data() + (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 4; ++c) {
                pixel[c] = rgba[c];
            }
        }
    }
    return image;
}

} // namespace render_cli
