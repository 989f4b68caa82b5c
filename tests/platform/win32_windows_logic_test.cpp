// The Windows rules of the stand-in that need no OpenGL context: modules and resources, window classes,
// windows and their creating threads, device contexts, pixel formats, handle checking and last errors.
#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace platform_test;

namespace {

// Each test starts from a reset platform. Teardown requires every field of PlatformLiveCounts to
// equal its value-initialized zero, then resets, so a test that leaks still hands the next one an
// empty state.
class WindowsRules : public ::testing::Test {
  protected:
    void SetUp() override { PlatformTest_Reset(); }
    // Every test releases all it made; anything left alive is a leak in the library or the test.
    void TearDown() override {
        // Describe prints the actual counts, so a failed check names which kind of object was left
        // alive.
        const PlatformLiveCounts zero{};
        EXPECT_TRUE(PlatformTest_LiveCounts() == zero) << Describe(PlatformTest_LiveCounts());
        PlatformTest_Reset();
    }
};

// The executable's module handle is non-null and the same on every call, and an unknown module
// name yields null with an error. The arrow cursor and the black brush exist, while resource 1 and
// stock index -1 do not.
TEST_F(WindowsRules, ModuleCursorBrushAndDefaultProcedureHaveUsableValues) {
    const HMODULE executable = GetModuleHandleA(nullptr);
    EXPECT_NE(executable, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), executable) << "the executable has one module handle";
    // Clearing the error first means the check below proves the failed lookup set an error itself,
    // not that one was left over from earlier.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleHandleA("no-such-module.dll"), nullptr);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);

    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr) << "no such system cursor";
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(DefWindowProcA(nullptr, 0, 0, 0), 0);
}

