#include "effect/pixel_transfer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include <glbinding/gl/gl.h>

#include "effect/effect_commands.h"

using hostapi::HostError;
using hostapi::HostPixelFloat;
using hostapi::HostWorld;

namespace {

constexpr uint64_t kPixelSize8 = sizeof(hostapi::HostPixel8);
constexpr uint64_t kPixelSize16 = sizeof(hostapi::HostPixel16);
constexpr uint64_t kPixelSizeFloat = sizeof(HostPixelFloat);

// The line under which the read-back's OpenGL errors are printed.
constexpr int32_t kReadBackDrainLine = 790;

// Everything the upload leaves behind: GL_UNPACK_ROW_LENGTH back at 0, no texture bound and, unless the
// upload handed the texture out, the texture deleted (also while an exception leaves).
class UploadScope {
  public:
    UploadScope() { gl::glGenTextures(1, &texture_); }
    ~UploadScope() {
        gl::glPixelStorei(gl::GL_UNPACK_ROW_LENGTH, 0);
        gl::glBindTexture(gl::GL_TEXTURE_2D, 0);
        if (texture_ != 0) {
            gl::glDeleteTextures(1, &texture_);
        }
    }
    UploadScope(const UploadScope&) = delete;
    UploadScope& operator=(const UploadScope&) = delete;

    gl::GLuint Texture() const { return texture_; }
    gl::GLuint Release() { return std::exchange(texture_, 0); }

  private:
    gl::GLuint texture_ = 0;
};

// The read buffer: a host handle, unlocked and disposed however the read-back ends.
class ReadBufferHandle {
  public:
    ReadBufferHandle(const hostapi::HostHandleSuite2* suite, uint64_t size)
        : suite_(suite), handle_(suite->newHandle(size)) {
        if (handle_ == nullptr) {
            throw static_cast<HostError>(hostapi::kErrOutOfMemory);
        }
    }
    ~ReadBufferHandle() {
        if (locked_) {
            suite_->unlockHandle(handle_);
        }
        suite_->disposeHandle(handle_);
    }
    ReadBufferHandle(const ReadBufferHandle&) = delete;
    ReadBufferHandle& operator=(const ReadBufferHandle&) = delete;

    // The buffer's address; a host that gives none ends the render with 4 before anything is read.
    unsigned char* Lock() {
        void* address = suite_->lockHandle(handle_);
        // A lock that gives no address has locked nothing, so there is nothing to unlock.
        locked_ = address != nullptr;
        if (address == nullptr) {
            throw static_cast<HostError>(hostapi::kErrOutOfMemory);
        }
        return static_cast<unsigned char*>(address);
    }

