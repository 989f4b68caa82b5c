// How the simulated host and the renderer start their threads: through a function a caller can replace, so
// that a test can make a chosen start fail the way the system refuses one when it has no thread or memory
// left to give.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace testhost {

// Starts a thread that runs `body`. Throws as std::thread's constructor does when the thread cannot start:
// std::system_error (no thread left, or no memory for its stack) or std::bad_alloc.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

inline std::thread StartSystemThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

} // namespace testhost
