// Smart render: the intake of the host's buffers and parameters, the thread's own OpenGL context, the
// upload, the passes, the read-back and the un-multiply, with the host's context put back afterwards.
#include "effect/smart_render.h"

#include <cmath>
#include <limits>
#include <memory>

#include <glbinding/gl/gl.h>

#include "effect/effect_commands.h"
#include "effect/effect_state.h"
#include "effect/host_suite_cache.h"
#include "effect/pixel_transfer.h"
#include "effect/render_contexts.h"
#include "effect/render_passes.h"
#include "effect/unmult.h"
#include "opengl/gl_base.h"

using hostapi::HostError;
using hostapi::HostWorld;

namespace {

constexpr int32_t kUploadDrainLine = 660;
// The line under which errors still pending when the frame leaves its context are printed.
constexpr int32_t kFrameEndDrainLine = 800;
// The check-out id under which smart pre-render asked for the input layer.
constexpr int32_t kInputCheckoutId = 0;
constexpr double kFixedOne = 65536.0;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr const char* kWorldSuiteMessage = "Not able to acquire the world suite.";

// "PF World Suite" v2, acquired from the basic suite itself for the length of the render and released
// only when it was acquired.
class WorldSuiteLease {
  public:
    explicit WorldSuiteLease(const hostapi::HostBasicSuite* basicSuite) : basicSuite_(basicSuite) {
        const void* suite = nullptr;
        const HostError error =
            basicSuite_->acquireSuite(hostapi::kWorldSuiteName, hostapi::kWorldSuiteVersion, &suite);
        if (error == hostapi::kErrNone && suite != nullptr) {
            suite_ = static_cast<const hostapi::HostWorldSuite2*>(suite);
        }
    }
    ~WorldSuiteLease() {
        if (suite_ != nullptr) {
            basicSuite_->releaseSuite(hostapi::kWorldSuiteName, hostapi::kWorldSuiteVersion);
        }
    }
    WorldSuiteLease(const WorldSuiteLease&) = delete;
    WorldSuiteLease& operator=(const WorldSuiteLease&) = delete;

    const hostapi::HostWorldSuite2* Get() const { return suite_; }

  private:
    const hostapi::HostBasicSuite* basicSuite_;
    const hostapi::HostWorldSuite2* suite_ = nullptr;
};

// The input texture of one render. While an exception leaves the render it is deleted here, with the
// thread's context still current; on the ordinary road the render deletes it itself after the read-back.
class InputTexture {
  public:
    InputTexture() = default;
    ~InputTexture() { Delete(); }
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    void Adopt(gl::GLuint name) { name_ = name; }
    gl::GLuint Name() const { return name_; }
    void Delete() {
        if (name_ != 0) {
            gl::glDeleteTextures(1, &name_);
            name_ = 0;
        }
    }

  private:
    gl::GLuint name_ = 0;
};

// Leaves the thread's context with no OpenGL error pending however the frame ends: an error left behind
// would be found by the next frame's first drain and fail that healthy frame. What it finds is only
// printed; the frame's result is settled by then. The ordinary road sweeps right after its last OpenGL
// calls; while an exception leaves the render, the destructor sweeps with the context still current.
class FrameErrorSweep {
  public:
    FrameErrorSweep() = default;
    ~FrameErrorSweep() { Sweep(); }
    FrameErrorSweep(const FrameErrorSweep&) = delete;
    FrameErrorSweep& operator=(const FrameErrorSweep&) = delete;

    void Sweep() {
        if (!swept_) {
            swept_ = true;
            TarnvellGL::DrainGLErrors(kEffectSourcePath, kFrameEndDrainLine);
        }
    }

  private:
    bool swept_ = false;
};

bool CheckboxOn(const hostapi::HostParamDef& def) {
    return (def.u.checkbox.value & 0xFF) != 0;
}

hostapi::HostIterateFunc UnmultRoutineFor(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case hostapi::kPixelFormat8:
        return UnmultColumn8;
    case hostapi::kPixelFormat16:
        return UnmultColumn16;
    default:
        return UnmultColumnFloat;
    }
}

