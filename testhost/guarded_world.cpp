/*
 * Pixel buffers ("worlds") handed to an effect, with guard bytes around them so that stray writes
 * can be detected. Each GuardedWorld holds one vector: a guard block, the rows (pixels plus an
 * optional gap), and a second guard block. The guards and row gaps are filled with kGuardValue,
 * and a snapshot of the record is kept. CheckIntegrity later reports any changed guard byte or
 * record field. Every live world registers itself in a process-wide set under a mutex, so
 * FindWorld can map a record from the effect back to its world and CheckLiveWorlds can sweep them
 * all. The pixel accessors check depth and bounds and address rows through the snapshot.
 */
#include "testhost/guarded_world.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "testhost/world_registry.h"

namespace testhost {

namespace {

// Function-local statics are created on first use, so registration works even from other static
// initialisers.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<GuardedWorld*>& Registry() {
    static std::set<GuardedWorld*> worlds;
    return worlds;
}

const char* DepthName(PixelDepth depth) {
    switch (depth) {
    case PixelDepth::k8:
        return "8-bit";
    case PixelDepth::k16:
        return "16-bit";
    case PixelDepth::kFloat:
        return "float";
    }
    return "?";
}

// NaN and negative values give 0; other values are clamped to the maximum and rounded half away
// from zero. For example, 127.5 gives 128, and 300 with maximum 255 gives 255.
template <typename Channel> Channel ToChannel(double value, double maximum) {
    if (std::isnan(value) || value < 0.0) {
        return 0;
    }
    return static_cast<Channel>(std::lround(std::min(value, maximum)));
}

} // namespace

void RegisterWorld(GuardedWorld* world) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(world);
}

void UnregisterWorld(GuardedWorld* world) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(world);
}

