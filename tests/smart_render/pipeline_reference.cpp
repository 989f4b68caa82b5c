/*
 * Models one frame on the CPU. RenderFrame converts the host pixels to texture values, runs the
 * modelled channel pass into an output-sized target, blurs along x then y when the scaled radius
 * is positive, and converts back to host units, un-multiplying when asked. FullScale is shared
 * with the test support for units and tolerances.
 */
#include "pipeline_reference.h"

#include <algorithm>
#include <cmath>

#include "shader_reference.h"

namespace pipeline_reference {

namespace {

// 8-bit divides by 255 and 16-bit by 65535, although the host's 16-bit full scale is 32768; float
// passes through.
double ToTexture(double hostValue, Depth depth) {
    switch (depth) {
    case Depth::k8:
        return hostValue / 255.0;
    case Depth::k16:
        return hostValue / 65535.0;
    case Depth::kFloat:
        return hostValue;
    }
    return 0.0;
}

// Integer depths clamp to 0..1, scale, and round to nearest with ties to even under the default
// rounding mode, so 0.5 at 8 bits gives 127.5, which becomes 128. Float only rounds to single
// precision and keeps out-of-range values.
double FromTarget(double value, Depth depth) {
    switch (depth) {
    case Depth::k8:
        return std::nearbyint(std::clamp(value, 0.0, 1.0) * 255.0);
    case Depth::k16:
        return std::nearbyint(std::clamp(value, 0.0, 1.0) * 65535.0);
    case Depth::kFloat:
        return static_cast<float>(value);
    }
    return 0.0;
}

// Applies f to each channel, between the host's pixels and the shaders' texels (both alpha first).
template <typename To, typename From> To Map(const From& p, double (*f)(double, Depth), Depth depth) {
    return {f(p.alpha, depth), f(p.red, depth), f(p.green, depth), f(p.blue, depth)};
}

// The channel pass over the output-sized target: the input covers its own rectangle of it, at its origin
// relative to the output's, and the rest stays cleared to transparent black. Uniforms are single precision,
// as the shaders receive them.
shader_reference::Image ChannelPass(const Frame& f, const shader_reference::Image& texture, double offset) {
    const int32_t w = texture.width, h = texture.height;
    shader_reference::ChannelParams params;
    params.aspect = static_cast<float>(h) / static_cast<float>(w);
    // 16.16 fixed-point degrees become radians: 90 × 65536 gives π/2.
    params.rot = static_cast<float>(f.rotationFixed / 65536.0 * M_PI / 180.0);
    params.scale = static_cast<float>(f.scalePercent / 100.0);
    // An offset of exactly zero, of either sign, is nudged to 0.001 pixel. Dividing by the size
    // turns pixels into texture units.
    const double p = offset == 0.0 ? 0.001 : offset;
    params.posX = static_cast<float>(p / w);
    params.posY = static_cast<float>(p / h);
    params.mode = f.channels;
    params.multiplier = f.depth == Depth::k16 ? static_cast<float>(65535.0 / 32768.0) : 1.0f;
    const shader_reference::Wrap wrap =
        f.repeatEdges ? shader_reference::Wrap::MirroredRepeat : shader_reference::Wrap::ClampToBorder;
    const shader_reference::Image covered = shader_reference::ChannelPass(texture, wrap, w, h, params);

    // The loops clip the covered rectangle to the target. With left = -4, w = 16 and an output 16
    // wide, x runs 0..11 and reads covered columns 4..15.
    const int32_t left = f.inputOriginX - f.outputOriginX;
    const int32_t top = f.inputOriginY - f.outputOriginY;
    shader_reference::Image target(f.outputWidth, f.outputHeight);
    for (int32_t y = std::max(top, 0); y < std::min(top + h, f.outputHeight); ++y) {
        for (int32_t x = std::max(left, 0); x < std::min(left + w, f.outputWidth); ++x) {
            target.at(x, y) = covered.at(x - left, y - top);
        }
    }
    return target;
}

void UnmultPixel(Pixel& p, Depth depth) {
    if (depth == Depth::kFloat) {
        // The negated test also skips a NaN alpha. Colours are clamped only to find the largest,
        // which becomes alpha; each colour is divided unclamped, so red 1.5 with a largest of 1
        // stays 1.5.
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
    // Integer depths: at 8 bits, red 100 and green 50 give alpha 100, red 255 and green
    // floor(12750 / 100) = 127.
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
        return std::min(full, std::floor(c * full / std::min(largest, full)));
    };
    p.red = scaled(p.red);
    p.green = scaled(p.green);
    p.blue = scaled(p.blue);
}

} // namespace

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
    // The factor is formed in single precision before it scales Position and Blur.
    const float downsample = static_cast<float>(f.downsampleNum) / static_cast<float>(f.downsampleDen);
    const double offset = downsample * f.position;
    const double radius = downsample * f.blur;

    shader_reference::Image texture(f.input.width, f.input.height);
    for (size_t i = 0; i < texture.texels.size(); ++i) {
        texture.texels[i] = Map<shader_reference::Texel>(f.input.pixels[i], ToTexture, f.depth);
        if (f.depth == Depth::kFloat) {
            texture.texels[i] = Map<shader_reference::Texel>(
                texture.texels[i], [](double v, Depth) { return double(float(v)); }, f.depth);
        }
    }

    shader_reference::Image target = ChannelPass(f, texture, offset);
    if (radius > 0.0) {
        // Truncated: radius 5 gives 11.65, so 11 steps. The radius reaches both passes in single
        // precision.
        const auto steps = static_cast<int32_t>(radius * 0.33 + 10.0);
        const float uniformRadius = static_cast<float>(radius);
        target =
            shader_reference::BlurPass(target, shader_reference::Axis::X, uniformRadius, steps, f.channels);
        target =
            shader_reference::BlurPass(target, shader_reference::Axis::Y, uniformRadius, steps, f.channels);
    }

    Image output(f.outputWidth, f.outputHeight);
    for (size_t i = 0; i < output.pixels.size(); ++i) {
        // Both images are output-sized, so index i is the same pixel in each.
        output.pixels[i] = Map<Pixel>(target.texels[i], FromTarget, f.depth);
        if (f.unmult) {
            UnmultPixel(output.pixels[i], f.depth);
        }
    }
    return output;
}

} // namespace pipeline_reference
