// A host that has almost no TLS index left when it loads the module, on Windows: the load either fails
// cleanly (LoadLibrary answers null and the process has every index it had) or succeeds and the module
// works; the process never dies. Each case runs in a child process (gtest runs this binary again for
// it), since a dying host is what it looks for, and reports on standard error what happened.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_small_render.h"
#include "platform/win32.h"
#include "testhost/host.h"

namespace {

// Takes every TLS index the process has left; gives them back when it goes.
class AllTlsIndices {
  public:
    AllTlsIndices() {
        for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) {
            taken_.push_back(index);
        }
    }
    ~AllTlsIndices() { GiveBack(taken_.size()); }
    AllTlsIndices(const AllTlsIndices&) = delete;
    AllTlsIndices& operator=(const AllTlsIndices&) = delete;

    void GiveBack(size_t count) {
        for (; count > 0 && !taken_.empty(); --count) {
            TlsFree(taken_.back());
            taken_.pop_back();
        }
    }
    size_t Count() const { return taken_.size(); }

  private:
    std::vector<DWORD> taken_;
};

size_t FreeTlsIndices() {
    return AllTlsIndices().Count();
}

void Report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// A load, set-up and one frame; the text says how far it got.
std::string LoadAndRender() {
    try {
        testhost::Host host(TARNVELL_PLUGIN_PATH);
        hostapi::HostError setup = host.GlobalSetup();
        if (setup == 0) {
            setup = host.ParamsSetup();
        }
        const hostapi::HostError render = setup == 0 ? test_support::RenderSmallFrame(host) : setup;
        const hostapi::HostError setdown = host.GlobalSetdown();
        return "loaded, set-up " + std::to_string(setup) + ", render " + std::to_string(render) +
               ", set-down " + std::to_string(setdown);
    } catch (const std::runtime_error&) {
        return "refused";
    }
}

// The child: a host that has used the module once (so that the system's OpenGL driver has what it keeps
// for the process), then has only `left` TLS indices free when it loads the module again. After a
// refused load, every index the process had is free again and a load with them works.
[[noreturn]] void LoadWithFewTlsIndicesLeft(size_t left) {
    Report("first load: " + LoadAndRender());
    const size_t freeBefore = FreeTlsIndices();
    std::string outcome;
    {
        AllTlsIndices taken;
        taken.GiveBack(left);
        outcome = LoadAndRender();
        Report("short load: " + outcome);
    }
    if (outcome == "refused") {
        Report("free afterwards: " + std::string(FreeTlsIndices() == freeBefore ? "all" : "fewer"));
        Report("load afterwards: " + LoadAndRender());
    }
    ExitProcess(0);
}

constexpr const char* kWorked = "loaded, set-up 0, render 0, set-down 0";

struct Shortage {
    const char* name;
    size_t left;
    // Matches the child's standard error.
    std::string expected;
};

void PrintTo(const Shortage& shortage, std::ostream* out) {
    *out << shortage.left << " TLS indices left";
}

class TlsShortageHostTest : public testing::TestWithParam<Shortage> {};

TEST_P(TlsShortageHostTest, TheLoadFailsCleanlyOrWorksAndTheHostLivesOn) {
    const Shortage& shortage = GetParam();
    EXPECT_EXIT(LoadWithFewTlsIndicesLeft(shortage.left), testing::ExitedWithCode(0),
                testing::ContainsRegex(shortage.expected));
}

// The module needs one index of its own: with none it refuses the load and leaves the process as it
// was; with one or more it works.
INSTANTIATE_TEST_SUITE_P(
    IndicesLeft, TlsShortageHostTest,
    testing::Values(Shortage{"NoneLeft", 0,
                             std::string("first load: ") + kWorked +
                                 "\nshort load: refused\nfree afterwards: all\nload afterwards: " + kWorked},
                    Shortage{"OneLeft", 1, std::string("short load: ") + kWorked},
                    Shortage{"TwoLeft", 2, std::string("short load: ") + kWorked},
                    Shortage{"ThreeLeft", 3, std::string("short load: ") + kWorked}),
    [](const testing::TestParamInfo<Shortage>& shortage) { return std::string(shortage.param.name); });

} // namespace
