#include "render/interrupt_cleanup.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "render/interrupt_slots.h"

namespace render_cli {
namespace {

enum SlotState : int { kFree, kFilling, kArmed };

constexpr size_t kLongestPath = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    char path[kLongestPath] = {};
};

constexpr size_t kSlotCount = 8; // the renderer keeps at most two output files pending
std::array<Slot, kSlotCount> slots;

} // namespace

void RemoveWatchedFiles(void (*removeFile)(const char* path)) {
    for (Slot& slot : slots) {
        if (slot.state.load() == kArmed) {
            removeFile(slot.path);
        }
    }
}

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) : slot_(-1) {
    static std::once_flag installed;
    std::call_once(installed, InstallInterruptHandlers);
    if (path.size() >= kLongestPath) {
        throw std::runtime_error("the path '" + path + "' is too long");
    }
    for (size_t i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(kArmed);
            slot_ = static_cast<int>(i);
            return;
        }
    }
    throw std::runtime_error("too many unfinished files to watch");
}

RemovedOnInterrupt::~RemovedOnInterrupt() {
    slots[static_cast<size_t>(slot_)].state.store(kFree);
}

} // namespace render_cli
