/*
 * Runs the effect through the simulated host: it starts and stops the effect, checks the option
 * values against the parameters the effect declared and sets them, and renders the same frame
 * several times over several threads. For each frame, the packed input is copied into a guarded
 * input world, pre-render and render are sent, and the output world is read back into packed
 * pixels. One mutex serialises pre-render and the shared results, and an atomic counter hands out
 * frame numbers. The calls go in order: StartEffect, ApplyParameterValues, RenderFrames,
 * StopEffect.
 */
#include "render/render_job.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "render/effect_error_text.h"
#include "render/params_report.h"

namespace render_cli {
namespace {

// Positions of the parameters in the host's parameter array, as the effect adds them.
constexpr int32_t kChannelsIndex = 1;
constexpr int32_t kPositionIndex = 2;
constexpr int32_t kRotationIndex = 3;
constexpr int32_t kScaleIndex = 4;
constexpr int32_t kBlurIndex = 5;
constexpr int32_t kUnmultIndex = 7;
constexpr int32_t kRepeatEdgesIndex = 8;
// The count includes index 0, which the error message leaves out, so 13 is reported as 12
// parameters.
constexpr int32_t kExpectedParamCount = 13;
constexpr int32_t kMaxSide = 65535;

// The set-up commands pass no frame text, so their messages end with the command name.
void Check(hostapi::HostError code, const std::string& command, const std::string& frameText = "") {
    if (code != hostapi::kErrNone) {
        throw EffectFailure("the effect returned " + EffectErrorText(code) + " for " + command + frameText);
    }
}

testhost::PixelDepth ToPixelDepth(HostDepth depth) {
    switch (depth) {
    case HostDepth::k8:
        return testhost::PixelDepth::k8;
    case HostDepth::k16:
        return testhost::PixelDepth::k16;
    case HostDepth::kFloat:
        return testhost::PixelDepth::kFloat;
    }
    // Reached only with a value outside the three enumerators.
    throw std::invalid_argument("unknown host depth");
}

bool IsEmpty(const hostapi::HostRect& rect) {
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

// Example: (0, 0, 100, 50) and (20, -10, 60, 80) give (20, 0, 60, 50); rectangles that do not
// overlap give all zeros, which IsEmpty reports as empty.
hostapi::HostRect Intersect(const hostapi::HostRect& a, const hostapi::HostRect& b) {
    const hostapi::HostRect both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                                 std::min(a.bottom, b.bottom)};
    return IsEmpty(both) ? hostapi::HostRect{0, 0, 0, 0} : both;
}

std::string RectText(const hostapi::HostRect& rect) {
    return "(" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
           std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + ")";
}

// Both ends of the range the effect declared are accepted, so a value equal to validMin or
// validMax passes.
void CheckFloatInRange(const testhost::Host& host, int32_t index, const std::string& option, double value) {
    const hostapi::HostParamDef def = host.ParamDef(index);
    const auto& slider = def.u.floatSlider;
    if (value < slider.validMin || value > slider.validMax) {
        throw UsageError(option + ": '" + FormatDouble(value) + "' is outside the valid range of \"" +
                         def.name + "\" (" + FormatFloat(slider.validMin) + " to " +
                         FormatFloat(slider.validMax) + ")");
    }
}

// Guards the Set*Value calls below, which assume each index holds the parameter kind its constant
// names.
void CheckParamType(const testhost::Host& host, int32_t index, int32_t type) {
    const hostapi::HostParamDef def = host.ParamDef(index);
    if (def.type != type) {
        throw EffectFailure("the effect's parameter " + std::to_string(index) + " has type " +
                            std::to_string(def.type) + ", not " + std::to_string(type));
    }
}

// Copies the part of the packed input that the world covers; both are placed in the request's space.
void FillWorld(const PackedHostPixels& input, int inputOriginX, int inputOriginY,
               testhost::GuardedWorld& world) {
    const hostapi::HostWorld& record = *world.Record();
    const size_t pixelSize = HostPixelSize(input.depth);
    const size_t rowLength = static_cast<size_t>(record.width) * pixelSize;
    for (int32_t y = 0; y < record.height; ++y) {
        // Relies on the world's area lying inside the input's rectangle, since a negative offset
        // would wrap in these casts. Example: input origin (-10, 5) and world origin (0, 5) give
        // column 10 and row y.
        const size_t sourceRow = static_cast<size_t>(record.originY + y - inputOriginY);
        const size_t sourceColumn = static_cast<size_t>(record.originX - inputOriginX);
        const uint8_t* source = input.bytes.data() + (sourceRow * input.width + sourceColumn) * pixelSize;
        // Each world row may be wider than the packed row (rowBytes), so rows are copied one at a
        // time.
        std::memcpy(static_cast<uint8_t*>(record.pixels) + static_cast<size_t>(y) * record.rowBytes, source,
                    rowLength);
    }
}

PackedHostPixels ReadWorld(const testhost::GuardedWorld& world, HostDepth depth) {
    const hostapi::HostWorld& record = world.Record();
    PackedHostPixels pixels;
    pixels.width = record.width;
    pixels.height = record.height;
    pixels.depth = depth;
    const size_t rowLength = static_cast<size_t>(record.width) * HostPixelSize(depth);
    pixels.bytes.resize(rowLength * record.height);
    for (int32_t y = 0; y < record.height; ++y) {
        std::memcpy(pixels.bytes.data() + y * rowLength,
                    static_cast<const uint8_t*>(record.pixels) + static_cast<size_t>(y) * record.rowBytes,
                    rowLength);
    }
    return pixels;
}

// Holds references, so the options and input must outlive the render. All threads share it and
// only read it.
struct FrameSetup {
    const RenderOptions& options;
    const PackedHostPixels& input;
    hostapi::HostRect inputRect;
    hostapi::HostRect request;
    HostDepth depth;
};

RenderedPicture RenderOneFrame(testhost::Host& host, const FrameSetup& setup, const std::string& frameText,
                               std::mutex& preRenderMutex) {
    const testhost::PixelDepth pixelDepth = ToPixelDepth(setup.depth);
    testhost::PreRenderCall preRender;
    preRender.request.rect = setup.request;
    preRender.bitDepth = testhost::BitDepthOf(pixelDepth);
    // The input layer's check-out hands back the part of the layer inside the request, and the layer's
    // whole extent as the most it could return.
    preRender.layerResult.resultRect = Intersect(setup.inputRect, setup.request);
    preRender.layerResult.maxResultRect = setup.inputRect;
    hostapi::HostError code;
    {
        // Only pre-render is serialised; smart render itself runs on several threads at once.
        std::lock_guard<std::mutex> lock(preRenderMutex);
        code = host.SmartPreRender(preRender);
    }
    Check(code, "smart pre-render", frameText);

    const hostapi::HostRect inputArea = preRender.layerResult.resultRect;
    const hostapi::HostRect outputArea = preRender.output.resultRect;
    // An empty input or output area would give a zero-sized world, so such a frame is refused.
    if (IsEmpty(inputArea) || IsEmpty(outputArea)) {
        throw EffectFailure("nothing to render: the input lies outside the requested area (input " +
                            RectText(setup.inputRect) + ", request " + RectText(setup.request) + ")");
    }
    // Widened to 64 bits so that right minus left cannot overflow for extreme int32 edges before
    // the size check.
    const int64_t outputWidth = int64_t{outputArea.right} - outputArea.left;
    const int64_t outputHeight = int64_t{outputArea.bottom} - outputArea.top;
    if (outputWidth > kMaxSide || outputHeight > kMaxSide) {
        throw EffectFailure("the effect's result rectangle " + RectText(outputArea) +
                            " is more than 65535 pixels a side" + frameText);
    }

    testhost::GuardedWorld input(testhost::WorldShape{inputArea.right - inputArea.left,
                                                      inputArea.bottom - inputArea.top, pixelDepth, 0,
                                                      inputArea.left, inputArea.top});
    FillWorld(setup.input, setup.inputRect.left, setup.inputRect.top, input);
    testhost::GuardedWorld output(testhost::WorldShape{static_cast<int32_t>(outputWidth),
                                                       static_cast<int32_t>(outputHeight), pixelDepth, 0,
                                                       outputArea.left, outputArea.top});
    testhost::RenderCall render{&input, &output};
    render.bitDepth = testhost::BitDepthOf(pixelDepth);
    // The output world takes its size and place from the rectangle the effect returned from
    // pre-render.
    Check(host.SmartRender(render), "smart render", frameText);
    // The host logs every call it receives, for tests to read; nothing here reads the log, which would
    // otherwise grow with every frame. Violations are kept apart and checked at the end.
    host.ClearCalls();

    // The input world is checked too, because the effect could also write into the world it only
    // reads.
    for (const testhost::GuardedWorld* world : {&input, &output}) {
        const std::vector<std::string> problems = world->CheckIntegrity();
        if (!problems.empty()) {
            throw EffectFailure("the effect damaged the " +
                                std::string(world == &input ? "input" : "output") + " world" + frameText +
                                ": " + problems.front());
        }
    }
    // The pixels are copied out here, before both worlds are destroyed at the end of this call.
    return RenderedPicture{ReadWorld(output, setup.depth), outputArea.left, outputArea.top};
}

// The threads a render started; all are joined on every way out, since a std::thread destroyed while it
// runs ends the program.
struct JoinedThreads {
    std::vector<std::thread> threads;
    ~JoinedThreads() { JoinAll(); }
    void JoinAll() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
};

// The system's text for the error, but "out of memory" for memory running out.
std::string ErrorText(std::error_code code) {
    return code == std::errc::not_enough_memory ? "out of memory" : code.message();
}

} // namespace

void StartEffect(testhost::Host& host) {
    // The commands are sent in the host's order, and the first error stops the sequence.
    Check(host.GlobalSetup(), "global set-up");
    Check(host.ParamsSetup(), "parameter set-up");
    Check(host.UpdateParamsUI(), "update parameter interface");
}

void StopEffect(testhost::Host& host) {
    Check(host.GlobalSetdown(), "global set-down");
}

void ApplyParameterValues(testhost::Host& host, const RenderOptions& options) {
    if (host.ParamCount() != kExpectedParamCount) {
        throw EffectFailure("the effect declared " + std::to_string(host.ParamCount() - 1) +
                            " parameters instead of " + std::to_string(kExpectedParamCount - 1));
    }
    CheckParamType(host, kChannelsIndex, hostapi::kParamPopup);
    CheckParamType(host, kPositionIndex, hostapi::kParamFloatSlider);
    CheckParamType(host, kRotationIndex, hostapi::kParamAngle);
    CheckParamType(host, kScaleIndex, hostapi::kParamFloatSlider);
    CheckParamType(host, kBlurIndex, hostapi::kParamFloatSlider);
    CheckParamType(host, kUnmultIndex, hostapi::kParamCheckbox);
    CheckParamType(host, kRepeatEdgesIndex, hostapi::kParamCheckbox);

    // Choices are counted from 1, so the valid range is 1 to numChoices.
    const int16_t choices = host.ParamDef(kChannelsIndex).u.popup.numChoices;
    if (options.channels < 1 || options.channels > choices) {
        throw UsageError("--channels: '" + std::to_string(options.channels) + "' is not a choice (1 to " +
                         std::to_string(choices) + ")");
    }
    CheckFloatInRange(host, kPositionIndex, "--position", options.position);
    CheckFloatInRange(host, kScaleIndex, "--scale", options.scale);
    CheckFloatInRange(host, kBlurIndex, "--blur", options.blur);

    // Values are set only after every check has passed, so a refused option leaves all parameters
    // unchanged.
    host.SetPopupValue(kChannelsIndex, options.channels);
    host.SetFloatValue(kPositionIndex, options.position);
    host.SetAngleValue(kRotationIndex, options.rotationFixed);
    host.SetFloatValue(kScaleIndex, options.scale);
    host.SetFloatValue(kBlurIndex, options.blur);
    host.SetCheckboxValue(kUnmultIndex, options.unmult ? 1 : 0);
    host.SetCheckboxValue(kRepeatEdgesIndex, options.repeatEdges ? 1 : 0);
}

RenderedPicture RenderFrames(testhost::Host& host, const RenderOptions& options,
                             const PackedHostPixels& input, const FrameProgress& progress,
                             const testhost::ThreadStart& startThread) {
    // The same ratio is used for both axes.
    const hostapi::HostRational downsample{options.downsampleNumerator, options.downsampleDenominator};
    host.SetDownsample(downsample, downsample);
    host.SetEffectLayerFlags(static_cast<uint32_t>(options.layer));

    // Example: input origin (10, 20) and a 100 x 50 input give an input rectangle of (10, 20, 110,
    // 70). Without request sizes, the request is (0, 0, 100, 50).
    const FrameSetup setup{
        options,
        input,
        {options.inputOriginX, options.inputOriginY, options.inputOriginX + input.width,
         options.inputOriginY + input.height},
        {0, 0, options.requestWidth.value_or(input.width), options.requestHeight.value_or(input.height)},
        input.depth};

    std::mutex mutex; // guards pre-render (one at a time, as the host sends them) and the shared results
    std::atomic<int> nextFrame{0};
    // Guarded by the mutex, like picture and failure. stop and nextFrame are atomic so the loop
    // can read them without the lock.
    int finished = 0;
    std::optional<RenderedPicture> picture;
    std::optional<std::string> failure;
    std::atomic<bool> stop{false}; // the run has failed: every thread stops after the frame it is on
    // stop is set before the lock is taken, so other threads can see it as early as possible. Only
    // the first failure's text is kept.
    const auto fail = [&](std::string text) {
        stop = true;
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) {
            failure = std::move(text);
        }
    };

