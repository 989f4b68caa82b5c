/*
 * Bridges the reference model and the test host. MakePattern builds an input in host units, and
 * WriteWorld and ReadWorld copy between the reference image and a host world at the world's own
 * depth. SetParameters hands a frame's values to the host by parameter index. WorstRelativeError
 * scores the plug-in's output against RenderFrame's.
 */
#include "render_test_support.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace render_test {

testhost::PixelDepth HostDepth(Depth depth) {
    switch (depth) {
    case Depth::k8:
        return testhost::PixelDepth::k8;
    case Depth::k16:
        return testhost::PixelDepth::k16;
    case Depth::kFloat:
        return testhost::PixelDepth::kFloat;
    }
    return testhost::PixelDepth::k8;
}

pipeline_reference::Image MakePattern(int32_t width, int32_t height, Depth depth) {
    pipeline_reference::Image image(width, height);
    const double full = pipeline_reference::FullScale(depth);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Values in 0..255 first, then brought to the depth's units.
            double alpha = 255.0;
            // Every pixel where x + 2y is a multiple of 7 is half transparent, e.g. (0, 0), (7, 0)
            // and (1, 3). (3, 2) also meets that rule but is then made fully transparent.
            if ((x + 2 * y) % 7 == 0) {
                alpha = 128.0;
            }
            if (x == 3 && y == 2) {
                alpha = 0.0;
            }
            // Colours stay within 10..235, 15..235 and 30..229, so every value fits 8 bits before
            // conversion.
            const double red = 10.0 + 15.0 * (x % 16);
            const double green = 15.0 + 20.0 * (y % 12);
            const double blue = 30.0 + (x * y * 3) % 200;
            pipeline_reference::Pixel p{alpha, red, green, blue};
            if (depth == Depth::kFloat) {
                p = {alpha / 255.0, red / 255.0, green / 255.0, blue / 255.0};
            } else {
                // Values are rounded to whole host units. At 16 bits, alpha 128 becomes 128 ×
                // 32768 / 255 = 16448.25, so 16448; 8-bit values are unchanged.
                const auto units = [&](double v) { return std::nearbyint(v * full / 255.0); };
                p = {units(alpha), units(red), units(green), units(blue)};
            }
            image.At(x, y) = p;
        }
    }
    // Only images at least 7 wide and 6 high get these two out-of-range pixels.
    if (depth == Depth::kFloat && width > 6 && height > 5) {
        image.At(5, 5).red = 1.5; // float colours beyond the nominal range pass through
        image.At(6, 5).green = -0.25;
    }
    return image;
}

void WriteWorld(const pipeline_reference::Image& image, testhost::GuardedWorld& world) {
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const pipeline_reference::Pixel& p = image.At(x, y);
            // The switch follows the world's depth, not the image's. The casts truncate, so
            // integer depths need whole, in-range values such as MakePattern gives. The world must
            // be at least as large as the image.
            switch (world.Depth()) {
            case testhost::PixelDepth::k8:
                world.Pixel8(x, y) = {static_cast<uint8_t>(p.alpha), static_cast<uint8_t>(p.red),
                                      static_cast<uint8_t>(p.green), static_cast<uint8_t>(p.blue)};
                break;
            case testhost::PixelDepth::k16:
                world.Pixel16(x, y) = {static_cast<uint16_t>(p.alpha), static_cast<uint16_t>(p.red),
                                       static_cast<uint16_t>(p.green), static_cast<uint16_t>(p.blue)};
                break;
            case testhost::PixelDepth::kFloat:
                world.PixelFloat(x, y) = {static_cast<float>(p.alpha), static_cast<float>(p.red),
                                          static_cast<float>(p.green), static_cast<float>(p.blue)};
                break;
            }
        }
    }
}

pipeline_reference::Image ReadWorld(const testhost::GuardedWorld& world) {
    // The image is sized from the world, and every channel is widened to double without scaling,
    // so values stay in host units.
    pipeline_reference::Image image(world.Width(), world.Height());
    for (int32_t y = 0; y < world.Height(); ++y) {
        for (int32_t x = 0; x < world.Width(); ++x) {
            switch (world.Depth()) {
            case testhost::PixelDepth::k8: {
                const hostapi::HostPixel8& p = world.Pixel8(x, y);
                image.At(x, y) = {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
                break;
            }
            case testhost::PixelDepth::k16: {
                const hostapi::HostPixel16& p = world.Pixel16(x, y);
                image.At(x, y) = {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
                break;
            }
            case testhost::PixelDepth::kFloat: {
                const hostapi::HostPixelFloat& p = world.PixelFloat(x, y);
                image.At(x, y) = {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
                break;
            }
            }
        }
    }
    return image;
}

void SetParameters(testhost::Host& host, const pipeline_reference::Frame& frame) {
    // Only the first downsample pair carries the frame's factor; the second is passed as 1/1.
    // Rotation goes as 16.16 fixed-point degrees, unconverted, and index 6 is not set here.
    host.SetDownsample({frame.downsampleNum, frame.downsampleDen}, {1, 1});
    host.SetPopupValue(1, frame.channels);
    host.SetFloatValue(2, frame.position);
    host.SetAngleValue(3, frame.rotationFixed);
    host.SetFloatValue(4, frame.scalePercent);
    host.SetFloatValue(5, frame.blur);
    host.SetCheckboxValue(7, frame.unmult ? 1 : 0);
    host.SetCheckboxValue(8, frame.repeatEdges ? 1 : 0);
}

double WorstRelativeError(const pipeline_reference::Image& got, const pipeline_reference::Image& expected,
                          double tolerance, bool unmult, Depth depth, std::string& where) {
    double worst = 0.0;
    const double full = pipeline_reference::FullScale(depth);
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            const pipeline_reference::Pixel& e = expected.At(x, y);
            const pipeline_reference::Pixel& g = got.At(x, y);
            // Un-multiplying divides by the largest colour: an error e before it becomes up to
            // e x full scale / largest after it.
            double allowed = tolerance;
            // Un-multiplied alpha is the largest colour, so the allowance grows as it shrinks. At
            // 8 bits with tolerance 1 and expected alpha 51, allowed is 1 × (1 + 255 / 51) = 6.
            // The max() keeps the divisor at least the tolerance.
            if (unmult && e.alpha > 0.0) {
                allowed = tolerance * (1.0 + full / std::max(e.alpha, tolerance));
            }
            const double channels[4][2] = {
                {g.alpha, e.alpha}, {g.red, e.red}, {g.green, e.green}, {g.blue, e.blue}};
            for (int c = 0; c < 4; ++c) {
                const double error = std::fabs(channels[c][0] - channels[c][1]) / allowed;
                // Only strictly larger errors replace the record, so `where` names the first
                // channel that reached the worst value. got is read at expected's coordinates, so
                // it must be at least as large.
                if (!(error <= worst)) {
                    worst = error;
                    std::ostringstream text;
                    // "ARGB"[c] picks the channel letter in the pixels' alpha-first order.
                    text << "pixel (" << x << ", " << y << ") channel "
                         << "ARGB"[c] << ": got " << channels[c][0] << ", expected " << channels[c][1]
                         << ", allowed " << allowed;
                    where = text.str();
                }
            }
        }
    }
    return worst;
}

} // namespace render_test
