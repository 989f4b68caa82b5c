// Smart render: one frame from the host's buffers through the GPU passes back into the output world.
// The handler itself is declared in effect_commands.h; this header holds the pure pieces of it.
#pragma once

#include <cstdint>

#include "effect/params.h"
#include "hostapi/host_api.h"

// The parameter values one render uses, taken from the checked-out definitions.
struct RenderValues {
    float downsample; // horizontal factor; it scales both directions
    int32_t channelPair;
    double offset;     // pixels of the current resolution
    double rotation;   // radians
    double scale;      // factor
    double blurRadius; // pixels of the current resolution
    int32_t blurSteps; // taps on each side of the centre
    bool blurOn;
    bool unmult;
    bool repeatEdges;
};

// Reads the values from the thirteen definitions (indexed by ParamIndex) and the in-data block's
// horizontal downsample factor.
RenderValues TakeRenderValues(const hostapi::HostInData& inData,
                              const hostapi::HostParamDef (&defs)[kParamCount]);

// Taps on each side of the centre for a blur radius: radius x 0.33 + 10, truncated; at least 10 for any
// radius of 0 or more.
int32_t BlurStepsForRadius(double radius);

// The largest output side the 16-bit render-target size can hold.
constexpr int32_t kMaxTargetSide = 65535;
