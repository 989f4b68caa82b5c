// Parameter definitions as the host stores and hands them out.
#pragma once

#include <cstdint>

#include "hostapi/host_types.h"

namespace hostapi {

enum HostParamType : int32_t {
    kParamLayer = 0,
    kParamAngle = 3,
    kParamCheckbox = 4,
    kParamPopup = 7,
    kParamFloatSlider = 10,
};

constexpr int32_t kParamFlagCannotTimeVary = 2; // takes no keyframes
constexpr int16_t kFloatDisplayPercent = 1;     // show the value as a percentage
constexpr int32_t kParamNameSize = 32;          // 31 characters and a NUL

struct HostLayerParam {
    HostWorld world;
    int32_t defaultLayer;
};

struct HostPopupParam {
    int32_t value;
    int16_t numChoices;
    int16_t defaultChoice;
    const char* choices; // "First|Second|Third"
};

struct HostFloatSliderParam {
    double value;
    float validMin;
    float validMax;
    float sliderMin;
    float sliderMax;
    float defaultValue;
    int16_t precision;
    int16_t displayFlags;
    float curveTolerance;
    int32_t sliderFlags;
    float phase;
    float exponent;
    char valueDescription[32];
};

struct HostAngleParam {
    HostFixed value;
    HostFixed defaultValue;
};

struct HostCheckboxParam {
    int32_t value;
    uint8_t defaultValue;
    const char* label;
};

union HostParamValue {
    HostLayerParam layer;
    HostPopupParam popup;
    HostFloatSliderParam floatSlider;
    HostAngleParam angle;
    HostCheckboxParam checkbox;
};

struct HostParamDef {
    int32_t uiFlags;
    int16_t uiWidth;
    int16_t uiHeight;
    int32_t type; // HostParamType
    char name[kParamNameSize];
    int32_t id;
    int32_t flags;
    HostParamValue u;
};

// The parameter array: entry i is the definition at parameter index i.
typedef HostParamDef** HostParamArray;

} // namespace hostapi
