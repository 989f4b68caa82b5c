// The generated input: the regions its description promises, checked at the pixels that define them.
#include <gtest/gtest.h>

#include "render/test_pattern.h"

namespace {

struct Rgba {
    uint16_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

Rgba At(const render_cli::PngImage& image, int x, int y) {
    return {image.Sample(x, y, 0), image.Sample(x, y, 1), image.Sample(x, y, 2), image.Sample(x, y, 3)};
}

TEST(TestPattern, HasTheDescribedRegions) {
    const render_cli::PngImage image = render_cli::MakeTestPattern();
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 360);
    EXPECT_EQ(image.bitDepth, 8);
    EXPECT_EQ(image.channels, 4);

    // Top band (rows 0..44): white, alpha from 0 at the left edge to 255 at the right edge.
    EXPECT_TRUE((At(image, 0, 0) == Rgba{255, 255, 255, 0}));
    EXPECT_TRUE((At(image, 639, 44) == Rgba{255, 255, 255, 255}));
    EXPECT_EQ(At(image, 320, 10).a, 128); // round(320 x 255 / 639) = round(127.7)
    // Bars (rows 300..359), 80 pixels each: red, green, blue, cyan, magenta, yellow, white, black.
    const Rgba bars[] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},     {0, 255, 255, 255},
                         {255, 0, 255, 255}, {255, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}};
    for (int bar = 0; bar < 8; ++bar) {
        EXPECT_TRUE(At(image, bar * 80, 300) == bars[bar]) << "bar " << bar;
        EXPECT_TRUE(At(image, bar * 80 + 79, 359) == bars[bar]) << "bar " << bar;
    }
    // Centre (320, 180): white disc of radius 108, black ring from 54 to 72, checkerboard outside.
    EXPECT_TRUE((At(image, 320, 180) == Rgba{255, 255, 255, 255}));
    EXPECT_TRUE((At(image, 320 + 60, 180) == Rgba{0, 0, 0, 255}));
    EXPECT_TRUE((At(image, 320 + 100, 180) == Rgba{255, 255, 255, 255}));
    EXPECT_TRUE((At(image, 10, 50) == Rgba{96, 96, 96, 255}));  // square (0, 1)
    EXPECT_TRUE((At(image, 50, 50) == Rgba{64, 64, 64, 255}));  // square (1, 1)
    EXPECT_TRUE((At(image, 50, 299) == Rgba{64, 64, 64, 255})); // square (1, 7), just above the bars
}

TEST(TestPattern, IsSymmetricAboutTheCentreInTheDisc) {
    const render_cli::PngImage image = render_cli::MakeTestPattern();
    for (int dy = -110; dy < 110; dy += 3) {
        for (int dx = -110; dx < 110; dx += 3) {
            const int x = 320 + dx, y = 180 + dy, mx = 639 - x, my = 359 - y;
            if ((dx * dx + dy * dy) < 100 * 100) {
                ASSERT_TRUE(At(image, x, y) == At(image, mx, my)) << x << "," << y;
            }
        }
    }
}

} // namespace