// A record is matched first by its address against each world's own record.
GuardedWorld* FindWorld(const hostapi::HostWorld* record) {
    if (record == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (GuardedWorld* world : Registry()) {
        if (static_cast<const GuardedWorld*>(world)->Record().pixels == record->pixels &&
            &static_cast<const GuardedWorld*>(world)->Record() == record) {
            return world;
        }
    }
    // A copy of a world record (the effect may copy one) still leads to its world through hostPrivate.
    auto* owner = static_cast<GuardedWorld*>(record->hostPrivate);
    // The owner must still be registered before it is dereferenced, and its pixel pointer must
    // match. A stale or foreign hostPrivate therefore gives nullptr.
    if (owner != nullptr && Registry().count(owner) != 0 &&
        static_cast<const GuardedWorld*>(owner)->Record().pixels == record->pixels) {
        return owner;
    }
    return nullptr;
}

// The registry lock is held for the whole sweep, so no world can unregister and be destroyed while
// it is being checked.
std::vector<std::string> CheckLiveWorlds() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<std::string> problems;
    for (const GuardedWorld* world : Registry()) {
        for (std::string& problem : world->CheckIntegrity()) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

size_t PixelSizeOf(PixelDepth depth) {
    switch (depth) {
    case PixelDepth::k8:
        return sizeof(hostapi::HostPixel8);
    case PixelDepth::k16:
        return sizeof(hostapi::HostPixel16);
    case PixelDepth::kFloat:
        return sizeof(hostapi::HostPixelFloat);
    }
    return 0;
}

uint32_t PixelFormatOf(PixelDepth depth) {
    switch (depth) {
    case PixelDepth::k8:
        return hostapi::kPixelFormat8;
    case PixelDepth::k16:
        return hostapi::kPixelFormat16;
    case PixelDepth::kFloat:
        return hostapi::kPixelFormatFloat;
    }
    return 0;
}

int16_t BitDepthOf(PixelDepth depth) {
    switch (depth) {
    case PixelDepth::k8:
        return 8;
    case PixelDepth::k16:
        return 16;
    case PixelDepth::kFloat:
        return 32;
    }
    return 0;
}

GuardedWorld::GuardedWorld(int32_t width, int32_t height, PixelDepth depth, int32_t rowGapBytes)
    : GuardedWorld(WorldShape{width, height, depth, rowGapBytes, 0, 0}) {}

GuardedWorld::GuardedWorld(const WorldShape& shape) : shape_(shape) {
    if (shape.width < 0 || shape.height < 0) {
        throw std::invalid_argument("GuardedWorld: width and height cannot be negative");
    }
    // Every channel of every row stays aligned to its type; an 8-bit world may have a gap of any bytes.
    const int32_t channelSize = static_cast<int32_t>(PixelSizeOf(shape.depth) / 4);
    if (shape.rowGapBytes < 0 || shape.rowGapBytes % channelSize != 0) {
        throw std::invalid_argument(
            "GuardedWorld: the row gap must be a non-negative multiple of the channel size in bytes");
    }
    // For example, width 10 at 8 bits with a gap of 4 gives 10 * 4 + 4 = 44 row bytes, and the
    // storage holds 2 * kGuardBytes + 44 * height bytes.
    const size_t rowBytes = static_cast<size_t>(shape.width) * PixelSizeOf(shape.depth) + shape.rowGapBytes;
    storage_.assign(kGuardBytes + rowBytes * static_cast<size_t>(shape.height) + kGuardBytes, 0);
    record_.width = shape.width;
    record_.height = shape.height;
    record_.rowBytes = static_cast<int32_t>(rowBytes);
    record_.originX = shape.originX;
    record_.originY = shape.originY;
    record_.pixels = storage_.data() + kGuardBytes;
    // Lets FindWorld reach this world from a copy of the record.
    record_.hostPrivate = this;
    // This snapshot is the reference that CheckIntegrity compares against and RepairGuards
    // restores from.
    recordAsMade_ = record_;
    RepairGuards();
    // The world is registered last, only once it is fully built and guarded.
    RegisterWorld(this);
}

GuardedWorld::~GuardedWorld() {
    UnregisterWorld(this);
}

// Restoring the record first means the row loop below uses the snapshot's rowBytes, not a value
// the effect may have changed.
void GuardedWorld::RepairGuards() {
    record_ = recordAsMade_;
    std::memset(storage_.data(), kGuardValue, kGuardBytes);
    std::memset(storage_.data() + storage_.size() - kGuardBytes, kGuardValue, kGuardBytes);
    const size_t used = static_cast<size_t>(shape_.width) * PixelSize();
    for (int32_t y = 0; y < shape_.height; ++y) {
        uint8_t* row = storage_.data() + kGuardBytes + static_cast<size_t>(y) * record_.rowBytes;
        std::memset(row + used, kGuardValue, static_cast<size_t>(shape_.rowGapBytes));
    }
}

std::vector<std::string> GuardedWorld::CheckIntegrity() const {
    std::vector<std::string> problems;
    std::ostringstream name;
    name << "world " << shape_.width << "x" << shape_.height << " (" << DepthName(shape_.depth) << ")";
    // Counts the changed bytes in the range and reports where the first one is, relative to the
    // start of the range.
    auto checkRange = [&](size_t begin, size_t length, const std::string& where) {
        size_t changed = 0;
        size_t first = 0;
        for (size_t i = 0; i < length; ++i) {
            if (storage_[begin + i] != kGuardValue) {
                if (changed++ == 0) {
                    first = i;
                }
            }
        }
        if (changed != 0) {
            std::ostringstream text;
            text << name.str() << ": " << changed << " guard byte(s) changed " << where << " (first at +"
                 << first << ")";
            problems.push_back(text.str());
        }
    };
    checkRange(0, kGuardBytes, "before the first row");
    const size_t used = static_cast<size_t>(shape_.width) * PixelSize();
    for (int32_t y = 0; y < shape_.height; ++y) {
        // The gaps are located through the snapshot, so a tampered rowBytes cannot shift where
        // they are checked.
        const size_t rowStart = kGuardBytes + static_cast<size_t>(y) * recordAsMade_.rowBytes;
        checkRange(rowStart + used, static_cast<size_t>(shape_.rowGapBytes),
                   "in the gap of row " + std::to_string(y));
    }
    checkRange(storage_.size() - kGuardBytes, kGuardBytes, "after the last row");

    // Fields are widened to long long so that a single comparison covers every field type.
    auto checkField = [&](const char* field, long long now, long long made) {
        if (now != made) {
            std::ostringstream text;
            text << name.str() << ": the record's " << field << " was changed from " << made << " to " << now;
            problems.push_back(text.str());
        }
    };
    checkField("width", record_.width, recordAsMade_.width);
    checkField("height", record_.height, recordAsMade_.height);
    checkField("rowBytes", record_.rowBytes, recordAsMade_.rowBytes);
    checkField("originX", record_.originX, recordAsMade_.originX);
    checkField("originY", record_.originY, recordAsMade_.originY);
    if (record_.pixels != recordAsMade_.pixels || record_.hostPrivate != recordAsMade_.hostPrivate) {
        problems.push_back(name.str() + ": the record's pixel or host pointer was changed");
    }
    return problems;
}

// The wrong depth is a logic_error and a position outside the world is out_of_range; both throw
// before any address is formed.
void GuardedWorld::CheckPosition(int32_t x, int32_t y, PixelDepth wanted) const {
    if (wanted != shape_.depth) {
        throw std::logic_error(std::string("GuardedWorld: ") + DepthName(wanted) + " access to a " +
                               DepthName(shape_.depth) + " world");
    }
    if (x < 0 || y < 0 || x >= shape_.width || y >= shape_.height) {
        throw std::out_of_range("GuardedWorld: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") lies outside the world");
    }
}

// No checks are made here; every public accessor calls CheckPosition first.
uint8_t* GuardedWorld::PixelAddress(int32_t x, int32_t y) {
    return storage_.data() + kGuardBytes + static_cast<size_t>(y) * recordAsMade_.rowBytes +
           static_cast<size_t>(x) * PixelSize();
}

const uint8_t* GuardedWorld::PixelAddress(int32_t x, int32_t y) const {
    return storage_.data() + kGuardBytes + static_cast<size_t>(y) * recordAsMade_.rowBytes +
           static_cast<size_t>(x) * PixelSize();
}

hostapi::HostPixel8& GuardedWorld::Pixel8(int32_t x, int32_t y) {
    CheckPosition(x, y, PixelDepth::k8);
    return *reinterpret_cast<hostapi::HostPixel8*>(PixelAddress(x, y));
}
hostapi::HostPixel16& GuardedWorld::Pixel16(int32_t x, int32_t y) {
    CheckPosition(x, y, PixelDepth::k16);
    return *reinterpret_cast<hostapi::HostPixel16*>(PixelAddress(x, y));
}
hostapi::HostPixelFloat& GuardedWorld::PixelFloat(int32_t x, int32_t y) {
    CheckPosition(x, y, PixelDepth::kFloat);
    return *reinterpret_cast<hostapi::HostPixelFloat*>(PixelAddress(x, y));
}
const hostapi::HostPixel8& GuardedWorld::Pixel8(int32_t x, int32_t y) const {
    CheckPosition(x, y, PixelDepth::k8);
    return *reinterpret_cast<const hostapi::HostPixel8*>(PixelAddress(x, y));
}
const hostapi::HostPixel16& GuardedWorld::Pixel16(int32_t x, int32_t y) const {
    CheckPosition(x, y, PixelDepth::k16);
    return *reinterpret_cast<const hostapi::HostPixel16*>(PixelAddress(x, y));
}
const hostapi::HostPixelFloat& GuardedWorld::PixelFloat(int32_t x, int32_t y) const {
    CheckPosition(x, y, PixelDepth::kFloat);
    return *reinterpret_cast<const hostapi::HostPixelFloat*>(PixelAddress(x, y));
}

void GuardedWorld::Fill(double alpha, double red, double green, double blue) {
    for (int32_t y = 0; y < shape_.height; ++y) {
        for (int32_t x = 0; x < shape_.width; ++x) {
            switch (shape_.depth) {
            case PixelDepth::k8:
                Pixel8(x, y) = {ToChannel<uint8_t>(alpha, 255), ToChannel<uint8_t>(red, 255),
                                ToChannel<uint8_t>(green, 255), ToChannel<uint8_t>(blue, 255)};
                break;
            case PixelDepth::k16:
                Pixel16(x, y) = {ToChannel<uint16_t>(alpha, 65535), ToChannel<uint16_t>(red, 65535),
                                 ToChannel<uint16_t>(green, 65535), ToChannel<uint16_t>(blue, 65535)};
                break;
            case PixelDepth::kFloat:
                PixelFloat(x, y) = {static_cast<float>(alpha), static_cast<float>(red),
                                    static_cast<float>(green), static_cast<float>(blue)};
                break;
            }
        }
    }
}

} // namespace testhost
