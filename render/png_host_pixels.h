// Conversion between PNG samples and the host's packed pixels: alpha, red, green, blue in the bit depth's
// channel type, little-endian, rows of width pixels with no gap. This packed form is also what the renderer
// writes with --raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/png_io.h"

namespace render_cli {

// Host bit depths by the number the user gives: 8 and 16-bit integers, 32-bit float.
enum class HostDepth : int { k8 = 8, k16 = 16, kFloat = 32 };

// Bytes of one host pixel (four channels) at the depth.
size_t HostPixelSize(HostDepth depth);

struct PackedHostPixels {
    int width = 0;
    int height = 0;
    HostDepth depth = HostDepth::k8;
    std::vector<uint8_t> bytes; // width x height x HostPixelSize(depth)
};

// Host value of one PNG sample. 8-bit host: the 8-bit sample as it is (a 16-bit sample rounded to 0..255);
// 16-bit host: full scale 32768, h = round(p x 32768 / 65535) from the 16-bit sample (an 8-bit one counts
// as p x 257); float: p / 255 or p / 65535.
uint16_t PngSampleToHost8(uint16_t sample, int bitDepth);
uint16_t PngSampleToHost16(uint16_t sample, int bitDepth);
float PngSampleToHostFloat(uint16_t sample, int bitDepth);

// PNG sample of one host value: 8-bit as it is; 16-bit round(h x 65535 / 32768) clamped to 65535; float
// clamped to [0, 1] (not a number counts as 0) times 65535, rounded.
uint16_t Host16ToPngSample(uint16_t value);
uint16_t HostFloatToPngSample(float value);

// Grey becomes red = green = blue; a picture without alpha is opaque. Colours are taken as the file holds
// them.
PackedHostPixels PngToHostPixels(const PngImage& image, HostDepth depth);

// RGBA, 8 bits a sample for the 8-bit depth and 16 bits otherwise.
PngImage HostPixelsToPng(const PackedHostPixels& pixels);

} // namespace render_cli
