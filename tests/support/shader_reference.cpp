/*
 * Computes on the CPU the images that GPU output is checked against. SampleLinear reads four
 * neighbouring texels through Fetch, which maps each index with WrapIndex and returns transparent
 * black for the border, and blends them with Mix. ChannelPass samples red, green and blue at up to
 * three places that ModifyCoords gives. BlurPass sums Gaussian-weighted samples along one axis.
 * Both passes write a new Image and only read their input.
 */
#include "shader_reference.h"

#include <cmath>

namespace shader_reference {

namespace {

// Texel index after wrapping; -1 stands for the border.
int WrapIndex(int i, int size, Wrap wrap) {
    // Outside the image there is nothing to wrap to, so the caller gets -1 and fetches a zero
    // texel.
    if (wrap == Wrap::ClampToBorder) {
        return (i < 0 || i >= size) ? -1 : i;
    }
    // Mirrored repeat has period 2 * size, and the double modulo keeps m non-negative because C++
    // % keeps the sign of a negative i. With size 4, i = -1 gives m = 7 and texel 0, and i = 4
    // gives m = 4 and texel 3.
    const int period = 2 * size;
    const int m = ((i % period) + period) % period;
    return m < size ? m : period - 1 - m;
}

Texel Fetch(const Image& image, Wrap wrap, int x, int y) {
    const int wx = WrapIndex(x, image.width, wrap);
    const int wy = WrapIndex(y, image.height, wrap);
    if (wx < 0 || wy < 0) {
        return Texel{};
    }
    return image.at(wx, wy);
}

Texel Mix(const Texel& a, const Texel& b, double t) {
    return Texel{a.alpha + (b.alpha - a.alpha) * t, a.red + (b.red - a.red) * t,
                 a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t};
}

} // namespace

// For x = 0 and width 4 this gives u = 0.125, the centre of the first texel.
Coord PixelCentre(int x, int y, int width, int height) {
    return Coord{(x + 0.5) / width, (y + 0.5) / height};
}

Coord ModifyCoords(Coord uv, double aspect, double posX, double posY, double rot, double scale) {
    // Dividing by aspect makes the turn act in square pixels, and the result is multiplied by
    // aspect again. The centre (0.5, 0.5) maps to (0.5 + posX, 0.5 + posY) whatever rot and scale
    // are.
    const double X = (uv.u - 0.5) / aspect;
    const double Y = uv.v - 0.5;
    return Coord{0.5 + scale * aspect * (X * std::cos(rot) + Y * std::sin(rot)) + posX,
                 0.5 + scale * (-X * std::sin(rot) + Y * std::cos(rot)) + posY};
}

Texel SampleLinear(const Image& image, Wrap wrap, Coord uv) {
    // Subtracting 0.5 puts texel centres on whole numbers. With width 4, u = 0.25 gives sx = 0.5,
    // so texels 0 and 1 are mixed half and half.
    const double sx = uv.u * image.width - 0.5;
    const double sy = uv.v * image.height - 0.5;
    // floor rather than truncation, so u = 0 gives x0 = -1 with fx = 0.5, and the wrap decides
    // what texel -1 is.
    const int x0 = static_cast<int>(std::floor(sx));
    const int y0 = static_cast<int>(std::floor(sy));
    const double fx = sx - x0;
    const double fy = sy - y0;
    const Texel top = Mix(Fetch(image, wrap, x0, y0), Fetch(image, wrap, x0 + 1, y0), fx);
    const Texel bottom = Mix(Fetch(image, wrap, x0, y0 + 1), Fetch(image, wrap, x0 + 1, y0 + 1), fx);
    return Mix(top, bottom, fy);
}

Image ChannelPass(const Image& input, Wrap wrap, int targetWidth, int targetHeight, const ChannelParams& p) {
    Image out(targetWidth, targetHeight);
    // A zero scale gives zero here instead of dividing by zero.
    const double minusScale = p.scale == 0.0 ? 0.0 : 1.0 / p.scale;
    for (int y = 0; y < targetHeight; ++y) {
        for (int x = 0; x < targetWidth; ++x) {
            const Coord here = PixelCentre(x, y, targetWidth, targetHeight);
            const Coord plus = ModifyCoords(here, p.aspect, p.posX, p.posY, p.rot, p.scale);
            // The opposite shift negates the offset and the turn and inverts the scale.
            const Coord minus = ModifyCoords(here, p.aspect, -p.posX, -p.posY, -p.rot, minusScale);
            Coord redAt = here;
            Coord greenAt = here;
            Coord blueAt = here;
            // Mode 1 shifts red and blue, mode 2 red and green, and any other mode green and blue.
            // The remaining channel reads at the pixel itself.
            if (p.mode == 1) {
                redAt = plus;
                blueAt = minus;
            } else if (p.mode == 2) {
                redAt = plus;
                greenAt = minus;
            } else {
                greenAt = minus;
                blueAt = plus;
            }
            const Texel r = SampleLinear(input, wrap, redAt);
            const Texel g = SampleLinear(input, wrap, greenAt);
            const Texel b = SampleLinear(input, wrap, blueAt);
            // Each colour is premultiplied by its own sample's alpha and by multiplier, and alpha
            // holds 1 / multiplier. The three sample alphas can differ, for example where one
            // sample falls on the border.
            out.at(x, y) = Texel{1.0 / p.multiplier, r.red * r.alpha * p.multiplier,
                                 g.green * g.alpha * p.multiplier, b.blue * b.alpha * p.multiplier};
        }
    }
    return out;
}

// The input x runs over [-1, 1], so the outermost taps weigh e^-1, about 0.37, against 1 at the
// centre.
double BlurWeight(double x) {
    return std::exp(-x * x);
}

Image BlurPass(const Image& source, Axis axis, double radius, int steps, int mode) {
    Image out(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const Coord here = PixelCentre(x, y, source.width, source.height);
            Texel total;
            double totalWeight = 0.0;
            for (int i = -steps; i <= steps; ++i) {
                // Taps are spread evenly over radius pixels each way: steps 2 and radius 4 give
                // offsets of -4, -2, 0, 2 and 4 pixels.
                const double pixels = i * radius / steps;
                const Coord at = axis == Axis::X ? Coord{here.u + pixels / source.width, here.v}
                                                 : Coord{here.u, here.v + pixels / source.height};
                const double weight = BlurWeight(static_cast<double>(i) / steps);
                const Texel t = SampleLinear(source, Wrap::MirroredRepeat, at);
                total.alpha += weight * t.alpha;
                total.red += weight * t.red;
                total.green += weight * t.green;
                total.blue += weight * t.blue;
                totalWeight += weight;
            }
            // After dividing by totalWeight, alpha and the channel that mode does not pick keep
            // this unblurred texel.
            const Texel raw = source.at(x, y);
            const Texel blurred{total.alpha / totalWeight, total.red / totalWeight, total.green / totalWeight,
                                total.blue / totalWeight};
            Texel result = raw;
            // The modes pick the same channel pairs as in ChannelPass.
            if (mode == 1) {
                result.red = blurred.red;
                result.blue = blurred.blue;
            } else if (mode == 2) {
                result.red = blurred.red;
                result.green = blurred.green;
            } else {
                result.green = blurred.green;
                result.blue = blurred.blue;
            }
            out.at(x, y) = result;
        }
    }
    return out;
}

} // namespace shader_reference
