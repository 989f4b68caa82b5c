// Reading and writing PNG files for the command-line renderer, with libpng. Samples are kept as the file
// holds them (straight, not premultiplied, no gamma conversion), widened to 16-bit storage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace render_cli {

// A picture as a PNG file holds it: rows top to bottom, each pixel `channels` samples.
struct PngImage {
    int width = 0;
    int height = 0;
    int bitDepth = 8; // 8 or 16: the range of every sample is 0..255 or 0..65535
    int channels = 4; // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::vector<uint16_t> samples;

    uint16_t Sample(int x, int y, int channel) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + channel];
    }
    bool HasAlpha() const { return channels == 2 || channels == 4; }
    bool IsGrey() const { return channels <= 2; }
};

// A file that cannot be read or is not a valid PNG; the message names the file and the problem.
class PngError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest side accepted: the effect renders into targets of at most this many pixels a side.
constexpr int kMaxPngSide = 65535;

// A PNG read from a pipe, a FIFO or a device, whose length is known only at its end, may hold at most this
// many bytes: what it holds after the header is kept in memory before any pixel is set aside for.
constexpr uint64_t kMaxPngStreamBytes = uint64_t{256} << 20;

// Reads any PNG (palette, grey, RGB, with or without alpha or transparency chunk, 1 to 16 bits, interlaced
// or not). Palette and low-bit grey files become 8-bit; a transparency chunk becomes an alpha channel.
// A file whose header claims more pixels than its data could hold is refused before memory is set aside
// for them; anything that does not begin with the PNG signature is refused before more is read.
PngImage ReadPng(const std::string& path);

// Writes the image (bit depth 8 or 16, any channel count) to the path as it is; throws PngError on failure.
void WritePng(const std::string& path, const PngImage& image);
// The same into an open stream, which stays open; `shownName` names it in the error messages.
void WritePng(FILE* file, const std::string& shownName, const PngImage& image);

} // namespace render_cli
