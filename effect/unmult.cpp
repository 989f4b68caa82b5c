#include "effect/unmult.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

using hostapi::HostPixel16;
using hostapi::HostPixel8;
using hostapi::HostPixelFloat;
using hostapi::HostWorld;

// Calls fn on the pixel of `column` in every row. Rows are stepped by the row bytes themselves: a
// stride rounded down to whole pixels would, for row bytes that are not a whole number of pixels,
// walk off the rows into the gaps between them and rewrite bytes that are not pixels.
template <typename Pixel, typename Fn>
void ForEachPixelOfColumn(const HostWorld& world, int32_t column, Fn fn) {
    const std::ptrdiff_t stride = world.rowBytes;
    auto* base =
        static_cast<unsigned char*>(world.pixels) + static_cast<std::ptrdiff_t>(column) * sizeof(Pixel);
    for (int32_t y = 0; y < world.height; ++y) {
        // Copied in and out: row bytes need not keep a pixel aligned to its channel type.
        Pixel pixel;
        std::memcpy(&pixel, base + y * stride, sizeof(Pixel));
        fn(pixel);
        std::memcpy(base + y * stride, &pixel, sizeof(Pixel));
    }
}

// A colour c divided by the largest colour m (both normalised), clamped and back at full scale.
double ScaledChannel(double c, double m, double fullScale) {
    return std::trunc(std::clamp(c / m, 0.0, 1.0) * fullScale);
}

// The 8- and 16-bit rule, in double precision. fullScale is the channel's full scale (255 or 32768).
template <typename Pixel> void UnmultIntegerPixel(Pixel& pixel, double fullScale) {
    if (pixel.alpha == 0) {
        return;
    }
    const double red = pixel.red / fullScale;
    const double green = pixel.green / fullScale;
    const double blue = pixel.blue / fullScale;

    // The largest colour, by its normalised value; its integer value becomes the alpha unlimited
    // (a 16-bit colour above full scale passes into the alpha as it is).
    auto largestValue = pixel.red;
    double largest = red;
    if (green > largest) {
        largest = green;
        largestValue = pixel.green;
    }
    if (blue > largest) {
        largest = blue;
        largestValue = pixel.blue;
    }
    pixel.alpha = largestValue;

    const double m = std::min(largest, 1.0);
    if (m == 0.0) {
        pixel.red = pixel.green = pixel.blue = 0;
        return;
    }
    using Channel = decltype(pixel.red);
    auto scaled = [&](double c) { return static_cast<Channel>(ScaledChannel(c, m, fullScale)); };
    pixel.red = scaled(red);
    pixel.green = scaled(green);
    pixel.blue = scaled(blue);
}

// The 8-bit rule has only 256 x 256 pairs of a colour and the largest colour: the results of the rule
// above for all of them, worked out once, spare every pixel its six divisions.
class Unmult8Table {
  public:
    Unmult8Table() {
        const double fullScale = hostapi::kFullScale8;
        for (int largest = 1; largest <= 255; ++largest) {
            const double m = std::min(largest / fullScale, 1.0);
            for (int colour = 0; colour <= 255; ++colour) {
                scaled_[largest][colour] =
                    static_cast<uint8_t>(ScaledChannel(colour / fullScale, m, fullScale));
            }
        }
    }

    void Apply(HostPixel8& pixel) const {
        if (pixel.alpha == 0) {
            return;
        }
        const uint8_t largest = std::max({pixel.red, pixel.green, pixel.blue});
        pixel.alpha = largest;
        if (largest == 0) {
            return; // all colours are already 0
        }
        const uint8_t* row = scaled_[largest];
        pixel.red = row[pixel.red];
        pixel.green = row[pixel.green];
        pixel.blue = row[pixel.blue];
    }

  private:
    uint8_t scaled_[256][256] = {};
};

const Unmult8Table& TheUnmult8Table() {
    static const Unmult8Table table;
    return table;
}

// A colour that is not a number counts as 0 when the largest colour is chosen; its quotient stays
// not a number.
float ClampUnit(float c) {
    return c > 0.0f ? std::min(c, 1.0f) : 0.0f;
}

void UnmultFloatPixel(HostPixelFloat& pixel) {
    if (!(pixel.alpha > 0.0f)) {
        return;
    }
    const float m = std::max({ClampUnit(pixel.red), ClampUnit(pixel.green), ClampUnit(pixel.blue)});
    if (m == 0.0f) {
        pixel = HostPixelFloat{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    pixel.alpha = m;
    pixel.red = pixel.red / m;
    pixel.green = pixel.green / m;
    pixel.blue = pixel.blue / m;
}

} // namespace

hostapi::HostError UnmultColumn8(void* refcon, int32_t, int32_t column, int32_t) {
    const Unmult8Table& table = TheUnmult8Table();
    ForEachPixelOfColumn<HostPixel8>(*static_cast<const HostWorld*>(refcon), column,
                                     [&table](HostPixel8& p) { table.Apply(p); });
    return hostapi::kErrNone;
}

hostapi::HostError UnmultColumn16(void* refcon, int32_t, int32_t column, int32_t) {
    ForEachPixelOfColumn<HostPixel16>(*static_cast<const HostWorld*>(refcon), column,
                                      [](HostPixel16& p) { UnmultIntegerPixel(p, hostapi::kFullScale16); });
    return hostapi::kErrNone;
}

hostapi::HostError UnmultColumnFloat(void* refcon, int32_t, int32_t column, int32_t) {
    ForEachPixelOfColumn<HostPixelFloat>(*static_cast<const HostWorld*>(refcon), column, UnmultFloatPixel);
    return hostapi::kErrNone;
}