    const auto renderFrames = [&]() {
        // Each increment claims a distinct frame. Example: with 3 frames and 2 threads, the thread
        // that takes number 3 leaves the loop. A thread also leaves after its current frame once
        // stop is set.
        for (int frame = nextFrame++; frame < options.frames && !stop; frame = nextFrame++) {
            const std::string frameText = options.frames > 1 ? " (frame " + std::to_string(frame + 1) + "/" +
                                                                   std::to_string(options.frames) + ")"
                                                             : "";
            std::optional<RenderedPicture> rendered;
            try {
                rendered = RenderOneFrame(host, setup, frameText, mutex);
            } catch (const std::bad_alloc&) {
                fail("out of memory" + frameText);
                return;
            } catch (const std::exception& error) {
                fail(error.what());
                return;
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Another thread failed while this frame was rendering, so its result is dropped.
            if (failure) {
                return;
            }
            // The first frame to finish becomes the reference; it need not be frame 1. Every later
            // frame is compared byte for byte, origin included.
            if (!picture) {
                picture = std::move(rendered);
            } else if (picture->pixels.bytes != rendered->pixels.bytes ||
                       picture->originX != rendered->originX || picture->originY != rendered->originY) {
                // Nothing changes between frames, so a different picture means a fault in the render.
                failure =
                    "frame " + std::to_string(frame + 1) + " came out different from the frames before it";
                stop = true;
                return;
            }
            // Counted and reported under the lock, so progress calls never overlap and finished
            // goes up by one each time.
            ++finished;
            if (progress) {
                progress(finished, options.frames);
            }
        }
    };
    // Nothing may be thrown out of a thread's body; the texts of a frame's failure need memory too.
    const auto renderFramesOnThisThread = [&]() {
        try {
            renderFrames();
        } catch (const std::bad_alloc&) {
            fail("out of memory");
        }
    };

    // This thread is the first of the render threads. When another cannot start, the run fails: the
    // threads already started stop after the frame they are on. Nothing here may throw while they run.
    const int threadCount = std::min(options.threads, options.frames);
    JoinedThreads started;
    std::optional<std::error_code> startError;
    try {
        // Reserving first means push_back never needs memory once a thread is running. A thread
        // lost to a failed push_back would end the program when destroyed.
        started.threads.reserve(static_cast<size_t>(std::max(threadCount - 1, 0)));
        while (static_cast<int>(started.threads.size()) + 1 < threadCount) {
            started.threads.push_back(startThread(renderFramesOnThisThread));
        }
    } catch (const std::system_error& error) {
        startError = error.code();
    } catch (const std::bad_alloc&) {
        startError = std::make_error_code(std::errc::not_enough_memory);
    }
    // When a thread could not start, this thread renders nothing and the threads already started
    // stop after their current frame.
    if (startError) {
        stop = true;
    } else {
        renderFramesOnThisThread();
    }
    // All threads are joined before failure and picture are read, so nothing writes them any
    // longer.
    started.JoinAll();
    if (startError) {
        // The number given is the started threads, plus this one, plus the one that failed.
        // Example: one started thread gives "thread 3".
        throw std::runtime_error("cannot start render thread " + std::to_string(started.threads.size() + 2) +
                                 " of " + std::to_string(threadCount) + ": " + ErrorText(*startError));
    }
    if (failure) {
        // Frame failures are reported only when every thread started, since a start error is
        // reported first.
        throw EffectFailure(*failure);
    }
    return std::move(*picture);
}

} // namespace render_cli
