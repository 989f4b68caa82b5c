// Unloading the module without a global set-down on a thread where the host's own context is current:
// the unload releases the module's contexts and windows, and the host's context is current again when it
// ends, as after every command.
//
// A binary of its own: the module must really go at unload. On Linux a thread that has run a command
// keeps the module loaded while it lives (its thread-exit work is pending in the module), so the commands
// run on host threads that end before the unload; on Windows a render thread may also live on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host_own_context.h"
#include "host_small_render.h"
#include "module_context_log.h"
#include "platform/win32.h"
#include "testhost/host.h"

namespace {

// Runs the set-up and a render on a host thread that ends, and, where asked, a render on a thread that
// lives through the unload; then unloads with the host's context current on this thread.
void UnloadWithTheHostsContextCurrent(bool renderThreadLivesOn) {
    test_support::HostOwnContext hostContext;
    auto host = std::make_unique<testhost::Host>(TARNVELL_PLUGIN_PATH);
    test_support::StartModuleContextLog(TARNVELL_PLUGIN_PATH);
    std::thread([&host] {
        EXPECT_EQ(host->GlobalSetup(), 0);
        EXPECT_EQ(host->ParamsSetup(), 0);
        EXPECT_EQ(test_support::RenderSmallFrame(*host), 0);
    }).join();
    std::mutex mutex;
    std::condition_variable changed;
    bool rendered = false;
    bool mayEnd = false;
    std::thread liveThread;
    if (renderThreadLivesOn) {
        liveThread = std::thread([&] {
            EXPECT_EQ(test_support::RenderSmallFrame(*host), 0);
            std::unique_lock<std::mutex> lock(mutex);
            rendered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return mayEnd; });
        });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return rendered; });
    }
    ASSERT_TRUE(hostContext.IsCurrent());
    const size_t callsBeforeUnload = test_support::ModuleCalls().size();

    host.reset();

    EXPECT_TRUE(hostContext.IsCurrent()) << "the unload left another context current, or none";
    const std::vector<test_support::ModuleCall> calls = test_support::ModuleCalls();
    int deleted = 0;
    for (size_t index = callsBeforeUnload; index < calls.size(); ++index) {
        deleted += calls[index].name == "wglDeleteContext" ? 1 : 0;
    }
    EXPECT_EQ(deleted, renderThreadLivesOn ? 3 : 2) << "the unload released every context of the module";
    if (liveThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            mayEnd = true;
        }
        changed.notify_all();
        liveThread.join();
    }
}

TEST(UnloadHostContextTest, AnUnloadWithoutSetdownPutsTheHostsContextBack) {
    UnloadWithTheHostsContextCurrent(false);
}

// Only Windows lets the module go while a thread that rendered lives on.
#ifdef _WIN32
TEST(UnloadHostContextTest, AnUnloadWhileARenderThreadLivesPutsTheHostsContextBack) {
    UnloadWithTheHostsContextCurrent(true);
}
#endif

} // namespace
