// A host's render thread that ends (or loses the effect's hidden window) while the module still holds
// that thread's context, in the shapes real hosts give it: ending on a fiber that never rendered, the
// host destroying the hidden window, set-down on another thread while the render thread lives. Once the
// window is gone its handle, and its device context's, may be given to other windows (Wine hands the
// device context's to the next window that asks), so the module must never pass them to any function
// again; and no release call of the module may fail (a failed one was aimed at a handle that is gone, and
// on Windows that handle may name someone else's object by then). Seen in the log of the module's calls,
// through its import table. Needs Windows' own fibers, thread-detach and window handles.
//
// Each test runs in a process of its own; each case loads the module, sets up, renders on one host
// thread, sets down and unloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_small_render.h"
#include "module_context_log.h"
#include "platform/win32.h"
#include "testhost/host.h"

namespace {

constexpr const char* kModuleClassPrefix = "Tarnvell";

bool IsModuleClass(HWND window) {
    char className[257] = {};
    return GetClassNameA(window, className, sizeof className) > 0 &&
           std::string(className).rfind(kModuleClassPrefix, 0) == 0;
}

BOOL CALLBACK FindModuleWindow(HWND window, LPARAM found) {
    if (IsModuleClass(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The module's hidden window on the calling thread.
HWND ModuleWindowOfThisThread() {
    HWND window = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindModuleWindow, reinterpret_cast<LPARAM>(&window));
    return window;
}

// Registered classes of the module's naming in this process, over every number these tests can reach.
int RegisteredModuleClasses() {
    int count = 0;
    for (int number = 0; number < 64; ++number) {
        const std::string name = kModuleClassPrefix + std::to_string(number);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        count += GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &windowClass) != 0 ? 1 : 0;
    }
    return count;
}

enum class Shape {
    // Converted to fiber F0, renders on F0, switches to a new fiber F1, deletes F0 from F1, ends on F1.
    EndsOnAFiberAfterDeletingTheOneItRenderedOn,
    // Converted to a fiber, renders on a worker fiber, deletes it, ends on its main fiber.
    EndsOnItsMainFiberAfterRenderingOnAWorker,
    // Renders, then the host destroys every window of the thread; the thread lives through set-down.
    HostDestroysTheHiddenWindow,
    // Renders and lives through set-down on another thread.
    LivesThroughSetdownOnAnotherThread,
};

struct ThreadWork {
    testhost::Host* host;
    Shape shape;
    HANDLE readyForSetdown; // set once the thread did what comes before set-down
    HANDLE mayEnd;
    hostapi::HostError result = -1;
    HWND hiddenWindow = nullptr;
    // The log's length when the host destroyed the hidden window (0: it did not).
    size_t callsWhenDestroyed = 0;
    void* firstFiber = nullptr;
};

void RenderAndNoteTheWindow(ThreadWork& work) {
    work.result = test_support::RenderSmallFrame(*work.host);
    work.hiddenWindow = ModuleWindowOfThisThread();
}

void WINAPI DeleteTheFirstFiberAndEnd(void* parameter) {
    auto* work = static_cast<ThreadWork*>(parameter);
    DeleteFiber(work->firstFiber);
    ExitThread(0);
}

void WINAPI RenderOnAWorkerFiber(void* parameter) {
    auto* work = static_cast<ThreadWork*>(parameter);
    RenderAndNoteTheWindow(*work);
    SwitchToFiber(work->firstFiber);
}

DWORD WINAPI HostThread(void* parameter) {
    auto* work = static_cast<ThreadWork*>(parameter);
    switch (work->shape) {
    case Shape::EndsOnAFiberAfterDeletingTheOneItRenderedOn: {
        work->firstFiber = ConvertThreadToFiber(nullptr);
        RenderAndNoteTheWindow(*work);
        void* const second = CreateFiber(0, &DeleteTheFirstFiberAndEnd, work);
        if (work->firstFiber != nullptr && second != nullptr) {
            SwitchToFiber(second);
        }
        return 1;
    }
    case Shape::EndsOnItsMainFiberAfterRenderingOnAWorker: {
        work->firstFiber = ConvertThreadToFiber(nullptr);
        void* const worker = CreateFiber(0, &RenderOnAWorkerFiber, work);
        if (work->firstFiber == nullptr || worker == nullptr) {
            return 1;
        }
        SwitchToFiber(worker);
        DeleteFiber(worker);
        return 0;
    }
    case Shape::HostDestroysTheHiddenWindow:
        RenderAndNoteTheWindow(*work);
        if (work->hiddenWindow != nullptr && DestroyWindow(work->hiddenWindow)) {
            work->callsWhenDestroyed = test_support::ModuleCalls().size();
        }
        break;
    case Shape::LivesThroughSetdownOnAnotherThread:
        RenderAndNoteTheWindow(*work);
        break;
    }
    SetEvent(work->readyForSetdown);
    WaitForSingleObject(work->mayEnd, INFINITE);
    return 0;
}

bool EndsBeforeSetdown(Shape shape) {
    return shape == Shape::EndsOnAFiberAfterDeletingTheOneItRenderedOn ||
           shape == Shape::EndsOnItsMainFiberAfterRenderingOnAWorker;
}

// A window and device context of the host's own, made after the render thread's window is gone, so that
// the platform may give it the gone window's device context handle.
class HostWindow {
  public:
    HostWindow() {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DefWindowProcA;
        windowClass.lpszClassName = kClassName;
        RegisterClassExA(&windowClass);
        window_ = CreateWindowExA(0, kClassName, "host", WS_OVERLAPPED, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                                  nullptr);
        deviceContext_ = GetDC(window_);
    }
    ~HostWindow() {
        ReleaseDC(window_, deviceContext_);
        DestroyWindow(window_);
        UnregisterClassA(kClassName, nullptr);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool Made() const { return window_ != nullptr && deviceContext_ != nullptr; }
    // The device context is still taken, and still the window's.
    bool DeviceContextIntact() const { return WindowFromDC(deviceContext_) == window_; }

  private:
    static constexpr const char* kClassName = "HostApplicationWindow";
    HWND window_ = nullptr;
    HDC deviceContext_ = nullptr;
};

std::string Describe(const test_support::ModuleCall& call) {
    return call.name + "(window " + std::to_string(call.window) + ", device context " +
           std::to_string(call.deviceContext) + ", context " + std::to_string(call.context) + ", class \"" +
           call.className + "\")";
}

void RunCase(Shape shape) {
    ThreadWork work{};
    work.shape = shape;
    work.readyForSetdown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    work.mayEnd = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND hiddenWindow = nullptr;
    uintptr_t hiddenDeviceContext = 0;
    size_t callsWhenGone = 0;
    {
        testhost::Host host(TARNVELL_PLUGIN_PATH);
        test_support::StartModuleContextLog(TARNVELL_PLUGIN_PATH);
        work.host = &host;
        ASSERT_EQ(host.GlobalSetup(), 0);
        ASSERT_EQ(host.ParamsSetup(), 0);
        const HANDLE thread = CreateThread(nullptr, 0, &HostThread, &work, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        if (EndsBeforeSetdown(shape)) {
            WaitForSingleObject(thread, INFINITE);
            callsWhenGone = test_support::ModuleCalls().size();
        } else {
            WaitForSingleObject(work.readyForSetdown, INFINITE);
            callsWhenGone = work.callsWhenDestroyed;
        }
        EXPECT_EQ(work.result, 0) << "the thread's render";
        hiddenWindow = work.hiddenWindow;
        ASSERT_NE(hiddenWindow, nullptr);
        for (const test_support::ModuleCall& call : test_support::ModuleCalls()) {
            if (call.name == "GetDC" && call.window == reinterpret_cast<uintptr_t>(hiddenWindow)) {
                hiddenDeviceContext = call.deviceContext;
            }
        }
        ASSERT_NE(hiddenDeviceContext, 0u);

        const HostWindow hostWindow;
        ASSERT_TRUE(hostWindow.Made());
        EXPECT_EQ(host.GlobalSetdown(), 0);
        SetEvent(work.mayEnd);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        if (callsWhenGone == 0) {
            callsWhenGone = test_support::ModuleCalls().size();
        }
        EXPECT_TRUE(hostWindow.DeviceContextIntact()) << "the host's device context was given back under it";
    }
    EXPECT_EQ(GetModuleHandleA("Tarnvell.aex"), nullptr) << "the module stayed loaded";
    CloseHandle(work.readyForSetdown);
    CloseHandle(work.mayEnd);

    const std::vector<test_support::ModuleCall> calls = test_support::ModuleCalls();
    for (size_t index = 0; index < calls.size(); ++index) {
        const test_support::ModuleCall& call = calls[index];
        EXPECT_TRUE(call.succeeded) << "a failed call: " << Describe(call);
        if (index >= callsWhenGone) {
            EXPECT_NE(call.window, reinterpret_cast<uintptr_t>(hiddenWindow))
                << "the gone window's handle passed on: " << Describe(call);
            EXPECT_NE(call.deviceContext, hiddenDeviceContext)
                << "the gone window's device context passed on: " << Describe(call);
        }
    }
    EXPECT_EQ(RegisteredModuleClasses(), 0)
        << "classes left registered after set-down, thread end and unload";
}

TEST(ThreadEndHostTest, AThreadThatEndsOnAFiberAfterDeletingTheOneItRenderedOnIsHeardOf) {
    RunCase(Shape::EndsOnAFiberAfterDeletingTheOneItRenderedOn);
}

TEST(ThreadEndHostTest, AThreadThatEndsOnItsMainFiberAfterRenderingOnAWorkerIsHeardOf) {
    RunCase(Shape::EndsOnItsMainFiberAfterRenderingOnAWorker);
}

TEST(ThreadEndHostTest, AHiddenWindowTheHostDestroyedIsNeverTouchedAgain) {
    RunCase(Shape::HostDestroysTheHiddenWindow);
}

TEST(ThreadEndHostTest, SetdownOnAnotherThreadLeavesTheWindowToItsThreadWithoutAFailedCall) {
    RunCase(Shape::LivesThroughSetdownOnAnotherThread);
}

} // namespace
