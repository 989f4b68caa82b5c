// The simulated host's shared bookkeeping: the process-wide host pointer, the per-thread command,
// recording, faults and the validation of what the effect hands back.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "testhost/host_state.h"

namespace testhost {

namespace {

// The single host pointer is atomic so that suite entries running on iterate worker threads read
// whatever SetActiveHost last stored without a data race.
std::atomic<Host::State*> gActiveHost{nullptr};
// Each thread sees its own command, so Record tags a call with the command running on the calling
// thread, and ContextOf can tell when an effect reference is used from another thread. It is null
// on threads outside any command.
thread_local CommandContext* tCurrentCommand = nullptr;

// Both layer kinds read "layer handle" in violation texts, and the final return covers a value
// outside the enum.
const char* KindName(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::kEffect:
        return "effect handle";
    case ObjectKind::kStream:
        return "stream handle";
    case ObjectKind::kEffectLayer:
    case ObjectKind::kCompLayer:
        return "layer handle";
    case ObjectKind::kProject:
        return "project handle";
    case ObjectKind::kItem:
        return "item handle";
    case ObjectKind::kComp:
        return "composition handle";
    }
    return "handle";
}

} // namespace

Host::State* ActiveHost() {
    return gActiveHost.load();
}

// Aborts instead of returning an error because with no host there is no recorder to report the
// call to; the call's name goes to stderr first.
Host::State& RequireHost(const char* call) {
    Host::State* state = ActiveHost();
    if (state == nullptr) {
        std::fprintf(stderr, "testhost: %s called while no host exists\n", call);
        std::abort();
    }
    return *state;
}

// The result is left unset here; FinishCall, or a direct state.Record after setting record.result,
// fills it in.
CallRecord MakeCall(const char* name, int32_t index, int64_t value, std::string text) {
    CallRecord record;
    record.name = name;
    record.index = index;
    record.value = value;
    record.text = std::move(text);
    return record;
}

// Callers can end with `return FinishCall(...)`, and the record picks up the thread and command in
// Record.
hostapi::HostError FinishCall(Host::State& state, CallRecord record, hostapi::HostError result) {
    record.result = result;
    state.Record(std::move(record));
    return result;
}
void SetActiveHost(Host::State* state) {
    gActiveHost.store(state);
}
CommandContext* CurrentCommand() {
    return tCurrentCommand;
}
void SetCurrentCommand(CommandContext* context) {
    tCurrentCommand = context;
}

// The callback and suite tables are filled first, then the effect layer and project objects are
// made under the mutex. The lock is needed because RebuildProjectObjects expects the mutex to be
// held.
void Host::State::BuildTables() {
    FillCallbackTables(*this);
    FillSuiteTables(*this);
    FillIterateSuites(*this);
    std::lock_guard<std::mutex> lock(mutex);
    effectLayer = NewObject(ObjectKind::kEffectLayer);
    project = NewObject(ObjectKind::kProject);
    RebuildProjectObjects();
}

// A deque keeps earlier elements at the same address when it grows at the end. These addresses are
// the handles given to the effect, so a reallocating container would invalidate them.
HostObject* Host::State::NewObject(ObjectKind kind) {
    objects.push_back(HostObject{kind});
    return &objects.back();
}

// For each project item i this builds one item, one comp and layerCount comp layers, each tagged
// with i. For example, items with 3 and 0 layers give compLayerObjects sizes {3, 0}. A comp object
// is made for every item, whatever its type.
void Host::State::RebuildProjectObjects() {
    // Old items stay in `objects` (never freed) but are no longer live: a stale handle is caught.
    for (HostObject* object : itemObjects) {
        object->live = false;
    }
    for (HostObject* object : compObjects) {
        if (object != nullptr) {
            object->live = false;
        }
    }
    for (auto& layers : compLayerObjects) {
        for (HostObject* object : layers) {
            object->live = false;
        }
    }
    // Only the index lists are cleared; the dead objects themselves stay in the deque.
    itemObjects.clear();
    compObjects.clear();
    compLayerObjects.clear();
    for (size_t i = 0; i < projectItems.size(); ++i) {
        HostObject* item = NewObject(ObjectKind::kItem);
        item->item = static_cast<int32_t>(i);
        itemObjects.push_back(item);
        HostObject* comp = NewObject(ObjectKind::kComp);
        comp->item = static_cast<int32_t>(i);
        compObjects.push_back(comp);
        std::vector<HostObject*> layers;
        for (int32_t l = 0; l < projectItems[i].layerCount; ++l) {
            HostObject* layer = NewObject(ObjectKind::kCompLayer);
            layer->item = static_cast<int32_t>(i);
            layer->layer = l;
            layers.push_back(layer);
        }
        compLayerObjects.push_back(std::move(layers));
    }
}

