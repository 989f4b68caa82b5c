#include "testhost/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace render_cli {
namespace {

// The handler may only touch what is safe in a signal handler: fixed buffers and lock-free flags.
enum SlotState : int { kFree, kFilling, kArmed };

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};

constexpr size_t kSlotCount = 8; // the renderer keeps at most two output files pending
std::array<Slot, kSlotCount> slots;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveArmedFilesAndStop(int signal) {
    for (Slot& slot : slots) {
        if (slot.state.load() == kArmed) {
            unlink(slot.path);
        }
    }
    // End the way the signal would have ended us, so the parent sees it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void InstallHandlers() {
    for (int signal : kStopSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue; // started to ignore it (nohup, a background job): keep ignoring it
        }
        struct sigaction handler {};
        handler.sa_handler = RemoveArmedFilesAndStop;
        sigemptyset(&handler.sa_mask);
        for (int other : kStopSignals) {
            sigaddset(&handler.sa_mask, other);
        }
        sigaction(signal, &handler, nullptr);
    }
}

} // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) : slot_(-1) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    if (path.size() >= PATH_MAX) {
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
