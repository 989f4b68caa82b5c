// The effect's parameters: where each sits in the host's parameter array, the id it is stored under in
// projects, its definition, and the hiding of the five that rendering never reads.
#pragma once

#include <cstdint>

#include "effect/host_suite_cache.h"
#include "hostapi/host_api.h"

// Position in the host's parameter array. The host numbers parameters in the order they are added, after
// the input layer it supplies itself, so this order is binding.
enum ParamIndex : int32_t {
    kParamIndexInputLayer = 0,
    kParamIndexChannels = 1,
    kParamIndexPosition = 2,
    kParamIndexRotation = 3,
    kParamIndexScale = 4,
    kParamIndexBlur = 5,
    kParamIndexUpdateShaders = 6,
    kParamIndexUnmult = 7,
    kParamIndexRepeatEdgePixels = 8,
    kParamIndexLeft = 9,
    kParamIndexTop = 10,
    kParamIndexRight = 11,
    kParamIndexBottom = 12,
};
// The input layer and the twelve parameters the effect adds.
constexpr int32_t kParamCount = 13;
constexpr int32_t kAddedParamCount = 12;

// The id under which the host keeps a parameter's values in projects; it differs from the index from 6 on.
// Never renumber: saved projects depend on these.
enum ParamId : int32_t {
    kParamIdChannels = 1,
    kParamIdPosition = 2,
    kParamIdRotation = 3,
    kParamIdScale = 4,
    kParamIdBlur = 5,
    kParamIdLeft = 6,
    kParamIdTop = 7,
    kParamIdRight = 8,
    kParamIdBottom = 9,
    kParamIdUpdateShaders = 10,
    kParamIdUnmult = 11,
    kParamIdRepeatEdgePixels = 12,
};

// The value of "Channels": the two colour channels that move; the third stays in place. The shaders treat
// any value other than the first two as the third.
enum ChannelPair : int32_t {
    kChannelPairRedBlue = 1,
    kChannelPairRedGreen = 2,
    kChannelPairGreenBlue = 3,
};

// One added parameter. Float slider fields apply to float sliders only, the default to every type (popup:
// the default choice; angle: degrees; checkbox: 1 on, 0 off). The text is the name, or for a checkbox its
// label (a checkbox's name is empty).
struct ParamDescription {
    ParamIndex index;
    ParamId id;
    hostapi::HostParamType type;
    const char* text;
    float defaultValue;
    float validMin;
    float validMax;
    float sliderMin;
    float sliderMax;
    int16_t displayFlags;
};

// clang-format off
inline constexpr ParamDescription kParamDescriptions[kAddedParamCount] = {
//   index                        id                        type                         text                  default  valid min/max       slider min/max  display flags
    {kParamIndexChannels,         kParamIdChannels,         hostapi::kParamPopup,        "Channels",           1.0f,    0.0f,    0.0f, 0.0f,  0.0f, 0},
    {kParamIndexPosition,         kParamIdPosition,         hostapi::kParamFloatSlider,  "Position",           0.5f, -2000.0f, 2000.0f, -100.0f, 100.0f, 0},
    {kParamIndexRotation,         kParamIdRotation,         hostapi::kParamAngle,        "Rotation",           0.0f,    0.0f,    0.0f, 0.0f,  0.0f, 0},
    {kParamIndexScale,            kParamIdScale,            hostapi::kParamFloatSlider,  "Scale",            100.0f, -1000.0f, 1000.0f, -100.0f, 100.0f, hostapi::kFloatDisplayPercent},
    {kParamIndexBlur,             kParamIdBlur,             hostapi::kParamFloatSlider,  "Blur",               0.0f,    0.0f, 1000.0f,    0.0f, 100.0f, 0},
    {kParamIndexUpdateShaders,    kParamIdUpdateShaders,    hostapi::kParamCheckbox,     "Update Shaders",     0.0f,    0.0f,    0.0f, 0.0f,  0.0f, 0},
    {kParamIndexUnmult,           kParamIdUnmult,           hostapi::kParamCheckbox,     "Unmult",             1.0f,    0.0f,    0.0f, 0.0f,  0.0f, 0},
    {kParamIndexRepeatEdgePixels, kParamIdRepeatEdgePixels, hostapi::kParamCheckbox,     "Repeat Edge Pixels", 1.0f,    0.0f,    0.0f, 0.0f,  0.0f, 0},
    {kParamIndexLeft,             kParamIdLeft,             hostapi::kParamFloatSlider,  "Left",               0.0f, -1000.0f, 1000.0f,    0.0f, 100.0f, 0},
    {kParamIndexTop,              kParamIdTop,              hostapi::kParamFloatSlider,  "Top",                0.0f, -1000.0f, 1000.0f,    0.0f, 100.0f, 0},
    {kParamIndexRight,            kParamIdRight,            hostapi::kParamFloatSlider,  "Right",              0.0f, -1000.0f, 1000.0f,    0.0f, 100.0f, 0},
    {kParamIndexBottom,           kParamIdBottom,           hostapi::kParamFloatSlider,  "Bottom",             0.0f, -1000.0f, 1000.0f,    0.0f, 100.0f, 0},
};
// clang-format on

// "Channels" choices, in ChannelPair order.
constexpr const char* kChannelsChoices = "Red & Blue|Red & Green|Green & Blue";
constexpr int16_t kChannelsChoiceCount = 3;
// Shared by every float slider.
constexpr int16_t kFloatSliderPrecision = 2;
constexpr float kFloatSliderCurveTolerance = 0.05f;

// The parameters rendering never reads, hidden in this order by UpdateParamsUI.
inline constexpr ParamIndex kHiddenParams[] = {kParamIndexLeft, kParamIndexTop, kParamIndexRight,
                                               kParamIndexBottom, kParamIndexUpdateShaders};

// Our own plug-in id in the host's project-model calls.
constexpr hostapi::AegpPluginId kNoPluginId = 0;

// Sets (hide true) or clears the hidden flag of one parameter's stream, not undoably. Gets the stream into
// *stream, flags it only when that succeeded, disposes it whenever one was handed back, and returns the
// first non-zero code of the three calls. A missing suite throws 516; a stream already obtained is
// disposed first.
hostapi::HostError HideParamStream(HostSuites& suites, ParamIndex index, hostapi::AegpEffectH effect,
                                   hostapi::AegpStreamH* stream, bool hide);