  private:
    const hostapi::HostHandleSuite2* suite_;
    hostapi::HostHandle handle_;
    bool locked_ = false;
};

// A pixel address the host handed back; none ends the render with 4 so that nothing is read from or
// written to it.
template <typename Pixel> Pixel* RequireAddress(Pixel* address) {
    if (address == nullptr) {
        throw static_cast<HostError>(hostapi::kErrOutOfMemory);
    }
    return address;
}

hostapi::HostPixel8* FirstPixel8(hostapi::HostInData* inData, HostWorld* world) {
    hostapi::HostPixel8* address = nullptr;
    inData->utils->getPixelData8(world, nullptr, &address);
    return RequireAddress(address);
}

hostapi::HostPixel16* FirstPixel16(hostapi::HostInData* inData, HostWorld* world) {
    hostapi::HostPixel16* address = nullptr;
    inData->utils->getPixelData16(world, nullptr, &address);
    return RequireAddress(address);
}

// Width x height float pixels; a count that does not fit fails as an allocation.
std::unique_ptr<HostPixelFloat[]> NewFloatBuffer(int32_t width, int32_t height) {
    if (width < 0 || height < 0) {
        throw std::bad_alloc();
    }
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (count > std::numeric_limits<size_t>::max() / sizeof(HostPixelFloat)) {
        throw std::bad_alloc();
    }
    return std::unique_ptr<HostPixelFloat[]>(new HostPixelFloat[static_cast<size_t>(count)]);
}

// Hands OpenGL exactly each row's pixels. The unpack row length counts whole pixels, so it can step over
// the host's row gaps only when the row bytes are a whole number of pixels; otherwise every row after the
// first would be read from shifted bytes, and each row is uploaded on its own instead.
void UploadFromHostMemory(int32_t width, int32_t height, int64_t rowBytes, uint64_t pixelSize,
                          gl::GLenum type, const void* pixels) {
    const auto bytesPerPixel = static_cast<int64_t>(pixelSize);
    if (rowBytes % bytesPerPixel == 0) {
        gl::glPixelStorei(gl::GL_UNPACK_ROW_LENGTH, static_cast<gl::GLint>(rowBytes / bytesPerPixel));
        gl::glTexSubImage2D(gl::GL_TEXTURE_2D, 0, 0, 0, width, height, gl::GL_RGBA, type, pixels);
        return;
    }
    gl::glPixelStorei(gl::GL_UNPACK_ROW_LENGTH, 0);
    const auto* firstRow = static_cast<const unsigned char*>(pixels);
    for (int32_t y = 0; y < height; ++y) {
        gl::glTexSubImage2D(gl::GL_TEXTURE_2D, 0, 0, y, width, 1, gl::GL_RGBA, type,
                            firstRow + static_cast<ptrdiff_t>(y) * rowBytes);
    }
}

// Copies the rows of the read buffer (readWidth pixels a row, no gaps) into an integer world. At most the
// buffer's own rows and columns are copied, so nothing is read beyond it whatever the world's size.
template <typename Pixel, typename FirstPixelFn>
void CopyRowsIntoWorld(const unsigned char* readBuffer, uint32_t readWidth, uint32_t readHeight,
                       HostWorld* destination, FirstPixelFn firstPixel) {
    const int64_t rows = std::min<int64_t>(destination->height, readHeight);
    const int64_t columns = std::min<int64_t>(destination->width, readWidth);
    if (columns <= 0) {
        return;
    }
    const size_t rowCopyBytes = static_cast<size_t>(columns) * sizeof(Pixel);
    for (int64_t y = 0; y < rows; ++y) {
        auto* first = reinterpret_cast<unsigned char*>(firstPixel());
        std::memcpy(first + y * destination->rowBytes, readBuffer + y * readWidth * sizeof(Pixel),
                    rowCopyBytes);
    }
}

} // namespace

HostError CopyPixelToBuffer(void* refcon, int32_t x, int32_t y, HostPixelFloat* in, HostPixelFloat*) {
    const auto* buffer = static_cast<const FloatBufferRefcon*>(refcon);
    buffer->pixels[static_cast<size_t>(y) * buffer->world->width + x] = *in;
    return hostapi::kErrNone;
}

HostError CopyBufferToPixel(void* refcon, int32_t x, int32_t y, HostPixelFloat*, HostPixelFloat* out) {
    const auto* buffer = static_cast<const FloatBufferRefcon*>(refcon);
    *out = buffer->pixels[static_cast<size_t>(y) * buffer->world->width + x];
    return hostapi::kErrNone;
}

