// Every signal whose default action ends the program first removes the watched files: a request to stop
// (interrupt, terminate, hang-up, quit), a reader that went away (broken pipe), a file-size or
// processor-time limit reached, a timer or a signal that a program left at its default; and a crash
// (segmentation fault, bus error, illegal instruction, arithmetic fault, abort). The process then ends by
// the same signal, so that its parent sees it and a crash still leaves its core dump.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "render/interrupt_slots.h"

namespace render_cli {
namespace {

std::vector<int> StopSignals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGXFSZ, SIGXCPU,
                                SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime) {
        signals.push_back(realTime);
    }
    return signals;
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void RemoveArmedFiles() {
    RemoveWatchedFiles([](const char* path) { unlink(path); });
}

// Ends the process the way the signal would have ended it: the signal stays blocked until the handler
// returns (or is taken at once outside a handler) and is then taken by the default action. A crash in the
// code itself would come back the same way once the handler returns.
void EndBy(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

extern "C" void RemoveArmedFilesAndStop(int signal) {
    if (RecordIfHeld(signal)) {
        return; // taken when the outputs are in place
    }
    RemoveArmedFiles();
    EndBy(signal);
}

extern "C" void RemoveArmedFilesAndCrash(int signal) {
    RemoveArmedFiles();
    EndBy(signal);
}

// Room to run the crash handler when the fault is a stack overflow on the thread that installs it.
alignas(16) char crashStack[64 * 1024];

void InstallWhereDefault(int signal, const struct sigaction& handler) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
        return; // ignored (nohup, a background job) or handled by someone else: left as it is
    }
    sigaction(signal, &handler, nullptr);
}

} // namespace

bool ToNativePath(const std::string& path, char* buffer, size_t capacity) {
    if (path.size() >= capacity) {
        return false;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

void EndByHeldRequest(int request) {
    RemoveArmedFiles();
    EndBy(request);
}

void InstallInterruptHandlers() {
    const std::vector<int> stopSignals = StopSignals();
    struct sigaction stop {};
    stop.sa_handler = RemoveArmedFilesAndStop;
    sigemptyset(&stop.sa_mask);
    for (int other : stopSignals) {
        sigaddset(&stop.sa_mask, other);
    }
    for (int signal : stopSignals) {
        InstallWhereDefault(signal, stop);
    }

    stack_t alternate{};
    alternate.ss_sp = crashStack;
    alternate.ss_size = sizeof crashStack;
    const bool haveStack = sigaltstack(&alternate, nullptr) == 0;
    struct sigaction crash {};
    crash.sa_handler = RemoveArmedFilesAndCrash;
    crash.sa_flags = haveStack ? SA_ONSTACK : 0;
    sigemptyset(&crash.sa_mask);
    for (int other : stopSignals) {
        sigaddset(&crash.sa_mask, other);
    }
    for (int signal : kCrashSignals) {
        InstallWhereDefault(signal, crash);
    }
}

} // namespace render_cli
