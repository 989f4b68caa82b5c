// The command line of tarnvell-render: what to render, how, and where to write it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/png_host_pixels.h"

namespace render_cli {

enum class LayerKind : uint32_t { kNormal = 0, kCollapsed = 0x80, kAdjustment = 0x200 };

struct RenderOptions {
    std::string inputPath; // empty: the generated test pattern
    std::string outputPath;
    std::optional<HostDepth> depth; // unset: the input's own, 8 or 16
    int channels = 1;
    double position = 0.5;
    int32_t rotationFixed = 0; // degrees in 16.16 fixed point
    double scale = 100.0;
    double blur = 0.0;
    bool unmult = true;
    bool repeatEdges = true;
    int32_t downsampleNumerator = 1;
    uint32_t downsampleDenominator = 1;
    std::optional<int> requestWidth; // unset: the input's size
    std::optional<int> requestHeight;
    int inputOriginX = 0;
    int inputOriginY = 0;
    LayerKind layer = LayerKind::kNormal;
    int threads = 1;
    int frames = 1;
    std::string rawPath; // empty: no raw output
    bool printParams = false;
    bool showHelp = false;
    std::string pluginPath; // empty: the module built beside the executable
};

// A command line that cannot be used; the message says which option or argument and why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Options may come before, between or after the files, as
// "--name value" or "--name=value"; "--" ends the options. One file is the output (the input is then the
// test pattern), two are input and output. --help and --params need no file.
RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments);

// The text --help prints.
std::string RenderUsage();

} // namespace render_cli
