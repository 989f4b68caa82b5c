#include "opengl/process_ending.h"

#include <atomic>

namespace TarnvellGL {

namespace {

// Needs no construction or destruction, so it holds from load to the very end.
std::atomic<bool> gProcessEnding{false};

} // namespace

void MarkProcessEnding() noexcept {
    gProcessEnding.store(true);
}

bool ProcessIsEnding() noexcept {
    return gProcessEnding.load();
}

} // namespace TarnvellGL
