#include <mutex>

#include "module_context_log.h"

namespace test_support {
namespace {

std::mutex gLogMutex;
std::vector<HGLRC> gCreated;
std::vector<HGLRC> gDeleted;

} // namespace

void RecordCreatedContext(HGLRC context) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gCreated.push_back(context);
}

void RecordDeletedContext(HGLRC context) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gDeleted.push_back(context);
}

std::vector<HGLRC> CreatedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gCreated;
}

std::vector<HGLRC> DeletedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gDeleted;
}

void ForgetDeletedContexts() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gDeleted.clear();
}

} // namespace test_support
