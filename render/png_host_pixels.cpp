/*
 * Converts between PngImage samples and packed ARGB host pixels at 8-bit, 16-bit or float depth.
 * Per-sample functions scale values between the PNG and host ranges. PngToHostPixels and
 * HostPixelsToPng walk every pixel and reorder channels between RGBA and ARGB. Each channel is
 * stored or loaded through memcpy at offsets of HostPixelSize / 4 bytes.
 */
#include "render/png_host_pixels.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace render_cli {
namespace {

// The packed form is little-endian; this machine's own order is used directly.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed host pixels are stored little-endian");

uint16_t WidenTo16(uint16_t sample, int bitDepth) {
    // Multiplying an 8-bit sample by 257 fills 16 bits exactly: 255 becomes 65535, and 128 becomes
    // 32896.
    return bitDepth == 16 ? sample : static_cast<uint16_t>(sample * 257u);
}

template <typename Channel> void StoreChannel(uint8_t* at, Channel value) {
    // memcpy writes at any byte offset, with no alignment demand on the destination.
    std::memcpy(at, &value, sizeof value);
}

template <typename Channel> Channel LoadChannel(const uint8_t* at) {
    Channel value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

size_t HostPixelSize(HostDepth depth) {
    switch (depth) {
    case HostDepth::k8:
        return 4;
    case HostDepth::k16:
        return 8;
    case HostDepth::kFloat:
        return 16;
    }
    throw std::invalid_argument("unknown host depth");
}

uint16_t PngSampleToHost8(uint16_t sample, int bitDepth) {
    if (bitDepth == 16) {
        // Adding 32767, just under half of 65535, before dividing rounds to nearest. Thus 32767
        // gives 127 (127.498), 32768 gives 128 (127.502), and 65535 gives 255.
        return static_cast<uint16_t>((sample * 255u + 32767u) / 65535u);
    }
    return sample;
}

uint16_t PngSampleToHost16(uint16_t sample, int bitDepth) {
    // The quotient's denominator is odd, so it never lies exactly halfway between two integers.
    const uint32_t wide = WidenTo16(sample, bitDepth);
    // Full scale, 65535 or an 8-bit 255, becomes exactly 32768. A 16-bit 1 becomes 1, since
    // 0.50001 rounds up.
    return static_cast<uint16_t>((wide * 32768u + 32767u) / 65535u);
}

float PngSampleToHostFloat(uint16_t sample, int bitDepth) {
    return bitDepth == 16 ? static_cast<float>(sample) / 65535.0f : static_cast<float>(sample) / 255.0f;
}

uint16_t Host16ToPngSample(uint16_t value) {
    // Adding 16384, half of 32768, rounds to nearest, so 16384 gives 32768. The largest product,
    // 65535 × 65535 + 16384, still fits in 32 bits. Values above 32768 exceed 65535 and are
    // clamped: 32769 would give 65537.
    const uint32_t scaled = (uint32_t{value} * 65535u + 16384u) / 32768u;
    return static_cast<uint16_t>(scaled > 65535u ? 65535u : scaled);
}

uint16_t HostFloatToPngSample(float value) {
    if (!(value > 0.0f)) {
        return 0; // also not a number
    }
    if (value >= 1.0f) {
        return 65535;
    }
    // Rounding is half away from zero, so 0.5 gives 32768.
    return static_cast<uint16_t>(std::lround(static_cast<double>(value) * 65535.0));
}

PackedHostPixels PngToHostPixels(const PngImage& image, HostDepth depth) {
    PackedHostPixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    pixels.depth = depth;
    const size_t pixelSize = HostPixelSize(depth);
    // Each of the four channels takes a quarter of the pixel: 1, 2 or 4 bytes.
    const size_t channelSize = pixelSize / 4;
    pixels.bytes.resize(static_cast<size_t>(image.width) * image.height * pixelSize);
    // A picture without alpha gets full scale at its own bit depth, so that alpha converts like
    // any other sample.
    const uint16_t opaque = image.bitDepth == 16 ? 65535 : 255;

    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint16_t red = image.Sample(x, y, 0);
            const uint16_t green = image.IsGrey() ? red : image.Sample(x, y, 1);
            const uint16_t blue = image.IsGrey() ? red : image.Sample(x, y, 2);
            // Alpha is always the last channel: index 1 for grey with alpha, 3 for RGBA.
            const uint16_t alpha = image.HasAlpha() ? image.Sample(x, y, image.channels - 1) : opaque;
            const uint16_t argb[4] = {alpha, red, green, blue};
            // Pixel (x, y) starts at (y × width + x) × pixelSize, with no padding between rows.
            uint8_t* pixel = pixels.bytes.data() + (static_cast<size_t>(y) * image.width + x) * pixelSize;
            for (int c = 0; c < 4; ++c) {
                uint8_t* at = pixel + c * channelSize;
                switch (depth) {
                case HostDepth::k8:
                    StoreChannel(at, static_cast<uint8_t>(PngSampleToHost8(argb[c], image.bitDepth)));
                    break;
                case HostDepth::k16:
                    StoreChannel(at, PngSampleToHost16(argb[c], image.bitDepth));
                    break;
                case HostDepth::kFloat:
                    StoreChannel(at, PngSampleToHostFloat(argb[c], image.bitDepth));
                    break;
                }
            }
        }
    }
    return pixels;
}

PngImage HostPixelsToPng(const PackedHostPixels& pixels) {
    const size_t pixelSize = HostPixelSize(pixels.depth);
    const size_t channelSize = pixelSize / 4;
    const size_t count = static_cast<size_t>(pixels.width) * pixels.height;
    // A buffer whose size does not match width × height × pixel size is refused before any pixel
    // is loaded from it.
    if (pixels.bytes.size() != count * pixelSize) {
        throw std::invalid_argument("packed host pixels of the wrong size");
    }
    PngImage image;
    image.width = pixels.width;
    image.height = pixels.height;
    // The 8-bit host depth stays 8-bit in the PNG. Both 16-bit and float become 16-bit samples.
    image.bitDepth = pixels.depth == HostDepth::k8 ? 8 : 16;
    image.channels = 4;
    image.samples.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = pixels.bytes.data() + i * pixelSize;
        uint16_t argb[4];
        for (int c = 0; c < 4; ++c) {
            const uint8_t* at = pixel + c * channelSize;
            switch (pixels.depth) {
            case HostDepth::k8:
                // 8-bit channels already are PNG samples and are copied unchanged.
                argb[c] = LoadChannel<uint8_t>(at);
                break;
            case HostDepth::k16:
                argb[c] = Host16ToPngSample(LoadChannel<uint16_t>(at));
                break;
            case HostDepth::kFloat:
                argb[c] = HostFloatToPngSample(LoadChannel<float>(at));
                break;
            }
        }
        // PNG order is red, green, blue, alpha.
        image.samples[i * 4 + 0] = argb[1];
        image.samples[i * 4 + 1] = argb[2];
        image.samples[i * 4 + 2] = argb[3];
        image.samples[i * 4 + 3] = argb[0];
    }
    return image;
}

} // namespace render_cli
