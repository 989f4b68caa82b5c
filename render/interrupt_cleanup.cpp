#include "render/interrupt_cleanup.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "render/interrupt_slots.h"

namespace render_cli {
namespace {

enum SlotState : int { kFree, kFilling, kArmed };

constexpr size_t kLongestPath = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    NativePathChar path[kLongestPath] = {};
};

constexpr size_t kSlotCount = 8; // the renderer keeps at most two output files pending
std::array<Slot, kSlotCount> slots;

// Whether requests to stop are held, in the two low bits; above them the request recorded while held.
enum StopState : int { kRunning = 0, kHeld = 1, kEnding = 2 };
constexpr int kStateBits = 2;
std::atomic<int> stopState{kRunning};
static_assert(std::atomic<int>::is_always_lock_free, "touched by signal handlers");

void InstallHandlersOnce() {
    static std::once_flag installed;
    std::call_once(installed, InstallInterruptHandlers);
}

} // namespace

void RemoveWatchedFiles(void (*removeFile)(const NativePathChar* path)) {
    for (Slot& slot : slots) {
        if (slot.state.load() == kArmed) {
            removeFile(slot.path);
        }
    }
}

bool RecordIfHeld(int request) {
    int state = stopState.load();
    for (;;) {
        if ((state & kHeld) != 0) {
            // The first request recorded is the one acted on; a later one would end the process the same.
            if ((state >> kStateBits) != 0 ||
                stopState.compare_exchange_weak(state, state | (request << kStateBits))) {
                return true;
            }
        } else if (state == kEnding || stopState.compare_exchange_weak(state, kEnding)) {
            return false;
        }
    }
}

bool StopRequestsAreHeld() {
    return (stopState.load() & kHeld) != 0;
}

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) : slot_(-1) {
    InstallHandlersOnce();
    for (size_t i = 0; i < kSlotCount; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
            if (!ToNativePath(path, slots[i].path, kLongestPath)) {
                slots[i].state.store(kFree);
                throw std::runtime_error("the path '" + path + "' is too long");
            }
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

StopRequestsHeld::StopRequestsHeld() {
    InstallHandlersOnce();
    int expected = kRunning;
    while (!stopState.compare_exchange_weak(expected, kHeld)) {
        if (expected == kEnding) {
            // A handler on another thread is removing the files and ends the process.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
        expected = kRunning;
    }
}

StopRequestsHeld::~StopRequestsHeld() {
    const int request = stopState.exchange(kRunning) >> kStateBits;
    if (request != 0) {
        stopState.store(kEnding);
        EndByHeldRequest(request);
    }
}

} // namespace render_cli
