/*
 * Keeps the log that the platform recorders fill. Contexts created and deleted, release-call names
 * and whole module calls go into vectors behind one mutex, and each reader returns a copy taken
 * under that lock, so a test can inspect the log while recorders keep appending. Look-ups made
 * with no current context are counted in an atomic, and two atomic flags switch on the echo to
 * standard error and the refusal of wglMakeCurrent.
 */
#include <atomic>
#include <cstdio>
#include <mutex>

#include "module_context_log.h"

namespace test_support {
namespace {

// One mutex guards all four vectors below, so an append by any recorder and a copy taken by a
// reader never interleave.
std::mutex gLogMutex;
std::vector<HGLRC> gCreated;
std::vector<HGLRC> gDeleted;
std::vector<std::string> gReleaseCalls;
std::vector<ModuleCall> gModuleCalls;
// Plain atomics, so that recorders running as the process ends touch nothing that may be destroyed.
std::atomic<long> gLookupsWithoutContext{0};
std::atomic<bool> gEcho{false};
std::atomic<bool> gFailMakeCurrent{false};

} // namespace

void FailModuleMakeCurrent(bool fail) {
    gFailMakeCurrent.store(fail);
}

// Refuses only while failure is switched on and a context is given, so wglMakeCurrent with a null
// context, the release of the current one, always goes through.
bool RefuseMakeCurrent(HGLRC context) {
    if (!gFailMakeCurrent.load() || context == nullptr) {
        return false;
    }
    // The caller's GetLastError then reads ERROR_INVALID_HANDLE, as after a refusal by the
    // platform itself.
    SetLastError(ERROR_INVALID_HANDLE);
    return true;
}

void RecordCreatedContext(HGLRC context) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gCreated.push_back(context);
}

void RecordDeletedContext(HGLRC context) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gDeleted.push_back(context);
}

void RecordReleaseCall(const char* name) {
    if (gEcho.load()) {
        // One write of a whole line, made before anything else here can fail.
        char line[128];
        // Formats into a stack buffer and writes nothing when snprintf reports an error.
        const int length = std::snprintf(line, sizeof line, "%s%s\n", kModuleCallLine, name);
        if (length > 0) {
            std::fwrite(line, 1, static_cast<size_t>(length), stderr);
            std::fflush(stderr);
        }
    }
    // The echo happens before this lock is taken.
    std::lock_guard<std::mutex> lock(gLogMutex);
    gReleaseCalls.emplace_back(name);
}

void RecordModuleCall(const ModuleCall& call) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gModuleCalls.push_back(call);
}

std::vector<ModuleCall> ModuleCalls() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gModuleCalls;
}

void RecordLookup() {
    // Only look-ups on a thread with no current context are counted. Look-ups made with a context
    // current leave no trace.
    if (wglGetCurrentContext() == nullptr) {
        ++gLookupsWithoutContext;
    }
}

std::vector<HGLRC> CreatedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gCreated;
}

std::vector<HGLRC> DeletedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gDeleted;
}

// Only the deleted list is cleared. Created contexts, release calls and module calls keep growing.
void ForgetDeletedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gDeleted.clear();
}

std::vector<std::string> ReleaseCalls() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gReleaseCalls;
}

long LookupsWithoutContext() {
    return gLookupsWithoutContext.load();
}

void EchoReleaseCallsToStandardError() {
    gEcho.store(true);
}

} // namespace test_support
