// What the tests of tarnvell-render as a separate process share: a scratch directory to run it in, the
// run with its exit code and messages, and pictures to give it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "render/png_io.h"
#include "scratch_dir.h"

namespace render_cli_test {

using render_cli::PngImage;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The renderer's own lines on standard error (the effect's diagnostics go there as well).
    std::vector<std::string> OwnErrorLines() const {
        std::vector<std::string> own;
        for (const std::string& line : Lines(err)) {
            if (line.rfind("tarnvell-render: ", 0) == 0) {
                own.push_back(line);
            }
        }
        return own;
    }
};

// Runs the renderer in `dir` with the arguments; captures both streams.
inline RunResult RunRenderer(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    tarnvell_test::ChildRun child = tarnvell_test::RunChild(dir.Path(), TARNVELL_RENDER_PATH, arguments);
    RunResult run;
    run.exitCode = child.exitCode;
    run.out = std::move(child.out);
    run.err = std::move(child.err);
    return run;
}

// An opaque 16-bit RGB picture whose every pixel differs: smooth ramps, so that the effect's sampling a
// thousandth of a pixel off (its stand-in for a zero offset) changes nothing visible.
inline PngImage RampPicture(int width, int height) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.bitDepth = 16;
    image.channels = 3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.samples.push_back(static_cast<uint16_t>(1000 + x * 300));
            image.samples.push_back(static_cast<uint16_t>(2000 + y * 500));
            image.samples.push_back(static_cast<uint16_t>(30000 + (x + y) * 100));
        }
    }
    return image;
}

// The effect as an identity: no offset, turn, scale or blur, no un-multiply.
inline const std::vector<std::string> kIdentity = {"--position", "0", "--unmult", "off"};

inline std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The sample a PNG of that bit depth holds for a 16-bit PNG sample p after a trip through the host.
inline int ExpectedSample(int p, int outputBits) {
    return outputBits == 8 ? (p * 255 + 32767) / 65535 : p;
}

} // namespace render_cli_test