TEST_F(WindowsRules, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_BUSY);
    // Starts at 1 rather than ERROR_SUCCESS (0), so the check proves the other thread really
    // stored what it read.
    DWORD seenOnOtherThread = 1;
    std::thread other([&seenOnOtherThread] {
        seenOnOtherThread = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    // Join before reading seenOnOtherThread, which the thread writes through its reference
    // capture.
    other.join();
    EXPECT_EQ(seenOnOtherThread, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
}

TEST_F(WindowsRules, ClassNameIsUniqueUntilUnregisteredAndCannotGoWhileItHasWindows) {
    const std::string name = UniqueClassName("Tarnvell");
    const WNDCLASSEXA record = ClassRecord(name.c_str());
    const ATOM registered = RegisterClassExA(&record);
    ASSERT_NE(registered, 0);
    WNDCLASSEXA found{};
    found.cbSize = sizeof(found);
    // GetClassInfoExA's BOOL result is compared with the atom itself, not merely with nonzero.
    EXPECT_EQ(GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &found), BOOL{registered})
        << "answers with the class atom";
    EXPECT_EQ(found.lpfnWndProc, record.lpfnWndProc);
    EXPECT_EQ(found.cbSize, sizeof(found));
    // The record returned holds the caller's own name pointer.
    EXPECT_EQ(found.lpszClassName, name.c_str());

    // Class names compare without regard to case, as on Windows.
    std::string shouted = name;
    // The cast to unsigned char keeps std::toupper defined for chars with the high bit set.
    for (char& c : shouted) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // While the class is registered, the exact name and its upper-case form are both refused with
    // ERROR_CLASS_ALREADY_EXISTS.
    for (const std::string& again : {name, shouted}) {
        const WNDCLASSEXA second = ClassRecord(again.c_str());
        EXPECT_EQ(RegisterClassExA(&second), 0) << again;
        EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS) << again;
    }

    // A live window pins its class, so unregistering fails and the class count stays at 1.
    const HWND window = MakeWindow(name.c_str());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(UnregisterClassA(name.c_str(), nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_EQ(PlatformTest_LiveCounts().classes, 1);

    ASSERT_NE(DestroyWindow(window), 0);
    // A null module handle means the executable, the module the class was registered for.
    EXPECT_NE(UnregisterClassA(name.c_str(), nullptr), 0);
    // Once gone, a second unregister, a class lookup and a window creation each fail with
    // ERROR_CLASS_DOES_NOT_EXIST.
    EXPECT_EQ(UnregisterClassA(name.c_str(), nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_EQ(GetClassInfoExA(GetModuleHandleA(nullptr), name.c_str(), &found), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    EXPECT_EQ(MakeWindow(name.c_str()), nullptr) << "no window of an unregistered class";
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    // The same record registers again. Unregistering by MAKEINTRESOURCEA(atom) with the explicit
    // executable handle works like the name with null.
    const ATOM atom = RegisterClassExA(&record);
    ASSERT_NE(atom, 0) << "the name is free again";
    EXPECT_NE(UnregisterClassA(MAKEINTRESOURCEA(atom), GetModuleHandleA(nullptr)), 0) << "by atom";
}

// Each case spoils one field of a valid ClassRecord, and registration must return 0 and set an
// error. One fixed name serves every case only because each one is refused: an accepted case would
// turn the later failures into ERROR_CLASS_ALREADY_EXISTS and leave a class for teardown to catch.
TEST_F(WindowsRules, MalformedClassRecordsAndNamesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(WNDCLASSEXA&)> spoil;
    };
    // A cbSize 8 bytes short, a null procedure, a null or empty name, a negative cbWndExtra, and
    // an hInstance that matches no module.
    const Case cases[] = {
        {"wrong record size", [](WNDCLASSEXA& r) { r.cbSize = sizeof(WNDCLASSEXA) - 8; }},
        {"no window procedure", [](WNDCLASSEXA& r) { r.lpfnWndProc = nullptr; }},
        {"no class name", [](WNDCLASSEXA& r) { r.lpszClassName = nullptr; }},
        {"empty class name", [](WNDCLASSEXA& r) { r.lpszClassName = ""; }},
        {"negative extra bytes", [](WNDCLASSEXA& r) { r.cbWndExtra = -1; }},
        {"unknown module", [](WNDCLASSEXA& r) { r.hInstance = reinterpret_cast<HINSTANCE>(0x1234); }},
    };
    for (const Case& c : cases) {
        WNDCLASSEXA record = ClassRecord("TarnvellMalformed");
        c.spoil(record);
        // Cleared for each case, so every refusal must set its own error.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(RegisterClassExA(&record), 0) << c.what;
        EXPECT_NE(GetLastError(), ERROR_SUCCESS) << c.what;
    }
    EXPECT_EQ(RegisterClassExA(nullptr), 0);

    // A null, an empty and a never-registered name all fail the same way, as a missing class.
    for (LPCSTR name : {static_cast<LPCSTR>(nullptr), "", "NeverRegistered"}) {
        EXPECT_EQ(UnregisterClassA(name, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    }
    EXPECT_EQ(PlatformTest_LiveCounts().classes, 0);
}

TEST_F(WindowsRules, OnlyTheCreatingThreadDestroysAWindow) {
    TestWindow window(false);
    ASSERT_NE(window.window, nullptr);
    // Each result starts at the opposite of what is expected, so the checks prove the thread wrote
    // it.
    BOOL destroyedElsewhere = 1;
    DWORD errorElsewhere = 0;
    int releasedElsewhere = 0;
    std::thread other([&] {
        destroyedElsewhere = DestroyWindow(window.window);
        errorElsewhere = GetLastError();
        // Device contexts, unlike windows, may be given back from any thread.
        releasedElsewhere = ReleaseDC(window.window, window.deviceContext);
    });
    other.join();
    EXPECT_EQ(destroyedElsewhere, 0);
    EXPECT_EQ(errorElsewhere, ERROR_ACCESS_DENIED);
    EXPECT_EQ(releasedElsewhere, 1);
    EXPECT_EQ(PlatformTest_LiveCounts().deviceContexts, 0);
    // The device context was given back on the other thread, so the TestWindow is left holding
    // none.
    window.deviceContext = nullptr;
    EXPECT_EQ(PlatformTest_LiveCounts().windows, 1) << "the window survived the foreign attempt";
    EXPECT_NE(IsWindow(window.window), 0);
}

TEST_F(WindowsRules, WindowsOfAnEndedThreadAreDestroyedWithTheirDeviceContexts) {
    const std::string name = UniqueClassName("TarnvellThread");
    const WNDCLASSEXA record = ClassRecord(name.c_str());
    ASSERT_NE(RegisterClassExA(&record), 0);
    HWND left = nullptr;
    HDC leftDeviceContext = nullptr;
    std::thread worker([&] {
        left = MakeWindow(name.c_str());
        leftDeviceContext = GetDC(left);
        // The second window's handle is dropped on purpose: the window count of 0 after the join
        // shows it also went with its thread.
        MakeWindow(name.c_str());
        EXPECT_NE(IsWindow(left), 0);
    });
    worker.join();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(IsWindow(left), 0);
    const PlatformLiveCounts afterThread = PlatformTest_LiveCounts();
    EXPECT_EQ(afterThread.windows, 0);
    EXPECT_EQ(afterThread.deviceContexts, 0);
    EXPECT_EQ(DestroyWindow(left), 0) << "the handle is stale";
    // Windows reports an invalid window handle; Wine 8 reports ERROR_ACCESS_DENIED, as for another
    // thread's window.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The device context was reclaimed with its window, so giving it back under the stale pair
    // fails at this point.
    EXPECT_EQ(ReleaseDC(left, leftDeviceContext), 0);
    // The dead window's handle goes to the next window that asks, and giving it back "for the dead
    // window" then takes it from that window, as on Windows.
    TestWindow next(false);
    EXPECT_EQ(next.deviceContext, leftDeviceContext);
    EXPECT_EQ(ReleaseDC(left, leftDeviceContext), 1);
    EXPECT_EQ(GetPixelFormat(next.deviceContext), 0);
    // The handle was already taken back through the dead window, so next holds none.
    next.deviceContext = nullptr;
    // next's window belongs to its own TestWindow class, so it does not count against this class.
    EXPECT_NE(UnregisterClassA(name.c_str(), nullptr), 0) << "the class has no windows left";
}

TEST_F(WindowsRules, OneDeviceContextPerWindowUntilReleased) {
    TestWindow first(false);
    TestWindow second(false);
    ASSERT_NE(first.deviceContext, nullptr);
    // A second GetDC for the same window returns the same handle and does not raise the count.
    EXPECT_EQ(GetDC(first.window), first.deviceContext) << "the window keeps its one device context";
    EXPECT_NE(second.deviceContext, first.deviceContext);
    EXPECT_EQ(PlatformTest_LiveCounts().deviceContexts, 2);

    // Windows (and Wine) go by the device context alone: naming another window gives back this one.
    const HDC given = first.deviceContext;
    EXPECT_EQ(ReleaseDC(second.window, given), 1);
    EXPECT_EQ(ReleaseDC(first.window, given), 0) << "already given back";
    EXPECT_EQ(PlatformTest_LiveCounts().deviceContexts, 1);

    // Only one device context remains live here, so the released handle is the one reissued.
    first.deviceContext = GetDC(first.window);
    EXPECT_EQ(first.deviceContext, given) << "a handle given back goes to the next window that asks";
    EXPECT_EQ(PlatformTest_LiveCounts().deviceContexts, 2);
}

TEST_F(WindowsRules, ChoosePixelFormatFindsAnOpenGLFormatOrNone) {
    TestWindow window(false);
    ASSERT_NE(window.deviceContext, nullptr);
    struct Case {
        const char* what;
        std::function<void(PIXELFORMATDESCRIPTOR&)> change;
        bool found;
    };
    // The default request, and a double-buffered one with 8 alpha and 8 stencil bits, find a
    // format. Dropping PFD_SUPPORT_OPENGL, asking for iPixelType 1 (colour index) or giving nSize
    // 20 finds none.
    const Case cases[] = {
        {"the layer's single-buffered request", [](PIXELFORMATDESCRIPTOR&) {}, true},
        {"double-buffered with alpha and stencil",
         [](PIXELFORMATDESCRIPTOR& d) {
             d.dwFlags |= PFD_DOUBLEBUFFER;
             d.cAlphaBits = 8;
             d.cStencilBits = 8;
         },
         true},
        {"no OpenGL support asked for", [](PIXELFORMATDESCRIPTOR& d) { d.dwFlags &= ~PFD_SUPPORT_OPENGL; },
         false},
        {"colour-index pixels", [](PIXELFORMATDESCRIPTOR& d) { d.iPixelType = 1; }, false},
        {"wrong descriptor size", [](PIXELFORMATDESCRIPTOR& d) { d.nSize = 20; }, false},
    };
    for (const Case& c : cases) {
        PIXELFORMATDESCRIPTOR descriptor = OpenGLWindowDescriptor();
        c.change(descriptor);
        const int format = ChoosePixelFormat(window.deviceContext, &descriptor);
        // Only the sign matters: any positive index counts as a format found.
        EXPECT_EQ(format > 0, c.found) << c.what << ": " << format;
    }
    const PIXELFORMATDESCRIPTOR single = OpenGLWindowDescriptor();
    const PIXELFORMATDESCRIPTOR doubled = OpenGLWindowDescriptor(PFD_DOUBLEBUFFER);
    EXPECT_NE(ChoosePixelFormat(window.deviceContext, &single),
              ChoosePixelFormat(window.deviceContext, &doubled))
        << "the buffering asked for decides between otherwise equal formats";
    // A null descriptor or a null device context yields 0, not a format.
    EXPECT_EQ(ChoosePixelFormat(window.deviceContext, nullptr), 0);
    EXPECT_EQ(ChoosePixelFormat(nullptr, &single), 0);
}

TEST_F(WindowsRules, AWindowsPixelFormatIsSetOnceAndOutlivesItsDeviceContext) {
    TestWindow window(false);
    ASSERT_NE(window.deviceContext, nullptr);
    const PIXELFORMATDESCRIPTOR descriptor = OpenGLWindowDescriptor();
    const int format = ChoosePixelFormat(window.deviceContext, &descriptor);
    ASSERT_GT(format, 0);
    EXPECT_EQ(GetPixelFormat(window.deviceContext), 0) << "none yet";

    // Formats count from 1, so 0 and -1 are refused, and so is 1000, each with
    // ERROR_INVALID_PIXEL_FORMAT.
    for (int invalid : {0, -1, 1000}) {
        EXPECT_EQ(SetPixelFormat(window.deviceContext, invalid, &descriptor), 0) << invalid;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT) << invalid;
    }
    ASSERT_NE(SetPixelFormat(window.deviceContext, format, &descriptor), 0);
    // A second set fails even when it asks for the same format.
    EXPECT_EQ(SetPixelFormat(window.deviceContext, format, &descriptor), 0) << "only once, as on Windows";
    EXPECT_EQ(GetPixelFormat(window.deviceContext), format);

    // Releasing and fetching the device context again keeps the format, because it is stored with
    // the window.
    ASSERT_EQ(ReleaseDC(window.window, window.deviceContext), 1);
    window.deviceContext = GetDC(window.window);
    EXPECT_EQ(GetPixelFormat(window.deviceContext), format) << "the format belongs to the window";
}

TEST_F(WindowsRules, NullForeignStaleAndMistypedHandlesFailWithoutHarm) {
    TestWindow live(false);
    ASSERT_NE(live.deviceContext, nullptr);
    HWND staleWindow = nullptr;
    HDC staleDeviceContext = nullptr;
    {
        // Leaving this scope destroys gone, so its two handles become stale.
        TestWindow gone(false);
        staleWindow = gone.window;
        staleDeviceContext = gone.deviceContext;
    }
    int localVariable = 0;
    const PIXELFORMATDESCRIPTOR descriptor = OpenGLWindowDescriptor();
    const struct {
        const char* what;
        HWND window;
        HDC deviceContext;
    } handles[] = {
        {"null", nullptr, nullptr},
        {"foreign pointer", reinterpret_cast<HWND>(&localVariable), reinterpret_cast<HDC>(&localVariable)},
        {"small integer", reinterpret_cast<HWND>(0x10), reinterpret_cast<HDC>(0x10)},
        {"stale", staleWindow, staleDeviceContext},
        {"other kind of handle", reinterpret_cast<HWND>(live.deviceContext),
         reinterpret_cast<HDC>(live.window)},
    };
    for (const auto& h : handles) {
        SCOPED_TRACE(h.what);
        EXPECT_EQ(DestroyWindow(h.window), 0);
        // Only DestroyWindow and wglCreateContext have their error codes checked; the other calls
        // are checked for failure alone.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(GetDC(h.window), nullptr);
        EXPECT_EQ(ReleaseDC(h.window, h.deviceContext), 0);
        EXPECT_EQ(ChoosePixelFormat(h.deviceContext, &descriptor), 0);
        EXPECT_EQ(SetPixelFormat(h.deviceContext, 1, &descriptor), 0);
        EXPECT_EQ(GetPixelFormat(h.deviceContext), 0);
        EXPECT_EQ(wglCreateContext(h.deviceContext), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        if (h.window != nullptr) { // null is no parent at all
            EXPECT_EQ(CreateWindowExA(0, live.className.c_str(), "child", 0, 0, 0, 8, 8, h.window, nullptr,
                                      nullptr, nullptr),
                      nullptr)
                << "a parent must be a live window";
        }
    }
    // The live window and its device context are the only objects left, and they are untouched.
    EXPECT_EQ(PlatformTest_LiveCounts().windows, 1);
    EXPECT_EQ(PlatformTest_LiveCounts().deviceContexts, 1);
}

// Eight threads register one shared name at once, and exactly one succeeds. Each thread also
// builds a full TestWindow, and all of them must become ready.
TEST_F(WindowsRules, ThreadsRacingForOneClassNameLetExactlyOneWin) {
    constexpr int kThreads = 8;
    const std::string shared = UniqueClassName("TarnvellRace");
    std::atomic<int> winners{0};
    std::atomic<int> ownWindows{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The lambda captures by reference; every thread is joined before the counters and the
        // name are read or go out of scope.
        threads.emplace_back([&] {
            const WNDCLASSEXA record = ClassRecord(shared.c_str());
            if (RegisterClassExA(&record) != 0) {
                ++winners;
            }
            // Each thread also runs the layer's whole sequence on a class of its own.
            TestWindow own;
            if (own.ready()) {
                ++ownWindows;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(winners.load(), 1);
    EXPECT_EQ(ownWindows.load(), kThreads);
    // The winner's class is unregistered from the main thread; unlike a window, a class is not
    // tied to the thread that made it.
    EXPECT_NE(UnregisterClassA(shared.c_str(), nullptr), 0);
}

} // namespace
