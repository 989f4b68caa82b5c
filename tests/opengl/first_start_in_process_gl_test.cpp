// What the first start of a process depends on: the class numbering and the WGL extension list that
// provides the 3.3 context entry point. Each case runs in a fresh process of its own (gtest re-runs this
// binary for it), since both are process-wide and never reset.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "exit_on_failure.h"
#include "opengl/gl_base.h"
#include "platform_controls.h"
#include "tests/opengl/gl_test_support.h"

namespace {

using tarnvell_test::StartCapturingOutput;
using tarnvell_test::StartOutcome;
using TarnvellGL::TarnvellGL_EffectCommonData;
using TarnvellGL::TarnvellGL_EffectRenderData;
using test_support::RequireOrExit;

struct FirstStartCase {
    const char* what;
    const char* extensionList; // null: the platform's default list
    bool extensionListMissing; // wglGetExtensionsStringARB returns no list
    bool firstStartShared;     // the first start has a share source (with a context nobody made)
    bool firstStartSucceeds;
    bool needsStandIn; // the case sets the extension list, which only the stand-in lets a test choose
};

void SetUpExtensions(const FirstStartCase& c) {
    PlatformTest_Reset();
    PlatformTest_SetWglExtensions(c.extensionList);
    if (c.extensionListMissing) {
        PlatformTest_FailCall("wglGetExtensionsStringARB", PlatformFailOnce);
    }
}

[[noreturn]] void RunFirstStart(const FirstStartCase& c) {
    TarnvellGL::SavedGLContext saved;
    {
        TarnvellGL_EffectCommonData fakeSource;
        // Never dereferenced: without the entry point the start must stop before using it.
        fakeSource.glContext = reinterpret_cast<HGLRC>(uintptr_t{0x1});
        TarnvellGL_EffectRenderData first;
        SetUpExtensions(c);
        const StartOutcome outcome = StartCapturingOutput(first, c.firstStartShared ? &fakeSource : nullptr);
        fakeSource.glContext = nullptr;
        RequireOrExit(first.windowClassName == "Tarnvell0",
                      "first class name is Tarnvell0, got " + first.windowClassName);
        RequireOrExit(outcome.faultCode == (c.firstStartSucceeds ? 0 : 1),
                      "first start fault code " + std::to_string(outcome.faultCode));
        RequireOrExit((outcome.printed != "") == c.firstStartSucceeds,
                      "report printed only by a successful start");
    }
    // A start with the platform's default list provides the entry point...
    PlatformTest_Reset();
    auto common = std::make_unique<TarnvellGL_EffectCommonData>();
    const StartOutcome second = StartCapturingOutput(*common, nullptr);
    RequireOrExit(second.faultCode == 0, "second start succeeds");
    RequireOrExit(common->windowClassName == "Tarnvell1",
                  "second class name is Tarnvell1, got " + common->windowClassName);
    // ...which later starts keep whatever their own list says.
    {
        TarnvellGL_EffectCommonData again;
        SetUpExtensions(c);
        RequireOrExit(StartCapturingOutput(again, nullptr).faultCode == 0,
                      "a later legacy start keeps the entry point");
        PlatformTest_Reset();
        TarnvellGL_EffectRenderData render;
        RequireOrExit(StartCapturingOutput(render, common.get()).faultCode == 0, "a shared start succeeds");
    }
    common.reset();
    const PlatformLiveCounts live = PlatformTest_LiveCounts();
    RequireOrExit(live.classes == 0 && live.windows == 0 && live.deviceContexts == 0 && live.contexts == 0,
                  "everything released");
    // The four starts' classes, asked of the platform itself.
    for (int number = 0; number < 4; ++number) {
        const std::string className = "Tarnvell" + std::to_string(number);
        RequireOrExit(!tarnvell_test::ClassRegistered(className), className + " is unregistered");
    }
    std::exit(0);
}

TEST(FirstStartInProcessTest, EntryPointComesOnlyFromAListNamingTheExtension) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FirstStartCase cases[] = {
        {"default list", nullptr, false, false, true, false},
        {"list without the extension", "WGL_ARB_extensions_string WGL_ARB_pixel_format", false, false, false,
         true},
        {"longer name that begins with it", "WGL_ARB_extensions_string WGL_ARB_create_context_profile", false,
         false, true, true},
        {"no list at all", nullptr, true, false, false, true},
        {"shared start before any legacy start", nullptr, false, true, false, false},
    };
    for (const FirstStartCase& c : cases) {
        // On Windows the driver's own list is the only one: the cases that choose another are skipped.
        if (c.needsStandIn && !kPlatformControlsAvailable) {
            continue;
        }
        EXPECT_EXIT(RunFirstStart(c), testing::ExitedWithCode(0), "^$") << c.what;
    }
}

} // namespace
