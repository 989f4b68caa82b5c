// The basic suite, the interaction and utility callbacks, and the smart pre-render and smart render
// callbacks of the simulated host.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "testhost/host_state.h"
#include "testhost/world_registry.h"

namespace testhost {

namespace {

using hostapi::HostError;

// ---- Basic suite ---------------------------------------------------------------------------------

HostError AcquireSuite(const char* name, int32_t version, const void** suite) {
    // Every path through this function ends in a call record, including rejected calls. A null
    // name is recorded as empty text so the record can still be built before the arguments are
    // checked.
    Host::State& state = RequireHost(calls::kAcquireSuite);
    CallRecord record = MakeCall(calls::kAcquireSuite, -1, 0, name != nullptr ? name : "");
    record.version = version;
    if (name == nullptr || suite == nullptr) {
        state.Violation("acquireSuite called with a null name or a null place for the suite");
        return FinishCall(state, record, kBadArgument);
    }
    *suite = nullptr;
    // Counts are kept per name and version pair, so version 1 and version 2 of the same suite are
    // acquired and released independently.
    const auto key = std::make_pair(std::string(name), version);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // A suite configured as unavailable answers before any lookup. With kError the effect gets
        // unsupported; otherwise it gets no error but a null suite. The result is recorded
        // directly and no acquisition is counted.
        auto unavailable = state.unavailable.find(key);
        if (unavailable != state.unavailable.end()) {
            const HostError result = unavailable->second == SuiteUnavailable::kError
                                         ? hostapi::kErrUnsupported
                                         : hostapi::kErrNone;
            record.result = result;
            state.Record(record);
            return result;
        }
    }
    // The lookup runs outside the lock; the mutex is taken again only to update the counters.
    const void* found = LookupSuite(state, name, version);
    if (found == nullptr) {
        return FinishCall(state, record, hostapi::kErrUnsupported);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // The host-wide acquired count is the limit ReleaseSuite checks against. When a command is
        // running, its own suiteBalance also rises, and each matching release lowers it again.
        ++state.acquired[key];
        CommandContext* context = CurrentCommand();
        if (context != nullptr) {
            ++context->suiteBalance[key];
        }
    }
    *suite = found;
    return FinishCall(state, record, hostapi::kErrNone);
}

// Releases are checked against acquisitions of the same name and version. A release that would
// exceed them is refused and not counted.
HostError ReleaseSuite(const char* name, int32_t version) {
    Host::State& state = RequireHost(calls::kReleaseSuite);
    CallRecord record = MakeCall(calls::kReleaseSuite, -1, 0, name != nullptr ? name : "");
    record.version = version;
    if (name == nullptr) {
        state.Violation("releaseSuite called with a null name");
        return FinishCall(state, record, kBadArgument);
    }
    const auto key = std::make_pair(std::string(name), version);
    bool excess = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // operator[] creates zero entries for a pair never acquired, so releasing an unknown suite
        // meets 0 >= 0 and is excess. Example: acquired 2, released 2, so a third release is
        // excess and released stays 2.
        const int64_t acquired = state.acquired[key];
        int64_t& released = state.released[key];
        if (released >= acquired) {
            excess = true;
        } else {
            ++released;
            CommandContext* context = CurrentCommand();
            if (context != nullptr) {
                --context->suiteBalance[key];
            }
        }
    }
    // The violation text is built only after the counters' lock scope has ended.
    if (excess) {
        state.Violation("suite '" + key.first + "' v" + std::to_string(version) +
                        " released more often than it was acquired");
        return FinishCall(state, record, kBadArgument);
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

// ---- Interaction callbacks -----------------------------------------------------------------------

HostError AddParam(hostapi::HostEffectRef effect, int32_t index, hostapi::HostParamDef* def) {
    Host::State& state = RequireHost(calls::kAddParam);
    // The record's name is read with strnlen bounded by the field size, so a name with no
    // terminator is copied only up to its field.
    CallRecord record =
        MakeCall(calls::kAddParam, index, def != nullptr ? def->id : 0,
                 def != nullptr ? std::string(def->name, strnlen(def->name, sizeof def->name)) : "");
    // ContextOf resolves the effect to a command context. When it yields none, the call is refused
    // here without raising a violation of its own.
    CommandContext* context = state.ContextOf(effect, calls::kAddParam);
    if (def == nullptr || context == nullptr) {
        if (def == nullptr) {
            state.Violation("addParam called with no definition");
        }
        return FinishCall(state, record, kBadArgument);
    }
    // Adding a parameter outside parameter set-up is reported but still carried out. The direct
    // context is exempt from this check.
    if (context->command != hostapi::kCmdParamsSetup && context != &state.directContext) {
        state.Violation("addParam called outside parameter set-up (command " +
                        std::to_string(context->command) + ")");
    }
    // An injected fault is taken before the name is validated. A faulted call therefore returns
    // the fault's error even when the name is unterminated.
    if (std::optional<Fault> fault = state.TakeFault(calls::kAddParam, index)) {
        return FinishCall(state, record, fault->error);
    }
    // A length equal to the field size means strnlen found no terminator in all 32 bytes.
    if (strnlen(def->name, sizeof def->name) == sizeof def->name) {
        state.Violation("addParam: the name field of parameter id " + std::to_string(def->id) +
                        " is not terminated within its 32 bytes");
        return FinishCall(state, record, kBadArgument);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto count = static_cast<int32_t>(state.params.size());
        // Only -1 or the current count is accepted without complaint. Either way the parameter is
        // appended. Example: with 3 parameters stored, index 5 is reported and the parameter
        // becomes the fourth.
        if (index != -1 && index != count) {
            state.Violation("addParam with index " + std::to_string(index) + " while " +
                            std::to_string(count) + " parameters exist (only -1 appends)");
        }
        // Layer parameters are skipped, so they may repeat an id without a report. Among other
        // types, only the first clash is reported.
        for (const StoredParam& existing : state.params) {
            if (existing.def.type != hostapi::kParamLayer && existing.def.id == def->id) {
                state.Violation("addParam: id " + std::to_string(def->id) + " is used twice");
                break;
            }
        }
        StoredParam stored;
        stored.def = *def;
        // The popup choices and checkbox label are copied into the stored entry, so the effect's
        // own strings need not outlive the call.
        if (def->type == hostapi::kParamPopup && def->u.popup.choices != nullptr) {
            stored.choices = def->u.popup.choices;
        }
        if (def->type == hostapi::kParamCheckbox && def->u.checkbox.label != nullptr) {
            stored.label = def->u.checkbox.label;
        }
        state.params.push_back(std::move(stored));
        // The stored strings are the host's own copies; point the definition at them.
        for (StoredParam& param : state.params) {
            if (param.def.type == hostapi::kParamPopup) {
                param.def.u.popup.choices = param.choices.c_str();
            } else if (param.def.type == hostapi::kParamCheckbox) {
                param.def.u.checkbox.label = param.label.c_str();
            }
        }
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError CheckoutParam(hostapi::HostEffectRef effect, int32_t index, int32_t time, int32_t timeStep,
                        uint32_t timeScale, hostapi::HostParamDef* def) {
    Host::State& state = RequireHost(calls::kCheckoutParam);
    CallRecord record = MakeCall(calls::kCheckoutParam, index, time);
    CommandContext* context = state.ContextOf(effect, calls::kCheckoutParam);
    if (def == nullptr || context == nullptr) {
        if (def == nullptr) {
            state.Violation("checkoutParam called with no definition");
        }
        return FinishCall(state, record, kBadArgument);
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // A time that differs from the command's does not fail the call. It is only noted in the
        // record's text.
        if (time != state.time || timeStep != state.timeStep || timeScale != state.timeScale) {
            record.text = "time " + std::to_string(time) + "/" + std::to_string(timeStep) + "/" +
                          std::to_string(timeScale) + " differs from the command's";
        }
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kCheckoutParam, index)) {
        return FinishCall(state, record, fault->error);
    }
    // A unique_lock is used so it can be released before a violation is reported and before the
    // call is finished.
    std::unique_lock<std::mutex> lock(state.mutex);
    // Indices run from 0 to the count minus one. Example: with 2 parameters, index 2 or -1 is
    // refused.
    if (index < 0 || index >= static_cast<int32_t>(state.params.size())) {
        const size_t count = state.params.size();
        lock.unlock();
        state.Violation("checkoutParam of index " + std::to_string(index) + " while " +
                        std::to_string(count) + " parameters exist");
        return FinishCall(state, record, kBadArgument);
    }
    *def = state.params[static_cast<size_t>(index)].def;
    // Checkouts are counted per command context, alongside the check-ins counted by CheckinParam.
    ++context->paramCheckouts;
    // Index 0 is treated as the input layer. During a render that has an input, the definition's
    // layer world is filled with a copy of that input's world record.
    if (index == 0 && context->render != nullptr && context->render->input != nullptr) {
        def->u.layer.world = *context->render->input->Record();
    }
    lock.unlock();
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError CheckinParam(hostapi::HostEffectRef effect, hostapi::HostParamDef* def) {
    Host::State& state = RequireHost(calls::kCheckinParam);
    // The check-in is counted before any injected fault is taken, so a check-in that then fails
    // still counts.
    CallRecord record = MakeCall(calls::kCheckinParam, -1, def != nullptr ? def->id : 0);
    CommandContext* context = state.ContextOf(effect, calls::kCheckinParam);
    if (context == nullptr) {
        return FinishCall(state, record, kBadArgument);
    }
    if (def == nullptr) {
        state.Violation("checkinParam called with no definition");
        return FinishCall(state, record, kBadArgument);
    }
    ++context->paramCheckins;
    if (std::optional<Fault> fault = state.TakeFault(calls::kCheckinParam, -1)) {
        return FinishCall(state, record, fault->error);
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

// After the context check and any fault, the answer is whatever abortAnswer holds in the host
// state, read under the lock.
HostError AbortCheck(hostapi::HostEffectRef effect) {
    Host::State& state = RequireHost(calls::kAbortCheck);
    CallRecord record = MakeCall(calls::kAbortCheck);
    if (state.ContextOf(effect, calls::kAbortCheck) == nullptr) {
        return FinishCall(state, record, kBadArgument);
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kAbortCheck, -1)) {
        return FinishCall(state, record, fault->error);
    }
    HostError answer = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        answer = state.abortAnswer;
    }
    return FinishCall(state, record, answer);
}

// ---- Utility callbacks ---------------------------------------------------------------------------

void DisposeHandleCallback(hostapi::HostHandle handle) {
    // The handle is disposed through the shared helper under this callback's own call name.
    DisposeHandleFor(RequireHost(calls::kDisposeHandle), calls::kDisposeHandle, handle);
}

HostError AnsiCopy(char* destination, const char* source) {
    // The copy includes the terminator and is made only after both pointers are checked and no
    // fault is pending.
    Host::State& state = RequireHost(calls::kAnsiCopy);
    CallRecord record = MakeCall(calls::kAnsiCopy, -1, 0, source != nullptr ? source : "");
    if (destination == nullptr || source == nullptr) {
        state.Violation("ansiCopy called with a null destination or source");
        return FinishCall(state, record, kBadArgument);
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kAnsiCopy, -1)) {
        return FinishCall(state, record, fault->error);
    }
    std::strcpy(destination, source);
    return FinishCall(state, record, hostapi::kErrNone);
}

} // namespace

// Shared with the ANSI suite's formatted print: prints into at most a return message's size and
// reports a text that did not fit.
void DisposeHandleFor(Host::State& state, const char* call, hostapi::HostHandle handle) {
    // The handle is looked up and dropped under one lock, and the lock is released before the call
    // is finished. An unknown handle is answered with a bad argument.
    CallRecord record = MakeCall(call);
    std::unique_lock<std::mutex> lock(state.mutex);
    HandleBlock* block = state.FindHandle(handle, call);
    if (block != nullptr) {
        state.DropHandle(handle);
    }
    lock.unlock();
    FinishCall(state, record, block != nullptr ? hostapi::kErrNone : kBadArgument);
}

// vsnprintf writes at most kReturnMessageSize bytes, terminator included, and returns the length
// the full text would need without it. Example: with a size of 256 and a 300-character text,
// needed is 300, so 301 bytes are reported. The truncated text is still returned with no error.
HostError PrintInto(Host::State& state, const char* call, char* destination, const char* format,
                    va_list arguments) {
    CallRecord record = MakeCall(call, -1, 0, format != nullptr ? format : "");
    if (destination == nullptr || format == nullptr) {
        state.Violation(std::string(call) + " called with a null destination or format");
        return FinishCall(state, record, kBadArgument);
    }
    if (std::optional<Fault> fault = state.TakeFault(call, -1)) {
        return FinishCall(state, record, fault->error);
    }
    const int needed = std::vsnprintf(destination, hostapi::kReturnMessageSize, format, arguments);
    // A negative result from vsnprintf is not treated as too long.
    if (needed >= hostapi::kReturnMessageSize) {
        state.Violation(std::string(call) + ": the text needs " + std::to_string(needed + 1) +
                        " bytes, more than the " + std::to_string(hostapi::kReturnMessageSize) +
                        " of a message");
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

namespace {

// The variable arguments are started and ended here around PrintInto, which takes them as a
// va_list.
HostError AnsiPrint(char* destination, const char* format, ...) {
    Host::State& state = RequireHost(calls::kAnsiPrint);
    va_list arguments;
    va_start(arguments, format);
    const HostError result = PrintInto(state, calls::kAnsiPrint, destination, format, arguments);
    va_end(arguments);
    return result;
}

// The world must be one the host handed out and of the requested depth. A null pixel asks for the
// world's first pixel; any other pixel is handed back unchanged once it is checked to lie within
// the world.
template <typename Pixel>
HostError GetPixelData(const char* call, PixelDepth depth, hostapi::HostWorld* world, Pixel* pixel,
                       Pixel** address) {
    Host::State& state = RequireHost(call);
    CallRecord record = MakeCall(call);
    if (address == nullptr) {
        state.Violation(std::string(call) + " called with no place for the address");
        return FinishCall(state, record, kBadArgument);
    }
    *address = nullptr;
    GuardedWorld* owner = FindWorld(world);
    if (owner == nullptr) {
        state.Violation(std::string(call) + " called with a world the host did not hand out");
        return FinishCall(state, record, kBadArgument);
    }
    if (owner->Depth() != depth) {
        state.Violation(std::string(call) + " called for a world of another depth");
        return FinishCall(state, record, kBadArgument);
    }
    if (std::optional<Fault> fault = state.TakeFault(call, -1)) {
        return FinishCall(state, record, fault->error);
    }
    auto* first = static_cast<Pixel*>(owner->Record()->pixels);
    if (pixel == nullptr) {
        *address = first;
        return FinishCall(state, record, hostapi::kErrNone);
    }
    const auto* begin = reinterpret_cast<const uint8_t*>(first);
    const auto* at = reinterpret_cast<const uint8_t*>(pixel);
    // The span covers every row, padding included. Example: 40 row bytes and 10 rows give 400
    // bytes, so a pixel starting at offset 400 or beyond is refused.
    const size_t span = static_cast<size_t>(owner->RowBytes()) * static_cast<size_t>(owner->Height());
    if (at < begin || at >= begin + span) {
        state.Violation(std::string(call) + " called with a pixel outside the world");
        return FinishCall(state, record, kBadArgument);
    }
    *address = pixel;
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError GetPixelData8(hostapi::HostWorld* world, hostapi::HostPixel8* pixel,
                        hostapi::HostPixel8** address) {
    // The 8-bit and 16-bit entries share one template and differ only in call name, depth and
    // pixel type.
    return GetPixelData(calls::kGetPixelData8, PixelDepth::k8, world, pixel, address);
}

HostError GetPixelData16(hostapi::HostWorld* world, hostapi::HostPixel16* pixel,
                         hostapi::HostPixel16** address) {
    return GetPixelData(calls::kGetPixelData16, PixelDepth::k16, world, pixel, address);
}

// ---- Smart pre-render and smart render callbacks -------------------------------------------------

HostError CheckoutLayer(hostapi::HostEffectRef effect, int32_t paramIndex, int32_t checkoutId,
                        const hostapi::HostRenderRequest* request, int32_t time, int32_t timeStep,
                        uint32_t timeScale, hostapi::HostCheckoutResult* result) {
    // Only a command in smart pre-render may check out a layer, and only parameter 0 is accepted.
    Host::State& state = RequireHost(calls::kCheckoutLayer);
    CallRecord record = MakeCall(calls::kCheckoutLayer, paramIndex, checkoutId);
    CommandContext* context = state.ContextOf(effect, calls::kCheckoutLayer);
    if (context == nullptr) {
        return FinishCall(state, record, kBadArgument);
    }
    if (context->preRender == nullptr) {
        state.Violation("checkoutLayer called outside smart pre-render");
        return FinishCall(state, record, kBadArgument);
    }
    if (request == nullptr || result == nullptr) {
        state.Violation("checkoutLayer called with no request or no place for the result");
        return FinishCall(state, record, kBadArgument);
    }
    if (paramIndex != 0) {
        state.Violation("checkoutLayer of parameter " + std::to_string(paramIndex) +
                        ", which is not a layer");
        return FinishCall(state, record, kBadArgument);
    }
    // The request and its time are stored on the pre-render call before any fault is taken, so
    // even a faulted check-out leaves what was asked.
    PreRenderCall& call = *context->preRender;
    call.layerCheckedOut = true;
    call.checkoutParamIndex = paramIndex;
    call.checkoutId = checkoutId;
    call.requestSeen = *request;
    call.timeSeen = time;
    call.timeStepSeen = timeStep;
    call.timeScaleSeen = timeScale;
    if (std::optional<Fault> fault = state.TakeFault(calls::kCheckoutLayer, paramIndex)) {
        // A fault with handBack still fills in the prepared result, so the effect receives data
        // together with an error.
        if (fault->handBack) {
            *result = call.layerResult;
        }
        return FinishCall(state, record, fault->error);
    }
    *result = call.layerResult;
    return FinishCall(state, record, hostapi::kErrNone);
}

HostError CheckoutLayerPixels(hostapi::HostEffectRef effect, int32_t checkoutId,
                              hostapi::HostWorld** pixels) {
    // Only check-out id 0 is accepted, the single id pre-render can have used.
    Host::State& state = RequireHost(calls::kCheckoutLayerPixels);
    CallRecord record = MakeCall(calls::kCheckoutLayerPixels, checkoutId);
    CommandContext* context = state.ContextOf(effect, calls::kCheckoutLayerPixels);
    if (context == nullptr) {
        return FinishCall(state, record, kBadArgument);
    }
    if (context->render == nullptr || pixels == nullptr) {
        state.Violation(context->render == nullptr
                            ? "checkoutLayerPixels called outside smart render"
                            : "checkoutLayerPixels called with no place for the world");
        return FinishCall(state, record, kBadArgument);
    }
    *pixels = nullptr;
    if (checkoutId != 0) {
        state.Violation("checkoutLayerPixels with check-out id " + std::to_string(checkoutId) +
                        ", which smart pre-render never checked out");
        return FinishCall(state, record, kBadArgument);
    }
    if (std::optional<Fault> fault = state.TakeFault(calls::kCheckoutLayerPixels, checkoutId)) {
        if (fault->handBack && context->render->input != nullptr) {
            *pixels = context->render->input->Record();
        }
        return FinishCall(state, record, fault->error);
    }
    if (context->render->input != nullptr) {
        *pixels = context->render->input->Record();
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

// The output world is handed out only during smart render. As with the layer pixels, a fault with
// handBack still fills it in.
HostError CheckoutOutput(hostapi::HostEffectRef effect, hostapi::HostWorld** output) {
    Host::State& state = RequireHost(calls::kCheckoutOutput);
    CallRecord record = MakeCall(calls::kCheckoutOutput);
    CommandContext* context = state.ContextOf(effect, calls::kCheckoutOutput);
    if (context == nullptr) {
        return FinishCall(state, record, kBadArgument);
    }
    if (context->render == nullptr || output == nullptr) {
        state.Violation(context->render == nullptr ? "checkoutOutput called outside smart render"
                                                   : "checkoutOutput called with no place for the world");
        return FinishCall(state, record, kBadArgument);
    }
    *output = nullptr;
    if (std::optional<Fault> fault = state.TakeFault(calls::kCheckoutOutput, -1)) {
        if (fault->handBack && context->render->output != nullptr) {
            *output = context->render->output->Record();
        }
        return FinishCall(state, record, fault->error);
    }
    if (context->render->output != nullptr) {
        *output = context->render->output->Record();
    }
    return FinishCall(state, record, hostapi::kErrNone);
}

} // namespace

// Each table member is set to one of the static entries above. The basic, utility, pre-render and
// smart render tables live in the host state.
void FillCallbackTables(Host::State& state) {
    state.basicSuite.acquireSuite = AcquireSuite;
    state.basicSuite.releaseSuite = ReleaseSuite;
    state.utilityCallbacks.disposeHandle = DisposeHandleCallback;
    state.utilityCallbacks.ansiCopy = AnsiCopy;
    state.utilityCallbacks.ansiPrint = AnsiPrint;
    state.utilityCallbacks.getPixelData8 = GetPixelData8;
    state.utilityCallbacks.getPixelData16 = GetPixelData16;
    state.preRenderCallbacks.checkoutLayer = CheckoutLayer;
    state.smartRenderCallbacks.checkoutLayerPixels = CheckoutLayerPixels;
    state.smartRenderCallbacks.checkoutOutput = CheckoutOutput;
}

hostapi::HostInteractCallbacks InteractCallbacks() {
    // The callbacks struct is value-initialized, so any member not set below stays null.
    hostapi::HostInteractCallbacks callbacks{};
    callbacks.addParam = AddParam;
    callbacks.checkoutParam = CheckoutParam;
    callbacks.checkinParam = CheckinParam;
    callbacks.abortCheck = AbortCheck;
    return callbacks;
}

} // namespace testhost
