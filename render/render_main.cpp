// tarnvell-render: renders a PNG (or a generated test pattern) through the Tarnvell effect, loaded and
// driven by the simulated host exactly as the host would, and writes the result as a PNG.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "render/file_system.h"
#include "render/output_guard.h"
#include "render/params_report.h"
#include "render/pending_outputs.h"
#include "render/png_host_pixels.h"
#include "render/png_io.h"
#include "render/render_job.h"
#include "render/render_options.h"
#include "render/standard_streams.h"
#include "render/test_pattern.h"
#include "testhost/host.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message, int exitCode = kExitFailure) {
    std::fflush(stdout);
    std::cerr << std::flush;
    std::fprintf(stderr, "tarnvell-render: %s\n", message.c_str());
    return exitCode;
}

// The module built with this program: first beside the executable as the build tree places it (so a moved
// build tree still works), then where the build put it.
std::string DefaultPluginPath() {
    const std::string candidate = render_cli::BesideThisProgram(TARNVELL_RENDER_PLUGIN_RELATIVE);
    if (!candidate.empty()) {
        try {
            if (render_cli::InspectFile(candidate).kind == render_cli::FileKind::kRegular) {
                return candidate;
            }
        } catch (const render_cli::FileSystemError&) {
            // not there to be seen: the place the build put it
        }
    }
    return TARNVELL_RENDER_PLUGIN_ABSOLUTE;
}

void ShowProgress(int finished, int total) {
    if (render_cli::IsTerminal(stderr)) {
        std::fprintf(stderr, "\rframe %d/%d%s", finished, total, finished == total ? "\n" : "");
    } else {
        std::fprintf(stderr, "frame %d/%d\n", finished, total);
    }
    std::fflush(stderr);
}

void WriteRaw(FILE* file, const render_cli::PackedHostPixels& pixels, const std::string& shownPath) {
    if (std::fwrite(pixels.bytes.data(), 1, pixels.bytes.size(), file) != pixels.bytes.size()) {
        throw std::runtime_error("cannot write '" + shownPath + "': " + std::strerror(errno));
    }
}

const char* DepthText(render_cli::HostDepth depth) {
    switch (depth) {
    case render_cli::HostDepth::k8:
        return "8-bit";
    case render_cli::HostDepth::k16:
        return "16-bit";
    case render_cli::HostDepth::kFloat:
        return "32-bit float";
    }
    return "?";
}

// Sends global set-down on the way out of a failed run, so the effect can release its contexts.
class EffectSession {
  public:
    explicit EffectSession(testhost::Host& host) : host_(host) { render_cli::StartEffect(host_); }
    ~EffectSession() {
        if (!stopped_) {
            try {
                host_.GlobalSetdown();
            } catch (const std::exception&) {
                // The run has failed already, and that failure is the one to report.
            }
        }
    }
    void Stop() {
        stopped_ = true;
        render_cli::StopEffect(host_);
    }

  private:
    testhost::Host& host_;
    bool stopped_ = false;
};

// An output named after a standard stream the program was started without (/dev/stdout with standard
// output closed) names the null device put there: refused as the closed stream would have been.
void RefuseClosedStandardStreams(const render_cli::RenderOptions& options, const std::vector<int>& closed) {
    for (const std::string* path : {&options.outputPath, &options.rawPath}) {
        const int named = path->empty() ? -1 : render_cli::DescriptorNamedBy(*path);
        if (named >= 0 && std::find(closed.begin(), closed.end(), named) != closed.end()) {
            throw std::runtime_error("cannot write '" + *path + "': " + std::strerror(EBADF));
        }
    }
}

int Run(const render_cli::RenderOptions& options, FILE* report, render_cli::PendingOutputs* outputs) {
    std::optional<render_cli::PngImage> image;
    if (!options.printParams) {
        image = options.inputPath.empty() ? render_cli::MakeTestPattern()
                                          : render_cli::ReadPng(options.inputPath);
    }
    const std::string pluginPath = options.pluginPath.empty() ? DefaultPluginPath() : options.pluginPath;
    std::unique_ptr<testhost::Host> host;
    try {
        host = std::make_unique<testhost::Host>(pluginPath);
    } catch (const std::bad_alloc&) {
        return Fail("cannot load the effect '" + pluginPath + "': out of memory");
    } catch (const std::exception& error) {
        return Fail("cannot load the effect '" + pluginPath + "': " + error.what());
    }
    EffectSession session(*host);

    if (options.printParams) {
        for (const std::string& line : render_cli::DescribeParameters(*host)) {
            std::fprintf(report, "%s\n", line.c_str());
        }
        session.Stop();
        return std::fflush(report) == 0 ? 0 : Fail("cannot print the parameters");
    }

    render_cli::ApplyParameterValues(*host, options);
    const render_cli::HostDepth depth = options.depth.value_or(
        image->bitDepth == 16 ? render_cli::HostDepth::k16 : render_cli::HostDepth::k8);
    const render_cli::PackedHostPixels input = render_cli::PngToHostPixels(*image, depth);
    image.reset();

    const render_cli::RenderedPicture picture =
        render_cli::RenderFrames(*host, options, input, options.frames > 1 ? ShowProgress : nullptr);
    session.Stop();
    const std::vector<std::string> problems = host->CheckIntegrity();
    if (!problems.empty()) {
        return Fail("the host found " + std::to_string(problems.size()) +
                    " fault(s) in the effect's calls, the first: " + problems.front());
    }

    render_cli::WritePng(outputs->Png(), options.outputPath, render_cli::HostPixelsToPng(picture.pixels));
    if (outputs->Raw()) {
        WriteRaw(outputs->Raw(), picture.pixels, options.rawPath);
    }
    outputs->Commit();
    std::fprintf(stderr, "tarnvell-render: wrote %s (%d x %d pixels at (%d, %d), %s)\n",
                 options.outputPath.c_str(), picture.pixels.width, picture.pixels.height, picture.originX,
                 picture.originY, DepthText(depth));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> closedStandardStreams;
    try {
        closedStandardStreams = render_cli::OpenTheNullDeviceOnMissingStandardStreams();
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    render_cli::RenderOptions options;
    try {
        options = render_cli::ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const render_cli::UsageError& error) {
        return Fail(std::string(error.what()) + " (see --help)", kExitUsage);
    }
    if (options.showHelp) {
        std::fputs(render_cli::RenderUsage().c_str(), stdout);
        return 0;
    }

    try {
        // Opened before the effect's diagnostics are moved off standard output, so that an output named
        // /dev/stdout is the program's standard output; and before rendering, so that an unwritable place
        // fails at once. Removed unless committed.
        std::optional<render_cli::PendingOutputs> outputs;
        if (!options.printParams) {
            render_cli::RefuseOutputsOverTheInput(options);
            RefuseClosedStandardStreams(options, closedStandardStreams);
            outputs.emplace(options.outputPath, options.rawPath);
        }
        // The effect prints its diagnostics on the process's standard output; they go to standard error,
        // so that they never mix with the report --params prints.
        FILE* report = render_cli::KeepStandardOutputAndSendPrintingToStandardError();
        return Run(options, report, outputs ? &*outputs : nullptr);
    } catch (const render_cli::UsageError& error) {
        return Fail(std::string(error.what()) + " (see --help)", kExitUsage);
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}
