/*
 * Computes the expected output image of a channel-shift effect on the CPU. RenderFrame turns the
 * host input into texture values by depth, and ChannelPass samples each output pixel at a shifted,
 * turned and scaled coordinate and at its inverse, which go to two of the three colours. An
 * optional Gaussian blur then runs along x and then y, touching only those two colours. Finally
 * each pixel returns to host scale and, if asked, is unmultiplied. Sample and Fetch carry OpenGL's
 * linear filtering and wrap rules, so the reference tracks what a texture unit would return.
 */
#include "pipeline_reference.h"

#include <algorithm>
#include <cmath>

namespace pipeline_reference {

namespace {

// kBorder treats texels outside the image as transparent black, and kMirror uses mirrored repeat.
enum class Wrap { kBorder, kMirror };

Pixel operator*(double k, const Pixel& p) {
    return {k * p.alpha, k * p.red, k * p.green, k * p.blue};
}
Pixel operator+(const Pixel& a, const Pixel& b) {
    return {a.alpha + b.alpha, a.red + b.red, a.green + b.green, a.blue + b.blue};
}

// OpenGL's mirrored-repeat rule for a texel index: (size - 1) - mirror((i mod 2size) - size), where
// mirror(a) is a for a >= 0 and -(1 + a) otherwise.
int32_t MirrorIndex(int32_t i, int32_t size) {
    // Worked case, size 4: i = -1 gives m = 7, a = 3 and result 0, and i = 5 gives m = 5, a = 1
    // and result 2.
    const int32_t period = 2 * size;
    // C++ % keeps the sign of i, so adding period and taking % again keeps m in [0, period) for
    // negative i.
    const int32_t m = ((i % period) + period) % period;
    const int32_t a = m - size;
    return (size - 1) - (a >= 0 ? a : -(1 + a));
}

Pixel Fetch(const Image& image, Wrap wrap, int32_t i, int32_t j) {
    if (wrap == Wrap::kBorder) {
        if (i < 0 || j < 0 || i >= image.width || j >= image.height) {
            return {}; // the border colour is never set: transparent black
        }
        return image.At(i, j);
    }
    return image.At(MirrorIndex(i, image.width), MirrorIndex(j, image.height));
}

// Linear filtering as OpenGL defines it: the four texels around (s·w - 0.5, t·h - 0.5).
Pixel Sample(const Image& image, Wrap wrap, double s, double t) {
    // Worked case: width 4 and s = 0.5 give u = 1.5, i0 = 1 and a = 0.5, so texels 1 and 2 weigh
    // equally.
    const double u = s * image.width - 0.5;
    const double v = t * image.height - 0.5;
    const double fu = std::floor(u);
    const double fv = std::floor(v);
    const double a = u - fu;
    const double b = v - fv;
    const auto i0 = static_cast<int32_t>(fu);
    const auto j0 = static_cast<int32_t>(fv);
    return (1 - a) * (1 - b) * Fetch(image, wrap, i0, j0) + a * (1 - b) * Fetch(image, wrap, i0 + 1, j0) +
           (1 - a) * b * Fetch(image, wrap, i0, j0 + 1) + a * b * Fetch(image, wrap, i0 + 1, j0 + 1);
}

struct Coord {
    double s, t;
};

// Turn about the centre in square pixels, scale about the centre, then shift.
Coord ModifyCoords(Coord uv, float aspect, float posX, float posY, float rot, float scale) {
    // aspect is height/width, so dividing x by it makes the rotation work in square pixels, and
    // multiplying back returns to texture units.
    const double x = (uv.s - 0.5) / aspect;
    const double y = uv.t - 0.5;
    const double c = std::cos(rot), s = std::sin(rot);
    const double xr = (x * c + y * s) * aspect;
    const double yr = -x * s + y * c;
    return {scale * xr + 0.5 + posX, scale * yr + 0.5 + posY};
}

// 8-bit host values run 0..255 and 16-bit ones 0..65535; float values pass through unchanged.
double ToTexture(double hostValue, Depth depth) {
    switch (depth) {
    case Depth::k8:
        return hostValue / 255.0;
    case Depth::k16:
        return hostValue / 65535.0;
    case Depth::kFloat:
        return hostValue;
    }
    // Reached only for a value outside the three enumerators.
    return 0.0;
}

double FromTarget(double value, Depth depth) {
    switch (depth) {
    case Depth::k8:
        // Clamped to [0, 1] and then rounded by the current rounding mode. The float case is only
        // narrowed to float precision, never clamped.
        return std::nearbyint(std::clamp(value, 0.0, 1.0) * 255.0);
    case Depth::k16:
        return std::nearbyint(std::clamp(value, 0.0, 1.0) * 65535.0);
    case Depth::kFloat:
        return static_cast<float>(value);
    }
    return 0.0;
}

Pixel Map(const Pixel& p, double (*f)(double, Depth), Depth depth) {
    return {f(p.alpha, depth), f(p.red, depth), f(p.green, depth), f(p.blue, depth)};
}

Image ChannelPass(const Frame& f, const Image& texture, double offset) {
    // For 16-bit the multiplier is 65535/32768, so the alpha of 1/multiplier becomes 65535 ×
    // 32768/65535 = 32768 in FromTarget, the same figure FullScale gives for k16.
    const float multiplier = f.depth == Depth::k16 ? static_cast<float>(65535.0 / 32768.0) : 1.0f;
    const int32_t w = texture.width, h = texture.height;
    const float aspect = static_cast<float>(h) / static_cast<float>(w);
    // rotationFixed is degrees scaled by 65536, turned here into radians.
    const float rot = static_cast<float>(f.rotationFixed / 65536.0 * M_PI / 180.0);
    const float scale = static_cast<float>(f.scalePercent / 100.0);
    // A zero offset becomes 0.001 pixel. Dividing by w and h turns pixels into texture units.
    const double p = offset == 0.0 ? 0.001 : offset;
    const float posX = static_cast<float>(p / w), posY = static_cast<float>(p / h);
    const Wrap wrap = f.repeatEdges ? Wrap::kMirror : Wrap::kBorder;

    // The input covers its own rectangle of the target, at its origin relative to the output's.
    const int32_t left = f.inputOriginX - f.outputOriginX;
    const int32_t top = f.inputOriginY - f.outputOriginY;
    Image target(f.outputWidth, f.outputHeight);
    for (int32_t y = 0; y < f.outputHeight; ++y) {
        for (int32_t x = 0; x < f.outputWidth; ++x) {
            if (x < left || x >= left + w || y < top || y >= top + h) {
                continue; // cleared to transparent black
            }
            const Coord here{(x - left + 0.5) / w, (y - top + 0.5) / h};
            const Coord plus = ModifyCoords(here, aspect, posX, posY, rot, scale);
            // The inverse turns and shifts the other way and uses the reciprocal scale (1.25
            // becomes 0.8), so the two moved colours go in opposite directions.
            const Coord minus = ModifyCoords(here, aspect, -posX, -posY, -rot, 1.0f / scale);
            Coord redAt = here, greenAt = here, blueAt = here;
            // With channels 1, red takes plus and blue takes minus; with 2, red takes plus and
            // green takes minus; with any other value, blue takes plus and green takes minus. The
            // remaining colour stays at the unmoved coordinate.
            if (f.channels == 1) {
                redAt = plus;
                blueAt = minus;
            } else if (f.channels == 2) {
                redAt = plus;
                greenAt = minus;
            } else {
                greenAt = minus;
                blueAt = plus;
            }
            const Pixel r = Sample(texture, wrap, redAt.s, redAt.t);
            const Pixel g = Sample(texture, wrap, greenAt.s, greenAt.t);
            const Pixel b = Sample(texture, wrap, blueAt.s, blueAt.t);
            // Each colour is premultiplied by the alpha of its own sample, not by a shared alpha.
            target.At(x, y) = {1.0 / multiplier, r.red * r.alpha * multiplier, g.green * g.alpha * multiplier,
                               b.blue * b.alpha * multiplier};
        }
    }
    return target;
}

// One separable Gaussian pass along x (horizontal) or y; only the two moved colours are blurred.
Image BlurPass(const Image& source, int32_t channels, float radius, int32_t steps, bool horizontal) {
    Image target(source.width, source.height);
    // Worked case: a radius of 20 at width 200 with 16 steps gives 0.00625, so the outermost tap
    // lands 0.1 away, which is 20 pixels.
    const float stepSize = radius / static_cast<float>(horizontal ? source.width : source.height) / steps;
    for (int32_t y = 0; y < source.height; ++y) {
        for (int32_t x = 0; x < source.width; ++x) {
            const double s = (x + 0.5) / source.width, t = (y + 0.5) / source.height;
            Pixel total;
            double totalWeight = 0.0;
            for (int32_t i = -steps; i <= steps; ++i) {
                const double q = static_cast<double>(i) / steps;
                // q runs from -1 to 1, so the outermost taps weigh e^-1, about 0.37, of the centre
                // tap.
                const double weight = std::exp(-q * q);
                const double d = i * static_cast<double>(stepSize);
                // Blur taps always use mirrored wrap, whatever repeatEdges chose for the channel
                // pass.
                total = total + weight * Sample(source, Wrap::kMirror, horizontal ? s + d : s,
                                                horizontal ? t : t + d);
                totalWeight += weight;
            }
            const Pixel blurred = (1.0 / totalWeight) * total;
            // Alpha and the unmoved colour are copied from the source unblurred.
            Pixel out = source.At(x, y);
            if (channels == 1) {
                out.red = blurred.red;
                out.blue = blurred.blue;
            } else if (channels == 2) {
                out.red = blurred.red;
                out.green = blurred.green;
            } else {
                out.green = blurred.green;
                out.blue = blurred.blue;
            }
            target.At(x, y) = out;
        }
    }
    return target;
}

// For float, a non-positive or NaN alpha is left alone, and the largest colour clamped to [0, 1]
// becomes alpha. For integer depths, 8-bit red 100, green 50, blue 0 gives alpha 100, red
// floor(100·255/100) = 255, green floor(50·255/100) = 127 and blue 0.
void UnmultPixel(Pixel& p, Depth depth) {
    if (depth == Depth::kFloat) {
        if (!(p.alpha > 0.0)) {
            return;
        }
        const auto unit = [](double c) { return std::clamp(c, 0.0, 1.0); };
        const double m = std::max({unit(p.red), unit(p.green), unit(p.blue)});
        if (m == 0.0) {
            p = {};
            return;
        }
        p = {m, p.red / m, p.green / m, p.blue / m};
        return;
    }
    if (p.alpha == 0.0) {
        return;
    }
    const double full = FullScale(depth);
    const double largest = std::max({p.red, p.green, p.blue});
    p.alpha = largest;
    if (largest == 0.0) {
        p.red = p.green = p.blue = 0.0;
        return;
    }
    // The exact quotient, cut to an integer and limited to full scale.
    const auto scaled = [&](double c) {
        // If the largest colour exceeds full scale, it divides by full scale instead. So 16-bit
        // 65535 stays 65535 before the final limit cuts it to 32768.
        return std::min(full, std::floor(c * full / std::min(largest, full)));
    };
    p.red = scaled(p.red);
    p.green = scaled(p.green);
    p.blue = scaled(p.blue);
}

} // namespace

// 16-bit full scale is 32768, not 65535, which matches the alpha ChannelPass produces.
double FullScale(Depth depth) {
    switch (depth) {
    case Depth::k8:
        return 255.0;
    case Depth::k16:
        return 32768.0;
    case Depth::kFloat:
        return 1.0;
    }
    return 1.0;
}

Image RenderFrame(const Frame& f) {
    // Position and blur are given at full size, and the downsample ratio scales them, so 1/2
    // halves both.
    const float downsample = static_cast<float>(f.downsampleNum) / static_cast<float>(f.downsampleDen);
    const double offset = downsample * f.position;
    const double radius = downsample * f.blur;

    Image texture(f.input.width, f.input.height);
    for (size_t i = 0; i < texture.pixels.size(); ++i) {
        texture.pixels[i] = Map(f.input.pixels[i], ToTexture, f.depth);
        // Float input is rounded to single precision, the precision a float texture holds.
        if (f.depth == Depth::kFloat) {
            texture.pixels[i] = Map(
                texture.pixels[i], [](double v, Depth) { return double(float(v)); }, f.depth);
        }
    }

    Image target = ChannelPass(f, texture, offset);
    if (radius > 0.0) {
        // Worked case: radius 20 gives 20 × 0.33 + 10 = 16.6, cut to 16 steps each side.
        const auto steps = static_cast<int32_t>(radius * 0.33 + 10.0);
        target = BlurPass(target, f.channels, static_cast<float>(radius), steps, true);
        target = BlurPass(target, f.channels, static_cast<float>(radius), steps, false);
    }

    Image output(f.outputWidth, f.outputHeight);
    for (size_t i = 0; i < output.pixels.size(); ++i) {
        // ChannelPass builds target at outputWidth × outputHeight, so the two images share
        // indices.
        output.pixels[i] = Map(target.pixels[i], FromTarget, f.depth);
        if (f.unmult) {
            UnmultPixel(output.pixels[i], f.depth);
        }
    }
    return output;
}

} // namespace pipeline_reference
