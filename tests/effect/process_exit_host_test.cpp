// The module ending with its process without a global set-down, on Windows. Windows then detaches it
// under the loader lock after the process's other threads are gone, the driver's own among them: from
// that moment the module must leave its contexts and windows to the system and call neither WGL nor
// the window functions. The calls are seen through the module's import table, in a child process (gtest
// runs this binary again for it) that echoes them to standard error as they are made, since they come
// after anything in that process could check them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exit_on_failure.h"
#include "host_small_render.h"
#include "module_context_log.h"
#include "platform/win32.h"
#include "testhost/host.h"

namespace {

using test_support::ExitWithFailure;

constexpr const char* kEndingLine = "the process ends now";

// Sets up and renders on this thread and on a render thread that lives on, then ends the process as a
// host does that quits without a global set-down. The host is never destroyed: the module stays loaded
// until the process ends.
[[noreturn]] void RenderThenEndTheProcess() {
    auto* host = new testhost::Host(TARNVELL_PLUGIN_PATH);
    test_support::StartModuleContextLog(TARNVELL_PLUGIN_PATH);
    test_support::EchoReleaseCallsToStandardError();
    if (host->GlobalSetup() != 0 || host->ParamsSetup() != 0 || test_support::RenderSmallFrame(*host) != 0) {
        ExitWithFailure("set-up and a render on the main thread");
    }
    const HANDLE rendered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    hostapi::HostError renderThreadResult = -1;
    std::thread([host, rendered, &renderThreadResult] {
        renderThreadResult = test_support::RenderSmallFrame(*host);
        SetEvent(rendered);
        Sleep(INFINITE);
    }).detach();
    WaitForSingleObject(rendered, INFINITE);
    if (renderThreadResult != 0) {
        ExitWithFailure("a render on a render thread");
    }
    std::fprintf(stderr, "%s\n", kEndingLine);
    std::fflush(stderr);
    // Straight to the system, as the C runtime's exit ends: nothing of this program's own runs first.
    ExitProcess(0);
}

// The child's standard error: the module calls it echoed before it began to end, and those after.
struct ChildLog {
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool ended = false;
};

ChildLog ReadChildLog(const std::string& output) {
    ChildLog log;
    std::istringstream lines(output);
    const std::string callLine = test_support::kModuleCallLine;
    for (std::string line; std::getline(lines, line);) {
        if (line == kEndingLine) {
            log.ended = true;
        } else if (line.rfind(callLine, 0) == 0) {
            (log.ended ? log.after : log.before).push_back(line.substr(callLine.size()));
        }
    }
    return log;
}

// Matches a child's standard error that shows module calls while it worked (so the echo works), the
// line that says it ends, and no module call after that line.
class NoModuleCallOnceEnding : public testing::MatcherInterface<const std::string&> {
  public:
    bool MatchAndExplain(const std::string& output, testing::MatchResultListener* listener) const override {
        const ChildLog log = ReadChildLog(output);
        if (!log.ended) {
            *listener << "the child did not get to its end";
            return false;
        }
        if (log.before.empty()) {
            *listener << "no module call was echoed while the child worked";
            return false;
        }
        if (!log.after.empty()) {
            *listener << log.after.size() << " module calls once the process was ending, the first "
                      << log.after.front();
            return false;
        }
        return true;
    }
    void DescribeTo(std::ostream* out) const override {
        *out << "module calls while working, none after \"" << kEndingLine << "\"";
    }
};

TEST(ProcessExitHostTest, AProcessEndingWithoutSetdownGetsNoContextOrWindowCall) {
    EXPECT_EXIT(RenderThenEndTheProcess(), testing::ExitedWithCode(0),
                testing::MakeMatcher(new NoModuleCallOnceEnding));
}

} // namespace
