// The PF and AEGP suites of the simulated host, except the iterate suites (host_iterate.cpp).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "testhost/host_state.h"
#include "testhost/world_registry.h"

namespace testhost {

namespace {

using hostapi::HostError;

// The HostObject's address itself is the opaque handle; FindObject maps a handle back by comparing
// addresses.
template <typename Handle> Handle ToHandle(HostObject* object) {
    return reinterpret_cast<Handle>(object);
}

// A reserved entry: the effect has no business calling it.
void ReservedEntry() {
    // Uses ActiveHost rather than RequireHost, so a reserved entry called with no host does
    // nothing instead of aborting.
    if (Host::State* state = ActiveHost()) {
        state->Violation("a reserved suite entry was called");
    }
}

// Templated on the array length so one function fills each suite's reserved array, whatever its
// size.
template <size_t N> void FillReserved(hostapi::HostReservedEntry (&entries)[N]) {
    for (hostapi::HostReservedEntry& entry : entries) {
        entry = ReservedEntry;
    }
}

// ---- PF ANSI Suite -------------------------------------------------------------------------------

HostError FormattedPrint(char* buffer, const char* format, ...) {
    Host::State& state = RequireHost(calls::kFormattedPrint);
    va_list arguments;
    va_start(arguments, format);
    // Recording and any violation happen inside PrintInto; this variadic wrapper only turns the
    // arguments into a va_list and ends it afterwards.
    const HostError result = PrintInto(state, calls::kFormattedPrint, buffer, format, arguments);
    va_end(arguments);
    return result;
}

// ---- AEGP PF Interface Suite ---------------------------------------------------------------------

HostError GetEffectLayer(hostapi::HostEffectRef effect, hostapi::AegpLayerH* layer) {
    Host::State& state = RequireHost(calls::kGetEffectLayer);
    CallRecord record = MakeCall(calls::kGetEffectLayer);
    // ContextOf records its own violation for a bad reference, so only a missing out pointer adds
    // one here. Either way the refusal is recorded with kBadArgument.
    if (state.ContextOf(effect, calls::kGetEffectLayer) == nullptr || layer == nullptr) {
        if (layer == nullptr) {
            state.Violation("getEffectLayer called with no place for the layer");
        }
        return FinishCall(state, record, kBadArgument);
    }
    std::optional<Fault> fault = state.TakeFault(calls::kGetEffectLayer, -1);
    // A fault with handBack still writes the layer while returning the fault's error; a fault
    // without it leaves *layer untouched.
    if (!fault || fault->handBack) {
        std::lock_guard<std::mutex> lock(state.mutex);
        *layer = ToHandle<hostapi::AegpLayerH>(state.effectLayer);
    }
    return FinishCall(state, record, fault ? fault->error : hostapi::kErrNone);
}

HostError NewEffectForEffect(hostapi::AegpPluginId plugin, hostapi::HostEffectRef effect,
                             hostapi::AegpEffectH* out) {
    Host::State& state = RequireHost(calls::kNewEffectForEffect);
    // The plugin id is recorded as the call's value.
    CallRecord record = MakeCall(calls::kNewEffectForEffect, -1, plugin);
    CommandContext* context = state.ContextOf(effect, calls::kNewEffectForEffect);
    if (context == nullptr || out == nullptr) {
        if (out == nullptr) {
            state.Violation("newEffectForEffect called with no place for the effect handle");
        }
        return FinishCall(state, record, kBadArgument);
    }
    std::optional<Fault> fault = state.TakeFault(calls::kNewEffectForEffect, -1);
    if (!fault || fault->handBack) {
        std::lock_guard<std::mutex> lock(state.mutex);
        HostObject* object = state.NewObject(ObjectKind::kEffect);
        // The new effect remembers the command context that ContextOf resolved, which is
        // directContext for calls made outside any command.
        object->createdIn = context;
        *out = ToHandle<hostapi::AegpEffectH>(object);
    }
    return FinishCall(state, record, fault ? fault->error : hostapi::kErrNone);
}

// ---- AEGP Layer Suite 13 and 11 ------------------------------------------------------------------

HostError GetLayerFlags(hostapi::AegpLayerH layer, uint32_t* flags) {
    Host::State& state = RequireHost(calls::kGetLayerFlags);
    CallRecord record = MakeCall(calls::kGetLayerFlags);
    if (flags == nullptr) {
        state.Violation("getLayerFlags called with no place for the flags");
        return FinishCall(state, record, kBadArgument);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // This is a silent probe for the effect layer. The second lookup passes the call name, so
        // a bad handle is reported once, under the comp-layer kind.
        HostObject* object = state.FindObject(layer, ObjectKind::kEffectLayer, nullptr);
        if (object == nullptr) {
            object = state.FindObject(layer, ObjectKind::kCompLayer, calls::kGetLayerFlags);
        }
        if (object == nullptr) {
            // Record is allowed with the mutex held, so the refusal is recorded before the lock is
            // released.
            record.result = kBadArgument;
            state.Record(record);
            return kBadArgument;
        }
    }
    // TakeFault takes the mutex itself, so it runs only after the scope above has released it.
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetLayerFlags, -1)) {
        return FinishCall(state, record, fault->error);
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    // The handle is looked up again after relocking. A comp layer passes the check above but is
    // given 0 flags, while only the effect layer gets effectLayerFlags.
    const HostObject* object = state.FindObject(layer, ObjectKind::kEffectLayer, nullptr);
    *flags = object != nullptr ? state.effectLayerFlags : 0;
    record.value = *flags;
    record.result = hostapi::kErrNone;
    state.Record(record);
    return hostapi::kErrNone;
}

HostError GetCompNumLayers(hostapi::AegpCompH comp, int32_t* count) {
    Host::State& state = RequireHost(calls::kGetCompNumLayers);
    CallRecord record = MakeCall(calls::kGetCompNumLayers);
    // The fault is taken before validation here, so a faulted call returns its error even for a
    // bad comp handle.
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetCompNumLayers, -1)) {
        return FinishCall(state, record, fault->error);
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    HostObject* object = state.FindObject(comp, ObjectKind::kComp, calls::kGetCompNumLayers);
    if (object == nullptr || count == nullptr) {
        // The lock is released before FinishCall, so recording happens outside the mutex.
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    *count = state.projectItems[static_cast<size_t>(object->item)].layerCount;
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError GetCompLayerByIndex(hostapi::AegpCompH comp, int32_t index, hostapi::AegpLayerH* layer) {
    Host::State& state = RequireHost(calls::kGetCompLayerByIndex);
    CallRecord record = MakeCall(calls::kGetCompLayerByIndex, index);
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetCompLayerByIndex, index)) {
        return FinishCall(state, record, fault->error);
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    HostObject* object = state.FindObject(comp, ObjectKind::kComp, calls::kGetCompLayerByIndex);
    if (object == nullptr || layer == nullptr) {
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    // compLayerObjects has one list per item, indexed by the item number the comp carries.
    const auto& layers = state.compLayerObjects[static_cast<size_t>(object->item)];
    // For a comp with 3 layers, indexes 0 to 2 succeed, while 3 or -1 are refused and recorded as
    // violations.
    if (index < 0 || index >= static_cast<int32_t>(layers.size())) {
        state.Violation("getCompLayerByIndex: layer " + std::to_string(index) + " of a composition with " +
                        std::to_string(layers.size()));
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    *layer = ToHandle<hostapi::AegpLayerH>(layers[static_cast<size_t>(index)]);
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

// ---- AEGP Stream Suite 7, Dynamic Stream Suite 2, Effect Suite 2 ---------------------------------

HostError NewEffectStreamByIndex(hostapi::AegpPluginId plugin, hostapi::AegpEffectH effect,
                                 int32_t paramIndex, hostapi::AegpStreamH* stream) {
    Host::State& state = RequireHost(calls::kNewEffectStreamByIndex);
    CallRecord record = MakeCall(calls::kNewEffectStreamByIndex, paramIndex, plugin);
    if (stream == nullptr) {
        state.Violation("newEffectStreamByIndex called with no place for the stream");
        return FinishCall(state, record, kBadArgument);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // The effect must be live, so one already passed to DisposeEffect is refused here.
        if (state.FindObject(effect, ObjectKind::kEffect, calls::kNewEffectStreamByIndex) == nullptr) {
            record.result = kBadArgument;
            state.Record(record);
            return kBadArgument;
        }
        if (paramIndex < 0 || paramIndex >= static_cast<int32_t>(state.params.size())) {
            state.Violation("newEffectStreamByIndex of parameter " + std::to_string(paramIndex) + " while " +
                            std::to_string(state.params.size()) + " parameters exist");
            record.result = kBadArgument;
            state.Record(record);
            return kBadArgument;
        }
    }
    // The fault is keyed by parameter index, so a test can fail a single parameter. handBack still
    // creates the stream.
    std::optional<Fault> fault = state.TakeFault(calls::kNewEffectStreamByIndex, paramIndex);
    if (!fault || fault->handBack) {
        std::lock_guard<std::mutex> lock(state.mutex);
        HostObject* object = state.NewObject(ObjectKind::kStream);
        object->paramIndex = paramIndex;
        // The command on the calling thread, null outside commands. This is unlike
        // NewEffectForEffect, which stores the context it resolved.
        object->createdIn = CurrentCommand();
        *stream = ToHandle<hostapi::AegpStreamH>(object);
    }
    return FinishCall(state, record, fault ? fault->error : hostapi::kErrNone);
}

// The parameter index of a live stream handle, recorded on the call; a stale or foreign handle is
// refused and the call recorded as such.
std::optional<int32_t> LiveStreamParamIndex(Host::State& state, hostapi::AegpStreamH stream,
                                            CallRecord& record) {
    std::lock_guard<std::mutex> lock(state.mutex);
    HostObject* object = state.FindObject(stream, ObjectKind::kStream, record.name.c_str());
    if (object == nullptr) {
        record.result = kBadArgument;
        state.Record(record);
        return std::nullopt;
    }
    // The parameter index is put on the record, so the call is logged and fault-matched under that
    // parameter.
    record.index = object->paramIndex;
    return object->paramIndex;
}

HostError DisposeStream(hostapi::AegpStreamH stream) {
    Host::State& state = RequireHost(calls::kDisposeStream);
    CallRecord record = MakeCall(calls::kDisposeStream);
    const std::optional<int32_t> streamIndex = LiveStreamParamIndex(state, stream, record);
    // The refusal was already recorded inside LiveStreamParamIndex, so the function returns
    // without FinishCall.
    if (!streamIndex) {
        return kBadArgument;
    }
    const int32_t paramIndex = *streamIndex;
    std::optional<Fault> fault = state.TakeFault(calls::kDisposeStream, paramIndex);
    {
        // A failing dispose still lets the stream go: the effect has no way to try again.
        std::lock_guard<std::mutex> lock(state.mutex);
        // The stream is marked dead even when a fault fired. It stays in the deque, so a later use
        // reports "used after it was disposed".
        state.FindObject(stream, ObjectKind::kStream, calls::kDisposeStream)->live = false;
    }
    return FinishCall(state, record, fault ? fault->error : hostapi::kErrNone);
}

HostError SetDynamicStreamFlag(hostapi::AegpStreamH stream, int32_t flag, uint8_t undoable, uint8_t set) {
    Host::State& state = RequireHost(calls::kSetDynamicStreamFlag);
    CallRecord record = MakeCall(calls::kSetDynamicStreamFlag, -1, flag);
    const std::optional<int32_t> streamIndex = LiveStreamParamIndex(state, stream, record);
    if (!streamIndex) {
        return kBadArgument;
    }
    const int32_t paramIndex = *streamIndex;
    // Records how the flag was applied, for example "not undoable, set".
    record.text = std::string(undoable ? "undoable" : "not undoable") + (set ? ", set" : ", clear");
    if (std::optional<Fault> fault = state.TakeFault(calls::kSetDynamicStreamFlag, paramIndex)) {
        return FinishCall(state, record, fault->error);
    }
    // Only the hidden flag changes stored state; any other flag is recorded and answered with
    // success.
    if (flag == hostapi::kDynamicStreamFlagHidden) {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.params[static_cast<size_t>(paramIndex)].hidden = set != 0;
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError DisposeEffect(hostapi::AegpEffectH effect) {
    Host::State& state = RequireHost(calls::kDisposeEffect);
    CallRecord record = MakeCall(calls::kDisposeEffect);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.FindObject(effect, ObjectKind::kEffect, calls::kDisposeEffect) == nullptr) {
            record.result = kBadArgument;
            state.Record(record);
            return kBadArgument;
        }
    }
    // As with DisposeStream, a fault only changes the returned error; the effect is still disposed
    // below.
    std::optional<Fault> fault = state.TakeFault(calls::kDisposeEffect, -1);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.FindObject(effect, ObjectKind::kEffect, calls::kDisposeEffect)->live = false;
    }
    return FinishCall(state, record, fault ? fault->error : hostapi::kErrNone);
}

// ---- PF World Suite 2 ----------------------------------------------------------------------------

HostError GetPixelFormat(const hostapi::HostWorld* world, uint32_t* pixelFormat) {
    Host::State& state = RequireHost(calls::kGetPixelFormat);
    CallRecord record = MakeCall(calls::kGetPixelFormat);
    if (pixelFormat == nullptr) {
        state.Violation("getPixelFormat called with no place for the format");
        return FinishCall(state, record, kBadArgument);
    }
    // The world is validated against the registry of worlds the host handed out; a world that
    // isn't found is refused before any fault is taken.
    GuardedWorld* owner = FindWorld(world);
    if (owner == nullptr) {
        state.Violation("getPixelFormat called with a world the host did not hand out");
        return FinishCall(state, record, kBadArgument);
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetPixelFormat, -1)) {
        return FinishCall(state, record, fault->error);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        *pixelFormat = state.pixelFormatOverride.value_or(owner->PixelFormat());
    }
    record.value = *pixelFormat;
    return FinishCall(state, record, hostapi::kErrNone);
}

// ---- PF Handle Suite 2 ---------------------------------------------------------------------------

hostapi::HostHandle NewHandle(uint64_t size) {
    Host::State& state = RequireHost(calls::kNewHandle);
    CallRecord record = MakeCall(calls::kNewHandle, -1, static_cast<int64_t>(size));
    if (std::optional<Fault> fault = state.TakeFault(calls::kNewHandle, -1)) {
        // A fault makes the allocation fail: the error is kept only as the recorded result, and
        // the effect sees a null handle.
        FinishCall(state, record, fault->error);
        return nullptr;
    }
    // A request beyond what a test machine should ever see is refused like a failed allocation.
    constexpr uint64_t kLargest = uint64_t{1} << 34;
    // The limit is 2^34 bytes (16 GiB). Keeping size within it also keeps size + kGuard from
    // overflowing below.
    if (size > kLargest) {
        FinishCall(state, record, hostapi::kErrOutOfMemory);
        return nullptr;
    }
    auto block = std::make_unique<HandleBlock>();
    block->size = size;
    // Only the kGuard bytes after size are set (to kGuardValue); the effect's own bytes start
    // uninitialized.
    block->bytes.reset(new uint8_t[size + HandleBlock::kGuard]);
    std::memset(block->bytes.get() + size, HandleBlock::kGuardValue, HandleBlock::kGuard);
    hostapi::HostHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // AddHandle and the handle map it updates are used only under the mutex.
        handle = state.AddHandle(std::move(block));
    }
    FinishCall(state, record, hostapi::kErrNone);
    return handle;
}

void* LockHandle(hostapi::HostHandle handle) {
    Host::State& state = RequireHost(calls::kLockHandle);
    CallRecord record = MakeCall(calls::kLockHandle);
    if (std::optional<Fault> fault = state.TakeFault(calls::kLockHandle, -1)) {
        FinishCall(state, record, fault->error);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    // FindHandle also checks the guard bytes, so locking a handle reports any earlier overrun.
    HandleBlock* block = state.FindHandle(handle, calls::kLockHandle);
    void* address = nullptr;
    if (block != nullptr) {
        // The lock count is kept for UnlockHandle's check. The address is the start of the block,
        // which stays where it is while the handle lives.
        ++block->locks;
        address = block->bytes.get();
    }
    lock.unlock();
    FinishCall(state, record, address != nullptr ? hostapi::kErrNone : kBadArgument);
    return address;
}

void UnlockHandle(hostapi::HostHandle handle) {
    Host::State& state = RequireHost(calls::kUnlockHandle);
    CallRecord record = MakeCall(calls::kUnlockHandle);
    // Unlock takes no fault; it only validates the handle and the lock count.
    std::unique_lock<std::mutex> lock(state.mutex);
    HandleBlock* block = state.FindHandle(handle, calls::kUnlockHandle);
    if (block != nullptr) {
        // An unlock without a matching lock is recorded, and the count never drops below zero.
        if (block->locks == 0) {
            state.Violation("unlockHandle of a handle that is not locked");
        } else {
            --block->locks;
        }
    }
    lock.unlock();
    FinishCall(state, record, block != nullptr ? hostapi::kErrNone : kBadArgument);
}

void SuiteDisposeHandle(hostapi::HostHandle handle) {
    // Shares its disposal path with the utility callback, so both are validated and recorded
    // alike, each under its own call name.
    DisposeHandleFor(RequireHost(calls::kSuiteDisposeHandle), calls::kSuiteDisposeHandle, handle);
}

// ---- Project model: Proj Suite 8, Item Suite 13 and 10, Comp Suite 9 -----------------------------

HostError GetNumProjects(int32_t* count) {
    Host::State& state = RequireHost(calls::kGetNumProjects);
    CallRecord record = MakeCall(calls::kGetNumProjects);
    // The fault is taken before the null check, so a faulted call fails even with no place for the
    // count.
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetNumProjects, -1)) {
        return FinishCall(state, record, fault->error);
    }
    if (count == nullptr) {
        state.Violation("getNumProjects called with no place for the count");
        return FinishCall(state, record, kBadArgument);
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    *count = state.projectCount;
    record.result = hostapi::kErrNone;
    state.Record(record);
    return hostapi::kErrNone;
}

HostError GetProjectByIndex(int32_t index, hostapi::AegpProjectH* project) {
    Host::State& state = RequireHost(calls::kGetProjectByIndex);
    CallRecord record = MakeCall(calls::kGetProjectByIndex, index);
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetProjectByIndex, index)) {
        return FinishCall(state, record, fault->error);
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    // Valid indexes run from 0 to projectCount - 1, and every valid index returns the same project
    // object. With the default projectCount of 1, only index 0 succeeds.
    if (project == nullptr || index < 0 || index >= state.projectCount) {
        state.Violation("getProjectByIndex: project " + std::to_string(index) + " of " +
                        std::to_string(state.projectCount));
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    *project = ToHandle<hostapi::AegpProjectH>(state.project);
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError GetFirstProjItem(hostapi::AegpProjectH project, hostapi::AegpItemH* item) {
    Host::State& state = RequireHost(calls::kGetFirstProjItem);
    CallRecord record = MakeCall(calls::kGetFirstProjItem);
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetFirstProjItem, -1)) {
        return FinishCall(state, record, fault->error);
    }
    std::unique_lock<std::mutex> lock(state.mutex);
    if (item == nullptr ||
        state.FindObject(project, ObjectKind::kProject, calls::kGetFirstProjItem) == nullptr) {
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    *item = state.itemObjects.empty() ? nullptr : ToHandle<hostapi::AegpItemH>(state.itemObjects.front());
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError GetNextProjItem(hostapi::AegpProjectH project, hostapi::AegpItemH item, hostapi::AegpItemH* next) {
    Host::State& state = RequireHost(calls::kGetNextProjItem);
    CallRecord record = MakeCall(calls::kGetNextProjItem);
    std::unique_lock<std::mutex> lock(state.mutex);
    // The item is validated before the fault lookup so that record.index holds the item number the
    // fault is keyed on.
    HostObject* current = state.FindObject(item, ObjectKind::kItem, calls::kGetNextProjItem);
    if (next == nullptr || current == nullptr ||
        state.FindObject(project, ObjectKind::kProject, calls::kGetNextProjItem) == nullptr) {
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    record.index = current->item;
    // The mutex is released around TakeFault, which locks it itself, and retaken afterwards.
    lock.unlock();
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetNextProjItem, record.index)) {
        return FinishCall(state, record, fault->error);
    }
    lock.lock();
    // Item objects sit in index order, so the next one is item + 1. With 3 items, asking after
    // item 2 gives following = 3, and *next is null with success.
    const auto following = static_cast<size_t>(current->item) + 1;
    *next = following < state.itemObjects.size() ? ToHandle<hostapi::AegpItemH>(state.itemObjects[following])
                                                 : nullptr;
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError GetItemType(hostapi::AegpItemH item, int32_t* type) {
    Host::State& state = RequireHost(calls::kGetItemType);
    CallRecord record = MakeCall(calls::kGetItemType);
    std::unique_lock<std::mutex> lock(state.mutex);
    HostObject* object = state.FindObject(item, ObjectKind::kItem, calls::kGetItemType);
    if (object == nullptr || type == nullptr) {
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    record.index = object->item;
    lock.unlock();
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetItemType, record.index)) {
        return FinishCall(state, record, fault->error);
    }
    lock.lock();
    *type = state.projectItems[static_cast<size_t>(object->item)].type;
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError GetCompFromItem(hostapi::AegpItemH item, hostapi::AegpCompH* comp) {
    Host::State& state = RequireHost(calls::kGetCompFromItem);
    CallRecord record = MakeCall(calls::kGetCompFromItem);
    std::unique_lock<std::mutex> lock(state.mutex);
    HostObject* object = state.FindObject(item, ObjectKind::kItem, calls::kGetCompFromItem);
    if (object == nullptr || comp == nullptr) {
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    record.index = object->item;
    // Only composition items give a comp; another type is refused and recorded as a violation
    // before any fault is taken.
    if (state.projectItems[static_cast<size_t>(object->item)].type != hostapi::kItemTypeComposition) {
        state.Violation("getCompFromItem of item " + std::to_string(object->item) +
                        ", which is no composition");
        lock.unlock();
        return FinishCall(state, record, kBadArgument);
    }
    lock.unlock();
    if (std::optional<Fault> fault = state.TakeFault(calls::kGetCompFromItem, record.index)) {
        return FinishCall(state, record, fault->error);
    }
    lock.lock();
    *comp = ToHandle<hostapi::AegpCompH>(state.compObjects[static_cast<size_t>(object->item)]);
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

} // namespace

// Reserved slots are filled before the named entries, and streamSuite.reserved6 is set on its own.
// Each named slot gets the static function of the same role.
void FillSuiteTables(Host::State& state) {
    FillReserved(state.ansiSuite.reserved);
    state.ansiSuite.formattedPrint = FormattedPrint;
    state.pfInterfaceSuite.getEffectLayer = GetEffectLayer;
    state.pfInterfaceSuite.newEffectForEffect = NewEffectForEffect;
    FillReserved(state.layerSuite13.reserved);
    state.layerSuite13.getLayerFlags = GetLayerFlags;
    state.layerSuite11.getCompNumLayers = GetCompNumLayers;
    state.layerSuite11.getCompLayerByIndex = GetCompLayerByIndex;
    FillReserved(state.streamSuite.reserved0);
    state.streamSuite.newEffectStreamByIndex = NewEffectStreamByIndex;
    state.streamSuite.reserved6 = ReservedEntry;
    state.streamSuite.disposeStream = DisposeStream;
    FillReserved(state.dynamicStreamSuite.reserved);
    state.dynamicStreamSuite.setDynamicStreamFlag = SetDynamicStreamFlag;
    FillReserved(state.effectSuite.reserved);
    state.effectSuite.disposeEffect = DisposeEffect;
    FillReserved(state.worldSuite.reserved);
    state.worldSuite.getPixelFormat = GetPixelFormat;
    state.handleSuite.newHandle = NewHandle;
    state.handleSuite.lockHandle = LockHandle;
    state.handleSuite.unlockHandle = UnlockHandle;
    state.handleSuite.disposeHandle = SuiteDisposeHandle;
    state.projSuite.getNumProjects = GetNumProjects;
    state.projSuite.getProjectByIndex = GetProjectByIndex;
    state.itemSuite13.getFirstProjItem = GetFirstProjItem;
    state.itemSuite13.getNextProjItem = GetNextProjItem;
    FillReserved(state.itemSuite10.reserved);
    state.itemSuite10.getItemType = GetItemType;
    state.compSuite.getCompFromItem = GetCompFromItem;
}

// The table is rebuilt on each call from this state's addresses. Name and version must both match
// exactly; the layer and item suites each answer two versions with different tables, and any other
// pair gives null.
const void* LookupSuite(Host::State& state, const std::string& name, int32_t version) {
    struct Entry {
        const char* name;
        int32_t version;
        const void* suite;
    };
    const Entry entries[] = {
        {hostapi::kAnsiSuiteName, hostapi::kAnsiSuiteVersion, &state.ansiSuite},
        {hostapi::kPFInterfaceSuiteName, hostapi::kPFInterfaceSuiteVersion, &state.pfInterfaceSuite},
        {hostapi::kLayerSuiteName, hostapi::kLayerSuiteVersion13, &state.layerSuite13},
        {hostapi::kLayerSuiteName, hostapi::kLayerSuiteVersion11, &state.layerSuite11},
        {hostapi::kStreamSuiteName, hostapi::kStreamSuiteVersion, &state.streamSuite},
        {hostapi::kDynamicStreamSuiteName, hostapi::kDynamicStreamSuiteVersion, &state.dynamicStreamSuite},
        {hostapi::kEffectSuiteName, hostapi::kEffectSuiteVersion, &state.effectSuite},
        {hostapi::kWorldSuiteName, hostapi::kWorldSuiteVersion, &state.worldSuite},
        {hostapi::kIterateSuiteName, hostapi::kIterateSuiteVersion, &state.iterateSuite},
        {hostapi::kIterateFloatSuiteName, hostapi::kIterateFloatSuiteVersion, &state.iterateFloatSuite},
        {hostapi::kHandleSuiteName, hostapi::kHandleSuiteVersion, &state.handleSuite},
        {hostapi::kProjSuiteName, hostapi::kProjSuiteVersion, &state.projSuite},
        {hostapi::kItemSuiteName, hostapi::kItemSuiteVersion13, &state.itemSuite13},
        {hostapi::kItemSuiteName, hostapi::kItemSuiteVersion10, &state.itemSuite10},
        {hostapi::kCompSuiteName, hostapi::kCompSuiteVersion, &state.compSuite},
    };
    for (const Entry& entry : entries) {
        // name is a std::string, so == compares its contents with the entry's C string rather than
        // comparing pointers.
        if (name == entry.name && version == entry.version) {
            return entry.suite;
        }
    }
    return nullptr;
}

} // namespace testhost
