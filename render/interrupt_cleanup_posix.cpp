// Signals that end the program (interrupt, terminate, hang-up) first remove the watched files.
#include <signal.h>
#include <unistd.h>

#include "render/interrupt_slots.h"

namespace render_cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveArmedFilesAndStop(int signal) {
    RemoveWatchedFiles([](const char* path) { unlink(path); });
    // End the way the signal would have ended us, so the parent sees it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

void InstallInterruptHandlers() {
    for (int signal : kStopSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) {
            continue; // started to ignore it (nohup, a background job): keep ignoring it
        }
        struct sigaction handler {};
        handler.sa_handler = RemoveArmedFilesAndStop;
        sigemptyset(&handler.sa_mask);
        for (int other : kStopSignals) {
            sigaddset(&handler.sa_mask, other);
        }
        sigaction(signal, &handler, nullptr);
    }
}

} // namespace render_cli