gl::GLuint UploadInputTexture(HostSuites& suites, uint32_t pixelFormat, HostWorld* source,
                              HostWorld* iterationDestination, hostapi::HostInData* inData, bool repeatEdges,
                              UploadedPixelLayout& layout) {
    const int32_t width = source->width;
    const int32_t height = source->height;

    UploadScope scope;
    gl::glBindTexture(gl::GL_TEXTURE_2D, scope.Texture());
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MAG_FILTER, gl::GL_LINEAR);
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_MIN_FILTER, gl::GL_LINEAR);
    // The border colour keeps its default, transparent black.
    const gl::GLenum wrap = repeatEdges ? gl::GL_MIRRORED_REPEAT : gl::GL_CLAMP_TO_BORDER;
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_WRAP_S, wrap);
    gl::glTexParameteri(gl::GL_TEXTURE_2D, gl::GL_TEXTURE_WRAP_T, wrap);
    gl::glTexImage2D(gl::GL_TEXTURE_2D, 0, gl::GL_RGBA32F, width, height, 0, gl::GL_RGBA, gl::GL_FLOAT,
                     nullptr);

    layout.multiplier16bit = 1.0f;
    switch (pixelFormat) {
    case hostapi::kPixelFormat8: {
        layout.pixelSize = kPixelSize8;
        layout.pixelType = gl::GL_UNSIGNED_BYTE;
        const void* pixels = FirstPixel8(inData, source);
        UploadFromHostMemory(width, height, source->rowBytes, layout.pixelSize, layout.pixelType, pixels);
        break;
    }
    case hostapi::kPixelFormat16: {
        layout.pixelSize = kPixelSize16;
        layout.pixelType = gl::GL_UNSIGNED_SHORT;
        layout.multiplier16bit = kMultiplier16bit;
        const void* pixels = FirstPixel16(inData, source);
        UploadFromHostMemory(width, height, source->rowBytes, layout.pixelSize, layout.pixelType, pixels);
        break;
    }
    case hostapi::kPixelFormatFloat: {
        layout.pixelSize = kPixelSizeFloat;
        layout.pixelType = gl::GL_FLOAT;
        const std::unique_ptr<HostPixelFloat[]> buffer = NewFloatBuffer(width, height);
        FloatBufferRefcon refcon{buffer.get(), source};
        const HostError error = suites.IterateFloatSuiteAccessor()->iterate(
            inData, 0, height, source, nullptr, &refcon, CopyPixelToBuffer, iterationDestination);
        if (error != hostapi::kErrNone) {
            throw error;
        }
        // Packed rows: the row bytes are width whole pixels.
        UploadFromHostMemory(width, height,
                             static_cast<int64_t>(width) * static_cast<int64_t>(kPixelSizeFloat),
                             layout.pixelSize, layout.pixelType, buffer.get());
        break;
    }
    default:
        throw static_cast<HostError>(hostapi::kErrUnsupported);
    }
    return scope.Release();
}

void ReadBackToOutput(const TarnvellGL::TarnvellGL_EffectRenderData& renderData, HostSuites& suites,
                      HostWorld* iterationSource, HostWorld* destination, hostapi::HostInData* inData,
                      uint32_t pixelFormat, uint64_t pixelSize, gl::GLenum pixelType) {
    const uint32_t width = renderData.width;
    const uint32_t height = renderData.height;
    const uint32_t pixelCount = width * height; // at most 65535 x 65535, which fits
    ReadBufferHandle handle(suites.HandleSuite(), static_cast<uint64_t>(pixelCount) * pixelSize);
    unsigned char* readBuffer = handle.Lock();

    gl::glReadBuffer(gl::GL_COLOR_ATTACHMENT0);
    // Integer types come back clamped and scaled; a float target is read as stored.
    gl::glReadPixels(0, 0, static_cast<gl::GLsizei>(width), static_cast<gl::GLsizei>(height), gl::GL_RGBA,
                     pixelType, readBuffer);
    // A read that raised any error (out of memory, a target that cannot be read) has not filled the
    // buffer, so none of its bytes may reach the output.
    if (TarnvellGL::DrainGLErrors(kEffectSourcePath, kReadBackDrainLine).any) {
        throw static_cast<HostError>(hostapi::kErrOutOfMemory);
    }

    switch (pixelFormat) {
    case hostapi::kPixelFormat8:
        // The first pixel's address is asked again for every row.
        CopyRowsIntoWorld<hostapi::HostPixel8>(readBuffer, width, height, destination,
                                               [&] { return FirstPixel8(inData, destination); });
        break;
    case hostapi::kPixelFormat16:
        CopyRowsIntoWorld<hostapi::HostPixel16>(readBuffer, width, height, destination,
                                                [&] { return FirstPixel16(inData, destination); });
        break;
    case hostapi::kPixelFormatFloat: {
        // The callbacks index the buffer by the iterated world's size; a world larger than the buffer
        // would make them read beyond it.
        if (iterationSource->width > static_cast<int64_t>(width) ||
            iterationSource->height > static_cast<int64_t>(height)) {
            throw static_cast<HostError>(hostapi::kErrOutOfMemory);
        }
        FloatBufferRefcon refcon{reinterpret_cast<HostPixelFloat*>(readBuffer), iterationSource};
        const HostError error =
            suites.IterateFloatSuiteAccessor()->iterate(inData, 0, iterationSource->height, iterationSource,
                                                        nullptr, &refcon, CopyBufferToPixel, destination);
        if (error != hostapi::kErrNone) {
            throw error;
        }
        break;
    }
    default:
        throw static_cast<HostError>(hostapi::kErrUnsupported);
    }
}
