// A small CPU model of the whole frame, written from the image algorithm's description and kept apart
// from the shaders and the effect's code: the upload's normalisation, the channel pass's placement in the
// output, the read-back's conversions and the un-multiply, around the shader passes' own model
// (shader_reference.h: modifyCoords, bilinear sampling with OpenGL's wrap rules, the blur taps).
// End-to-end tests compare the plug-in's output against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pipeline_reference {

enum class Depth { k8, k16, kFloat };

// Four channels in host order; in host units (0..255, 0..32768, float) or as texture values.
struct Pixel {
    double alpha = 0.0, red = 0.0, green = 0.0, blue = 0.0;
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Pixel> pixels; // row 0 first

    Image() = default;
    Image(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {}
    Pixel& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Pixel& At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One frame as the host describes it: the input's pixels in host units and the parameter values as the
// host stores them.
struct Frame {
    Depth depth = Depth::k8;
    Image input; // host units
    int32_t inputOriginX = 0, inputOriginY = 0;
    int32_t outputWidth = 0, outputHeight = 0;
    int32_t outputOriginX = 0, outputOriginY = 0;
    int32_t downsampleNum = 1;
    uint32_t downsampleDen = 1;
    int32_t channels = 1;
    double position = 0.0;
    int32_t rotationFixed = 0; // 16.16 degrees
    double scalePercent = 100.0;
    double blur = 0.0;
    bool unmult = false;
    bool repeatEdges = true;
};

// The output world's pixels in host units, as the plug-in should leave them.
Image RenderFrame(const Frame& frame);

// Host full scale at a depth (255, 32768; 1 for float).
double FullScale(Depth depth);

} // namespace pipeline_reference
