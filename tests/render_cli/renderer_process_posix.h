// Starting tarnvell-render as a child process with its standard streams chosen one by one (a stream may be
// closed), and waiting for what it does on the way, for the tests that need more than RunRenderer.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.h"

namespace render_cli_test {

// The renderer's standard streams: a descriptor of the test to pass on, or kClosed.
struct ChildStreams {
    static constexpr int kClosed = -1;
    int in = kClosed;
    int out = kClosed;
    int err = kClosed;
};

// In a child about to run a program: every signal at its default action and none blocked, as an
// interactive user's program starts (a test runner may have left some ignored or blocked), and no core
// file, which would land in the scratch folder.
inline void StartLikeAnInteractiveProgram() {
    for (int signal = 1; signal < NSIG; ++signal) {
        std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

// Starts the renderer in `dir` with the streams given, as an interactive user's program starts; `prepare`
// runs in the child before the renderer starts.
inline pid_t StartRendererWith(
    const ScratchDir& dir, const std::vector<std::string>& arguments, const ChildStreams& streams,
    const std::function<void()>& prepare = [] {}) {
    std::vector<std::string> words = {"tarnvell-render"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        StartLikeAnInteractiveProgram();
        prepare();
        // Each stream first to a number above the three, so that placing one cannot close another.
        const int wanted[3] = {streams.in, streams.out, streams.err};
        int moved[3];
        for (int i = 0; i < 3; ++i) {
            moved[i] = wanted[i] == ChildStreams::kClosed ? -1 : fcntl(wanted[i], F_DUPFD_CLOEXEC, 10);
        }
        for (int i = 0; i < 3; ++i) {
            if (moved[i] < 0) {
                close(i);
            } else if (dup2(moved[i], i) != i) {
                _exit(127);
            }
        }
        if (chdir(dir.Path().c_str()) == 0) {
            execv(TARNVELL_RENDER_PATH, argv.data());
        }
        _exit(127);
    }
    return child;
}

// Waits until `done` holds, for at most two minutes (a loaded machine starts the renderer slowly).
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The child's end: its exit status as waitpid gives it.
inline int WaitForChild(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

// Quotes a word for sh.
inline std::string ShellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace render_cli_test