bool FitsRenderTarget(const HostWorld& output) {
    return output.width >= 0 && output.height >= 0 && output.width <= kMaxTargetSide &&
           output.height <= kMaxTargetSide;
}

// Everything of the render that needs OpenGL (steps from saving the host's context to putting it back).
// Throws host codes as integers, faults and allocation failures as they come.
void RenderOnThisThread(hostapi::HostInData* inData, HostSuites& suites,
                        const hostapi::HostWorldSuite2& worldSuite, HostWorld* input, HostWorld* output,
                        const RenderValues& values) {
    // Destroyed in reverse: the error sweep and the texture (context still current), the holder, then the
    // host's context.
    TarnvellGL::SavedGLContext savedContext;
    std::shared_ptr<TarnvellGL::TarnvellGL_EffectRenderData> renderData = GetRenderContextForThread();
    InputTexture inputTexture;

    if (!renderData->started) {
        renderData->OpenHiddenContext(gCommonData.get());
        renderData->started = true; // only after a start that succeeded, so a failed one is retried
    }
    const TarnvellGL::ContextEntry entry = renderData->EnterRenderContext();
    if (entry != TarnvellGL::ContextEntry::Entered) {
        // No OpenGL call may follow: whatever is current now is not ours, possibly the host's. The host's
        // context is put back as the render unwinds.
        if (entry == TarnvellGL::ContextEntry::WindowGone) {
            // Such a holder can never be entered again; the thread's next render starts a new one.
            ForgetRenderContextForThread(renderData);
        }
        throw TarnvellGL::TarnvellGL_Fault(TarnvellGL::FaultOsCall);
    }
    FrameErrorSweep errorSweep;

    const int32_t width = output->width;
    const int32_t height = output->height;
    renderData->width = static_cast<uint16_t>(width);
    renderData->height = static_cast<uint16_t>(height);
    TarnvellGL::RebuildRenderTargets(*renderData, static_cast<uint16_t>(width),
                                     static_cast<uint16_t>(height));

    uint32_t pixelFormat = kPixelFormatNotAsked;
    const HostError formatError = worldSuite.getPixelFormat(output, &pixelFormat);
    if (formatError != hostapi::kErrNone) {
        throw formatError;
    }

    UploadedPixelLayout layout;
    inputTexture.Adopt(
        UploadInputTexture(suites, pixelFormat, input, input, inData, values.repeatEdges, layout));
    DrainUploadErrors(kUploadDrainLine);

    RenderPassInputs passInputs{};
    passInputs.targetWidth = width;
    passInputs.targetHeight = height;
    passInputs.inputWidth = input->width;
    passInputs.inputHeight = input->height;
    passInputs.inputOriginX = input->originX;
    passInputs.inputOriginY = input->originY;
    passInputs.outputOriginX = output->originX;
    passInputs.outputOriginY = output->originY;
    passInputs.channelPair = values.channelPair;
    passInputs.offset = values.offset;
    passInputs.rotation = values.rotation;
    passInputs.scale = values.scale;
    passInputs.blurRadius = values.blurRadius;
    passInputs.blurSteps = values.blurSteps;
    passInputs.blurOn = values.blurOn;
    passInputs.multiplier16bit = layout.multiplier16bit;
    RunRenderPasses(*renderData, inputTexture.Name(), passInputs);

    ReadBackToOutput(*renderData, suites, output, output, inData, pixelFormat, layout.pixelSize,
                     layout.pixelType);

    gl::glFlush();
    gl::glBindFramebuffer(gl::GL_FRAMEBUFFER, 0);
    gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
    inputTexture.Delete();
    errorSweep.Sweep();

    if (values.unmult) {
        // The routines read the copy; it lives until the iteration has returned.
        HostWorld worldCopy = *output;
        const hostapi::HostIterateFunc routine = UnmultRoutineFor(pixelFormat);
        suites.IterateSuite()->genericIterate(output->width, &worldCopy, routine);
    }

    renderData.reset();
}

} // namespace

