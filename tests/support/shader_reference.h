// A small CPU model of what the effect's shaders should compute, written from the image algorithm's own
// formulas and OpenGL's sampling rules, so that GPU results can be checked against values that the
// shaders did not produce.
#pragma once

#include <cstddef>
#include <vector>

namespace shader_reference {

// Texel layout of every texture: r alpha, g red, b green, a blue.
struct Texel {
    double alpha = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Texel> texels; // row after row, row 0 first (texture coordinate v = 0)

    Image() = default;
    Image(int w, int h)
        : width(w), height(h), texels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}
    Texel& at(int x, int y) { return texels[static_cast<std::size_t>(y) * width + x]; }
    const Texel& at(int x, int y) const { return texels[static_cast<std::size_t>(y) * width + x]; }
};

enum class Wrap { MirroredRepeat, ClampToBorder };

struct Coord {
    double u;
    double v;
};

// Texture coordinate of the centre of pixel (x, y) of a width by height target.
Coord PixelCentre(int x, int y, int width, int height);

// Where the channel pass samples for a fragment at uv: the closed form of the turn about the centre in
// square pixels (aspect = height / width), the scale about the centre and the offset.
Coord ModifyCoords(Coord uv, double aspect, double posX, double posY, double rot, double scale);

// GL_LINEAR sampling of level 0 with texel centres at (i + 0.5) / N and the given wrap on both axes;
// a border texel is transparent black.
Texel SampleLinear(const Image& image, Wrap wrap, Coord uv);

struct ChannelParams {
    double aspect = 1.0;
    double rot = 0.0;
    double scale = 1.0;
    double posX = 0.0;
    double posY = 0.0;
    int mode = 3;
    double multiplier = 1.0;
};

// Channel pass over a target of the given size whose quad covers it whole.
Image ChannelPass(const Image& input, Wrap wrap, int targetWidth, int targetHeight,
                  const ChannelParams& params);

enum class Axis { X, Y };

// Weight of a blur tap at normalised position x (i / steps).
double BlurWeight(double x);

// One blur pass over a target of the source's size; the source is a render target (mirrored repeat).
Image BlurPass(const Image& source, Axis axis, double radius, int steps, int mode);

} // namespace shader_reference
