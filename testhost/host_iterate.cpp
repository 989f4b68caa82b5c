// The iterate suites: like a real host, the work is spread over several threads, and every call has
// finished when the suite returns.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "testhost/host_state.h"
#include "testhost/world_registry.h"

namespace testhost {

namespace {

using hostapi::HostError;

// Runs work(threadIndex, item) for items 0..count-1 on up to `threads` threads, handing out runs of
// neighbouring items in order from a shared counter. Runs, not single items: neighbouring items (the
// columns of an image) share cache lines, and threads taking turns on them would fight over every line
// they write. Several runs a thread keep the threads evenly loaded. Returns the error of the lowest item
// that failed (0: none failed).
// A thread that cannot start leaves its share to the others: the calling thread always takes part, so the
// work is done even when no thread can start, as a host short of threads still answers.
template <typename Work>
HostError RunSpread(const ThreadStart& startThread, int threads, int32_t count, Work work) {
    constexpr int32_t kRunsPerThread = 8;
    std::atomic<int64_t> next{0}; // 64 bits: the last hand-outs may pass a count near the int32 limit
    std::mutex failureMutex;
    int32_t firstFailed = count;
    HostError firstError = 0;
    const int used = std::max(1, std::min<int>(threads, count));
    const int32_t runLength = std::max<int32_t>(1, count / (used * kRunsPerThread));
    auto worker = [&](int threadIndex) {
        for (int64_t first = next.fetch_add(runLength); first < count; first = next.fetch_add(runLength)) {
            const auto end = static_cast<int32_t>(std::min<int64_t>(first + runLength, count));
            for (auto item = static_cast<int32_t>(first); item < end; ++item) {
                const HostError error = work(threadIndex, item);
                if (error != 0) {
                    std::lock_guard<std::mutex> lock(failureMutex);
                    if (item < firstFailed) {
                        firstFailed = item;
                        firstError = error;
                    }
                }
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(static_cast<size_t>(used - 1));
        for (int t = 1; t < used; ++t) {
            pool.push_back(startThread([&worker, t] { worker(t); }));
        }
    } catch (const std::system_error&) {
        // No thread, or no memory for its stack: the threads that did start share the work.
    } catch (const std::bad_alloc&) {
    }
    worker(0);
    for (std::thread& thread : pool) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    return firstError;
}

HostError GenericIterateWork(int32_t count, void* refcon, hostapi::HostIterateFunc routine) {
    Host::State& state = RequireHost(calls::kGenericIterate);
    CallRecord record;
    record.name = calls::kGenericIterate;
    record.index = count;
    if (routine == nullptr || count < 0) {
        state.Violation("genericIterate called with no routine or a negative count");
        record.result = kBadArgument;
        state.Record(record);
        return kBadArgument;
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kGenericIterate, count)) {
        record.result = fault->error;
        state.Record(record);
        return fault->error;
    }
    const HostError result =
        RunSpread(state.options.startThread, state.options.iterateThreads, count,
                  [&](int threadIndex, int32_t i) { return routine(refcon, threadIndex, i, count); });
    record.result = result;
    state.Record(record);
    return result;
}

HostError IterateFloatWork(hostapi::HostInData* inData, int32_t progressBase, int32_t progressFinal,
                           hostapi::HostWorld* source, const hostapi::HostRect* area, void* refcon,
                           hostapi::HostPixelFuncFloat routine, hostapi::HostWorld* destination) {
    Host::State& state = RequireHost(calls::kIterateFloat);
    CallRecord record;
    record.name = calls::kIterateFloat;
    record.index = progressFinal;
    record.value = progressBase;
    auto refuse = [&](const std::string& why) {
        state.Violation("iterateFloat: " + why);
        record.result = kBadArgument;
        state.Record(record);
        return kBadArgument;
    };
    if (inData == nullptr || routine == nullptr) {
        return refuse("called with no in-data block or no routine");
    }
    GuardedWorld* from = FindWorld(source);
    GuardedWorld* to = FindWorld(destination);
    if (from == nullptr || to == nullptr) {
        return refuse("called with a world the host did not hand out");
    }
    if (from->Depth() != PixelDepth::kFloat || to->Depth() != PixelDepth::kFloat) {
        return refuse("called with a world that is not of float pixels");
    }
    hostapi::HostRect region{0, 0, from->Width(), from->Height()};
    if (area != nullptr) {
        region = *area;
        if (region.left < 0 || region.top < 0 || region.right > from->Width() ||
            region.bottom > from->Height()) {
            return refuse("the area reaches outside the source world");
        }
    }
    if (region.right > to->Width() || region.bottom > to->Height()) {
        return refuse("the destination world is smaller than the area to iterate");
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kIterateFloat, progressFinal)) {
        record.result = fault->error;
        state.Record(record);
        return fault->error;
    }
    const int32_t rows = std::max(0, region.bottom - region.top);
    const HostError result =
        RunSpread(state.options.startThread, state.options.iterateThreads, rows, [&](int, int32_t row) {
            const int32_t y = region.top + row;
            for (int32_t x = region.left; x < region.right; ++x) {
                if (HostError error = routine(refcon, x, y, &from->PixelFloat(x, y), &to->PixelFloat(x, y))) {
                    return error;
                }
            }
            return HostError{0};
        });
    record.result = result;
    state.Record(record);
    return result;
}

// The suites are plain C entries: nothing may be thrown through the effect. Memory running out for the
// host's own records of the call is answered with the host's out-of-memory error.
template <typename Call> HostError AnswerOutOfMemory(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return hostapi::kErrOutOfMemory;
    }
}

HostError GenericIterate(int32_t count, void* refcon, hostapi::HostIterateFunc routine) {
    return AnswerOutOfMemory([&] { return GenericIterateWork(count, refcon, routine); });
}

HostError IterateFloat(hostapi::HostInData* inData, int32_t progressBase, int32_t progressFinal,
                       hostapi::HostWorld* source, const hostapi::HostRect* area, void* refcon,
                       hostapi::HostPixelFuncFloat routine, hostapi::HostWorld* destination) {
    return AnswerOutOfMemory([&] {
        return IterateFloatWork(inData, progressBase, progressFinal, source, area, refcon, routine,
                                destination);
    });
}

} // namespace

void FillIterateSuites(Host::State& state) {
    state.iterateSuite.reserved0 = [] {
        if (Host::State* active = ActiveHost()) {
            active->Violation("a reserved suite entry was called");
        }
    };
    state.iterateSuite.genericIterate = GenericIterate;
    state.iterateFloatSuite.iterate = IterateFloat;
}

} // namespace testhost
