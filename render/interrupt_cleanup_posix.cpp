// Every signal whose default action ends the program, save those that report a fault in the program
// itself, first removes the watched files: a request to stop (interrupt, terminate, hang-up, quit), a
// reader that went away (broken pipe), a file-size or processor-time limit reached, a timer or a signal
// that a program left at its default.
#include <signal.h>
#include <unistd.h>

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

extern "C" void RemoveArmedFilesAndStop(int signal) {
    RemoveWatchedFiles([](const char* path) { unlink(path); });
    // End the way the signal would have ended us, so the parent sees it: it stays blocked until this
    // handler returns, and is then taken by the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

void InstallInterruptHandlers() {
    const std::vector<int> stopSignals = StopSignals();
    struct sigaction handler {};
    handler.sa_handler = RemoveArmedFilesAndStop;
    sigemptyset(&handler.sa_mask);
    for (int other : stopSignals) {
        sigaddset(&handler.sa_mask, other);
    }
    for (int signal : stopSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue; // ignored (nohup, a background job) or handled by someone else: left as it is
        }
        sigaction(signal, &handler, nullptr);
    }
}

} // namespace render_cli
