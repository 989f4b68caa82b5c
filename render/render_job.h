// Drives the effect through the simulated host the way the host renders a layer: global set-up, parameter
// set-up and command 14, then for every frame smart pre-render and smart render, then global set-down.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "render/png_host_pixels.h"
#include "render/render_options.h"
#include "testhost/host.h"
#include "testhost/thread_start.h"

namespace render_cli {

// The effect answered a command with an error, or gave a result that cannot be used; the message names
// the command and the code ("the effect returned error 516 (unsupported) for smart render").
class EffectFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Global set-up, parameter set-up and command 14.
void StartEffect(testhost::Host& host);
// Global set-down.
void StopEffect(testhost::Host& host);

// Hands the option values to the host as the parameters' values, after checking each against the range
// the effect declared (throws UsageError naming the option).
void ApplyParameterValues(testhost::Host& host, const RenderOptions& options);

struct RenderedPicture {
    PackedHostPixels pixels;
    int originX = 0; // where the output's top-left pixel lies in the request's space
    int originY = 0;
};

// Called after each finished frame with the number finished so far and the total.
using FrameProgress = std::function<void(int finished, int total)>;

// Renders options.frames frames of the input over options.threads host threads, this one and others
// started with startThread. Every frame must come out the same; the picture is that of the frames. The
// input lies at options.inputOrigin in the request's space. Throws EffectFailure; or std::runtime_error
// ("cannot start render thread 3 of 8: Resource temporarily unavailable") when a thread cannot start,
// once the threads that did start have stopped.
RenderedPicture RenderFrames(testhost::Host& host, const RenderOptions& options,
                             const PackedHostPixels& input, const FrameProgress& progress,
                             const testhost::ThreadStart& startThread = testhost::StartSystemThread);

} // namespace render_cli
