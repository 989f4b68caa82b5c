// A pixel buffer the simulated host hands to the effect as a world: 8-bit, 16-bit or float pixels,
// optionally with row gaps, surrounded by guard bytes (before the first row, after the last and in
// every row gap) so that a write outside the pixels is caught afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/host_types.h"

namespace testhost {

enum class PixelDepth { k8, k16, kFloat };

// Bytes of one pixel at that depth: 4, 8 or 16.
size_t PixelSizeOf(PixelDepth depth);
// The host's pixel format code for that depth (what the world suite reports).
uint32_t PixelFormatOf(PixelDepth depth);
// The bit depth the host sends in the smart blocks: 8, 16 or 32.
int16_t BitDepthOf(PixelDepth depth);

struct WorldShape {
    int32_t width = 0;
    int32_t height = 0;
    PixelDepth depth = PixelDepth::k8;
    // Bytes added to every row beyond width x pixel size (a row gap the effect must not write); a
    // multiple of the channel size (1, 2 or 4 bytes), so that every channel stays aligned.
    int32_t rowGapBytes = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

class GuardedWorld {
  public:
    explicit GuardedWorld(const WorldShape& shape);
    GuardedWorld(int32_t width, int32_t height, PixelDepth depth, int32_t rowGapBytes = 0);
    ~GuardedWorld();
    GuardedWorld(const GuardedWorld&) = delete;
    GuardedWorld& operator=(const GuardedWorld&) = delete;

    // The record handed to the effect. Its hostPrivate points back to this object.
    hostapi::HostWorld* Record() { return &record_; }
    const hostapi::HostWorld& Record() const { return record_; }
    const WorldShape& Shape() const { return shape_; }
    int32_t Width() const { return shape_.width; }
    int32_t Height() const { return shape_.height; }
    PixelDepth Depth() const { return shape_.depth; }
    int32_t RowBytes() const { return record_.rowBytes; }
    size_t PixelSize() const { return PixelSizeOf(shape_.depth); }
    uint32_t PixelFormat() const { return PixelFormatOf(shape_.depth); }

    // Pixel (x, y), row 0 first. The accessor must match the world's depth (checked: throws
    // std::logic_error otherwise) and the position must lie inside (throws std::out_of_range).
    hostapi::HostPixel8& Pixel8(int32_t x, int32_t y);
    hostapi::HostPixel16& Pixel16(int32_t x, int32_t y);
    hostapi::HostPixelFloat& PixelFloat(int32_t x, int32_t y);
    const hostapi::HostPixel8& Pixel8(int32_t x, int32_t y) const;
    const hostapi::HostPixel16& Pixel16(int32_t x, int32_t y) const;
    const hostapi::HostPixelFloat& PixelFloat(int32_t x, int32_t y) const;

    // Sets every pixel to the given channels (in host units of the world's depth).
    void Fill(double alpha, double red, double green, double blue);

    // Problems found: a guard byte changed (before the buffer, after it, or in a row gap), or the
    // record's fields no longer what the host made. Empty when the world is intact.
    std::vector<std::string> CheckIntegrity() const;
    // Restores the guard bytes and the record (after a test has looked at a deliberate fault).
    void RepairGuards();

    // Raw access for tests of the guard machinery itself.
    uint8_t* StorageBegin() { return storage_.data(); }
    size_t StorageSize() const { return storage_.size(); }
    size_t FirstPixelOffset() const { return kGuardBytes; }

    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kGuardValue = 0xA5;

  private:
    void CheckPosition(int32_t x, int32_t y, PixelDepth wanted) const;
    uint8_t* PixelAddress(int32_t x, int32_t y);
    const uint8_t* PixelAddress(int32_t x, int32_t y) const;

    WorldShape shape_;
    std::vector<uint8_t> storage_;
    hostapi::HostWorld record_{};
    hostapi::HostWorld recordAsMade_{};
};

} // namespace testhost
