// The blocks the host passes with every command: in-data with its callbacks, out-data, and the extra
// blocks of smart pre-render and smart render.
#pragma once

#include <cstdint>

#include "hostapi/host_params.h"
#include "hostapi/host_suites.h"
#include "hostapi/host_types.h"

namespace hostapi {

// Filled by the host. Each entry takes the HostEffectRef that HostInData::effectRef carries, and
// any HostError other than kErrNone reports a failure.
struct HostInteractCallbacks {
    // index -1 appends after the parameters already added.
    HostError (*addParam)(HostEffectRef effect, int32_t index, HostParamDef* def);
    // Time comes as the triple time, timeStep and timeScale, the same types as HostInData's
    // currentTime, timeStep and timeScale. The host writes the parameter's definition at that time
    // into def.
    HostError (*checkoutParam)(HostEffectRef effect, int32_t index, int32_t time, int32_t timeStep,
                               uint32_t timeScale, HostParamDef* def);
    HostError (*checkinParam)(HostEffectRef effect, HostParamDef* def);
    // Its answer for an interrupted render is kErrInterrupted.
    HostError (*abortCheck)(HostEffectRef effect);
};

struct HostUtilityCallbacks {
    void (*disposeHandle)(HostHandle handle);
    HostError (*ansiCopy)(char* destination, const char* source);
    HostError (*ansiPrint)(char* destination, const char* format, ...);
    // With no pixel given, the address of the world's first pixel.
    HostError (*getPixelData8)(HostWorld* world, HostPixel8* pixel, HostPixel8** address);
    // The 16-bit counterpart of getPixelData8, taking a HostPixel16 in place of a HostPixel8.
    HostError (*getPixelData16)(HostWorld* world, HostPixel16* pixel, HostPixel16** address);
};

struct HostInData {
    HostInteractCallbacks inter;
    // Held through a pointer, unlike inter, which sits inside the block itself.
    const HostUtilityCallbacks* utils;
    HostEffectRef effectRef;
    int32_t currentTime;
    int32_t timeStep;
    uint32_t timeScale;
    HostRational downsampleX;
    HostRational downsampleY;
    HostHandle sequenceData;
    const HostBasicSuite* basicSuite; // may be null
};

// A single bit, so it can be ORed into outFlags together with any other flags.
constexpr int32_t kOutFlagDisplayErrorMessage = 0x100;
constexpr int32_t kReturnMessageSize = 256;

struct HostOutData {
    uint32_t version;
    int32_t outFlags;
    int32_t outFlags2;
    int32_t numParams;
    HostHandle sequenceData;
    // A fixed buffer of kReturnMessageSize bytes. Text written here must fit together with its
    // terminating NUL.
    char returnMessage[kReturnMessageSize];
};

// ---- Smart pre-render ----

struct HostRenderRequest {
    HostRect rect;
    int32_t field;
    int32_t channelMask;
    // Used as a flag, zero or nonzero.
    uint8_t preserveRgbOfZeroAlpha;
};

struct HostCheckoutResult {
    HostRect resultRect;
    HostRect maxResultRect;
    int32_t solid;
};

struct HostPreRenderInput {
    HostRenderRequest outputRequest;
    int16_t bitDepth;
};

// A bit for HostPreRenderOutput::flags, which has the same int16_t type.
constexpr int16_t kPreRenderReturnsExtraPixels = 1;

struct HostPreRenderOutput {
    HostRect resultRect;
    HostRect maxResultRect;
    uint8_t solid;
    int16_t flags;
    // An untyped pointer. HostSmartRenderInput has a field of the same name and type.
    void* preRenderData;
};

struct HostPreRenderCallbacks {
    // checkoutId identifies this checkout. checkoutLayerPixels in the smart-render callbacks takes
    // an id of the same type to fetch that layer's pixels.
    HostError (*checkoutLayer)(HostEffectRef effect, int32_t paramIndex, int32_t checkoutId,
                               const HostRenderRequest* request, int32_t time, int32_t timeStep,
                               uint32_t timeScale, HostCheckoutResult* result);
};

// The blocks reached through EffectMainFunc's extra argument during smart pre-render. Input,
// output and callbacks are all held by pointer.
struct HostPreRenderExtra {
    HostPreRenderInput* input;
    HostPreRenderOutput* output;
    const HostPreRenderCallbacks* cb;
};

// ---- Smart render ----

struct HostSmartRenderInput {
    int16_t bitDepth;
    void* preRenderData;
};

struct HostSmartRenderCallbacks {
    // The host writes a pointer to a world into *pixels.
    HostError (*checkoutLayerPixels)(HostEffectRef effect, int32_t checkoutId, HostWorld** pixels);
    HostError (*checkoutOutput)(HostEffectRef effect, HostWorld** output);
};

struct HostSmartRenderExtra {
    HostSmartRenderInput* input;
    const HostSmartRenderCallbacks* cb;
};

// The plug-in's one entry point.
typedef HostError (*EffectMainFunc)(int32_t command, HostInData* inData, HostOutData* outData,
                                    HostParamArray params, HostWorld* output, void* extra);
// The function of type EffectMainFunc is looked up under this name, so it must be exported under
// exactly this name.
constexpr const char* kEntryPointName = "EffectMain";

} // namespace hostapi
