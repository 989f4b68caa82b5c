// Moving pixels between the host's worlds and OpenGL: the upload of the input world into a new
// floating-point texture and the read-back of the bound render target into the output world, at the
// host's three bit depths. Float worlds go through a packed buffer filled and emptied per pixel by the
// host's float iteration.
#pragma once

#include <cstdint>

#include <glbinding/gl/types.h>

#include "effect/host_suite_cache.h"
#include "hostapi/host_api.h"
#include "opengl/gl_base.h"

// The format code the render starts with: none of the host's three, so a format never asked for
// cannot pass for a real one.
constexpr uint32_t kPixelFormatNotAsked = 0x66646162;

// OpenGL normalises an uploaded 16-bit value by 65535 while the host's full scale is 32768; the channel
// pass corrects its colour-times-alpha products by this factor (exactly 65535/32768).
constexpr float kMultiplier16bit = 65535.0f / 32768.0f;

// The refcon of the float iteration's per-pixel callbacks.
struct FloatBufferRefcon {
    hostapi::HostPixelFloat* pixels; // width x height pixels, rows without gaps
    hostapi::HostWorld* world;       // its width is the buffer's row length
};

// Stores the input pixel at pixels[y * world width + x]; writes nothing through the output pixel.
hostapi::HostError CopyPixelToBuffer(void* refcon, int32_t x, int32_t y, hostapi::HostPixelFloat* in,
                                     hostapi::HostPixelFloat* out);
// Copies pixels[y * world width + x] into the output pixel; reads nothing of the input pixel.
hostapi::HostError CopyBufferToPixel(void* refcon, int32_t x, int32_t y, hostapi::HostPixelFloat* in,
                                     hostapi::HostPixelFloat* out);

// What the upload tells the rest of the render about the host's pixels.
struct UploadedPixelLayout {
    uint64_t pixelSize = 0;       // bytes per host pixel
    gl::GLenum pixelType{};       // GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_FLOAT
    float multiplier16bit = 1.0f; // the channel pass's correction for 16-bit pixels
};

// Makes a GL_RGBA32F texture of the source world's size holding its pixels (texel r = alpha, g = red,
// b = green, a = blue), wrapped mirrored when repeatEdges is set and with a transparent black border
// otherwise. Leaves no texture bound and GL_UNPACK_ROW_LENGTH at 0. Throws 516 for an unknown pixel
// format, a host code when a host call fails, 4 when the host gives no pixel address, and
// std::bad_alloc when the float buffer cannot be had; on every failure the texture is deleted.
gl::GLuint UploadInputTexture(HostSuites& suites, uint32_t pixelFormat, hostapi::HostWorld* source,
                              hostapi::HostWorld* iterationDestination, hostapi::HostInData* inData,
                              bool repeatEdges, UploadedPixelLayout& layout);

// Reads the bound framebuffer's colour attachment 0 (renderData.width x renderData.height) into the
// destination world at its bit depth; row gaps of the destination are left untouched. Throws 516 for an
// unknown pixel format, a host code when a host call fails, and 4 when the host gives no buffer or the
// read raises an OpenGL error (printed; the destination is then left as it was).
void ReadBackToOutput(const TarnvellGL::TarnvellGL_EffectRenderData& renderData, HostSuites& suites,
                      hostapi::HostWorld* iterationSource, hostapi::HostWorld* destination,
                      hostapi::HostInData* inData, uint32_t pixelFormat, uint64_t pixelSize,
                      gl::GLenum pixelType);