int32_t BlurStepsForRadius(double radius) {
    const double steps = radius * 0.33 + 10.0;
    // Beyond the range of the result (or not a number) the conversion would be undefined; such radii
    // lie far outside "Blur"'s range, and a radius that is not a number turns the blur off anyway.
    if (std::isnan(steps)) {
        return 10;
    }
    if (steps >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (steps <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(steps);
}

RenderValues TakeRenderValues(const hostapi::HostInData& inData,
                              const hostapi::HostParamDef (&defs)[kParamCount]) {
    RenderValues values{};
    // The vertical factor is never read: the horizontal one scales both directions.
    values.downsample =
        static_cast<float>(inData.downsampleX.num) / static_cast<float>(inData.downsampleX.den);
    values.channelPair = defs[kParamIndexChannels].u.popup.value;
    values.offset = values.downsample * defs[kParamIndexPosition].u.floatSlider.value;
    values.rotation =
        static_cast<double>(defs[kParamIndexRotation].u.angle.value) / kFixedOne * kRadiansPerDegree;
    values.scale = defs[kParamIndexScale].u.floatSlider.value * 0.01;
    values.blurRadius = values.downsample * defs[kParamIndexBlur].u.floatSlider.value;
    values.blurSteps = BlurStepsForRadius(values.blurRadius);
    values.blurOn = values.blurRadius > 0.0;
    values.unmult = CheckboxOn(defs[kParamIndexUnmult]);
    values.repeatEdges = CheckboxOn(defs[kParamIndexRepeatEdgePixels]);
    return values;
}

HostError SmartRender(hostapi::HostInData* inData, hostapi::HostOutData* outData,
                      hostapi::HostSmartRenderExtra* extra) {
    HostSuites suites(inData->basicSuite);
    WorldSuiteLease worldSuite(inData->basicSuite);
    if (worldSuite.Get() == nullptr) {
        outData->outFlags |= hostapi::kOutFlagDisplayErrorMessage;
        inData->utils->ansiPrint(outData->returnMessage, kWorldSuiteMessage);
        throw static_cast<HostError>(hostapi::kErrInternalStructure);
    }

    HostWorld* input = nullptr;
    HostWorld* output = nullptr;
    HostError error = extra->cb->checkoutLayerPixels(inData->effectRef, kInputCheckoutId, &input);
    if (error == hostapi::kErrNone) {
        error = extra->cb->checkoutOutput(inData->effectRef, &output);
    }

    hostapi::HostParamDef defs[kParamCount] = {};
    for (int32_t index = 0; index < kParamCount && error == hostapi::kErrNone; ++index) {
        error = inData->inter.checkoutParam(inData->effectRef, index, inData->currentTime, inData->timeStep,
                                            inData->timeScale, &defs[index]);
    }
    const RenderValues values = TakeRenderValues(*inData, defs);
    for (hostapi::HostParamDef& def : defs) {
        const HostError checkinError = inData->inter.checkinParam(inData->effectRef, &def);
        if (error == hostapi::kErrNone) {
            error = checkinError;
        }
    }
    if (error != hostapi::kErrNone) {
        return error;
    }

    // A host that answers success without a world, or with an output larger than a render target can
    // be, gets a plain failure before any OpenGL work and before any of its memory is touched.
    if (input == nullptr || output == nullptr || !FitsRenderTarget(*output)) {
        return hostapi::kErrOutOfMemory;
    }

    try {
        RenderOnThisThread(inData, suites, *worldSuite.Get(), input, output, values);
    } catch (HostError code) {
        return code;
    } catch (...) {
        return hostapi::kErrOutOfMemory;
    }
    return inData->inter.abortCheck(inData->effectRef);
}