// Stamping thread and command here means every recorded call carries them, whether it came through
// FinishCall or a direct Record. Calls outside any command get -1.
void Host::State::Record(CallRecord record) {
    record.thread = std::this_thread::get_id();
    CommandContext* context = CurrentCommand();
    record.command = context != nullptr ? context->command : -1;
    recorder.Record(std::move(record));
}

void Host::State::Violation(const std::string& text) {
    recorder.AddViolation(text);
}

// Returns a copy of the first fault in list order whose call matches and whose index matches, or
// that has no index. A times of 0 means no limit. With skip 2 and times 1, the first and second
// matching calls only raise seen to 1 and 2, the third fires, and the fourth passes over the fault
// because fired has reached times.
std::optional<Fault> Host::State::TakeFault(const std::string& call, int32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    for (ActiveFault& active : faults) {
        const Fault& fault = active.fault;
        if (fault.call != call || (fault.index && *fault.index != index)) {
            continue;
        }
        if (fault.times != 0 && active.fired >= fault.times) {
            continue;
        }
        if (active.seen++ < fault.skip) {
            continue;
        }
        ++active.fired;
        return fault;
    }
    return std::nullopt;
}

// Compares addresses only, so a pointer that is not in the deque is never dereferenced. A match of
// another kind stops the search and is reported as not handed out. A null call makes a silent
// probe that records no violation.
HostObject* Host::State::FindObject(const void* pointer, ObjectKind kind, const char* call) {
    for (HostObject& object : objects) {
        if (&object != pointer) {
            continue;
        }
        if (object.kind != kind) {
            break;
        }
        if (!object.live) {
            if (call != nullptr) {
                Violation(std::string(call) + ": " + KindName(kind) + " used after it was disposed");
            }
            return nullptr;
        }
        return &object;
    }
    if (call != nullptr) {
        Violation(std::string(call) + ": a " + KindName(kind) + " the host did not hand out");
    }
    return nullptr;
}

HandleBlock* Host::State::FindHandle(const void* handle, const char* call) {
    auto found = handles.find(handle);
    if (found == handles.end()) {
        const auto value = reinterpret_cast<uintptr_t>(handle);
        // Issued values are first, first+16, first+32 and so on. With nextHandleValue at first+48,
        // first+16 counts as disposed, first+20 fails the step test, and first+48 is not issued
        // yet.
        const bool issued = value >= kFirstHandleValue && value < nextHandleValue &&
                            (value - kFirstHandleValue) % kHandleValueStep == 0;
        Violation(std::string(call) +
                  (issued ? ": handle used after it was disposed" : ": a handle the host did not hand out"));
        return nullptr;
    }
    HandleBlock* block = found->second.get();
    // On the first guard byte that differs, the overrun is reported and all guard bytes are
    // restored, so one overwrite is reported once rather than on every later use.
    for (size_t i = 0; i < HandleBlock::kGuard; ++i) {
        if (block->bytes[block->size + i] != HandleBlock::kGuardValue) {
            Violation(std::string(call) + ": bytes past the end of a " + std::to_string(block->size) +
                      "-byte handle were written");
            std::fill(block->bytes.get() + block->size,
                      block->bytes.get() + block->size + HandleBlock::kGuard, HandleBlock::kGuardValue);
            break;
        }
    }
    return block;
}

hostapi::HostHandle Host::State::AddHandle(std::unique_ptr<HandleBlock> block) {
    // The handle is a counter value, not the block's address. nextHandleValue only grows, so no
    // value is handed out twice.
    const auto* handle = reinterpret_cast<const void*>(nextHandleValue);
    nextHandleValue += kHandleValueStep;
    handles.emplace(handle, std::move(block));
    return reinterpret_cast<hostapi::HostHandle>(const_cast<void*>(handle));
}

void Host::State::DropHandle(const void* handle) {
    // Erasing frees the block. A later use of this value no longer finds an entry, and
    // FindHandle's arithmetic classes it as disposed.
    handles.erase(handle);
}

CommandContext* Host::State::ContextOf(hostapi::HostEffectRef effect, const char* call) {
    // The reference is matched by address against known contexts before it is trusted.
    // directContext is accepted without the thread check. A running command used from another
    // thread is recorded as a violation but still returned.
    auto* context = reinterpret_cast<CommandContext*>(effect);
    std::lock_guard<std::mutex> lock(mutex);
    if (context == &directContext) {
        return context;
    }
    for (CommandContext* running : runningCommands) {
        if (running == context) {
            if (CurrentCommand() != context) {
                Violation(std::string(call) + ": called on another thread than the command's");
            }
            return context;
        }
    }
    Violation(std::string(call) +
              ": an effect reference the host did not hand out (or of a finished command)");
    return nullptr;
}

} // namespace testhost
