#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "testhost/interrupt_cleanup.h"

namespace render_cli {
namespace {

// The console runs the handler on a thread of its own while the others go on: fixed buffers and
// lock-free flags only.
enum SlotState : int { kFree, kFilling, kArmed };

constexpr size_t kLongestPath = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    char path[kLongestPath] = {};
};

constexpr size_t kSlotCount = 8; // the renderer keeps at most two output files pending
std::array<Slot, kSlotCount> slots;

// Ctrl+C, Ctrl+Break and the console window's closing. Windows has no request to terminate that a program
// could catch: TerminateProcess (taskkill /f) ends it with nothing run.
BOOL WINAPI RemoveArmedFiles(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        for (Slot& slot : slots) {
            if (slot.state.load() == kArmed) {
                // The temporary file is still open for writing: it was opened shared for deletion, so it
                // goes when the process's handle closes.
                DeleteFileA(slot.path);
            }
        }
    }
    return FALSE; // the next handler, the default one, then ends the process as it would have
}

} // namespace

RemovedOnInterrupt::RemovedOnInterrupt(const std::string& path) : slot_(-1) {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(RemoveArmedFiles, TRUE); });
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
