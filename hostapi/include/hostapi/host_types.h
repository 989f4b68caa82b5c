// The host's basic types as the effect sees them: error codes, commands, rectangles, pixels and worlds.
// Plain C-layout records, so that the host and the plug-in module agree across the module boundary.
#pragma once

#include <cstdint>

namespace hostapi {

using HostError = int32_t;
constexpr HostError kErrNone = 0;
constexpr HostError kErrOutOfMemory = 4;        // also: no handle for the read-back buffer
constexpr HostError kErrInternalStructure = 13; // the render's world suite could not be had
constexpr HostError kErrUnsupported = 516;      // a missing suite or basic suite, an unknown pixel format
constexpr HostError kErrInterrupted = 1001;     // the abort check's answer for an interrupted render

// Command codes of the entry point.
enum HostCommand : int32_t {
    kCmdAbout = 0,
    kCmdGlobalSetup = 1,
    kCmdGlobalSetdown = 3,
    kCmdParamsSetup = 4,
    kCmdUpdateParamsUI = 14,
    kCmdSmartPreRender = 23,
    kCmdSmartRender = 24,
};

// 16.16 fixed point (angles in degrees).
using HostFixed = int32_t;

struct HostRational {
    int32_t num;
    uint32_t den;
};

// Edges in pixels; empty when left >= right or top >= bottom.
struct HostRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Opaque host objects.
typedef struct HostHandleRecord* HostHandle;
typedef struct HostEffectRecord* HostEffectRef;

// Pixel formats the world suite reports; the four bytes in memory read "argb", "ae16", "ae32".
enum HostPixelFormat : uint32_t {
    kPixelFormat8 = 0x62677261,
    kPixelFormat16 = 0x36316561,
    kPixelFormatFloat = 0x32336561,
};

// Channels in memory order alpha, red, green, blue. 16-bit full scale is 32768.
struct HostPixel8 {
    uint8_t alpha, red, green, blue;
};
struct HostPixel16 {
    uint16_t alpha, red, green, blue;
};
struct HostPixelFloat {
    float alpha, red, green, blue;
};
constexpr uint32_t kFullScale8 = 255;
constexpr uint32_t kFullScale16 = 32768;

// A block of pixels. Rows follow each other at rowBytes, which may exceed width x pixel size.
struct HostWorld {
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    int32_t originX;
    int32_t originY;
    void* pixels;
    void* hostPrivate; // the host's own bookkeeping; the effect never reads it
};

} // namespace hostapi
