// The simulated host's commands and the settings a test makes.
#include "testhost/host.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "testhost/host_state.h"
#include "testhost/world_registry.h"

namespace testhost {

namespace {

StoredParam InputLayerParam() {
    StoredParam layer;
    layer.def.type = hostapi::kParamLayer;
    return layer;
}

std::string SuiteKeyText(const std::pair<std::string, int32_t>& key) {
    return "'" + key.first + "' v" + std::to_string(key.second);
}

// A digest of every byte of a world's storage, guards and row gaps included. Four independent lanes of
// xor-then-multiply (an odd factor: each step is one-to-one, so one changed word always changes the
// digest) keep up with memory, where a general-purpose hash took milliseconds a frame.
uint64_t StorageDigest(GuardedWorld& world) {
    // The factor is odd, so multiplying by it never loses information; the same factor also mixes
    // the lanes into the final digest below.
    constexpr uint64_t kFactor = 0x9E3779B97F4A7C15ull;
    constexpr size_t kLanes = 4;
    const uint8_t* bytes = world.StorageBegin();
    const size_t size = world.StorageSize();
    // The four lanes start from different values, so two lanes that read the same words still end
    // in different states.
    uint64_t lanes[kLanes] = {1, 2, 3, 4};
    size_t at = 0;
    // Storage is read in 32-byte blocks of four words, one per lane. For example, a 100-byte
    // storage runs this loop three times (96 bytes), and the last 4 bytes go through the byte loop
    // into lane 0.
    for (; at + kLanes * sizeof(uint64_t) <= size; at += kLanes * sizeof(uint64_t)) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            uint64_t word = 0;
            // memcpy reads each word from any byte offset without an unaligned or type-punned
            // load.
            std::memcpy(&word, bytes + at + lane * sizeof(uint64_t), sizeof word);
            lanes[lane] = (lanes[lane] ^ word) * kFactor;
        }
    }
    for (; at < size; ++at) {
        lanes[0] = (lanes[0] ^ bytes[at]) * kFactor;
    }
    // The storage size seeds the digest, and the four lanes are then folded in one after another
    // in a fixed order.
    uint64_t digest = size;
    for (const uint64_t lane : lanes) {
        digest = (digest ^ lane) * kFactor;
    }
    return digest;
}

} // namespace

// The single-host check runs before anything else is set up. The input layer is pushed and the
// tables built before this state is published as the active host, so callbacks never see it half
// made.
Host::Host() : state_(std::make_unique<State>()) {
    if (ActiveHost() != nullptr) {
        throw std::logic_error("testhost: only one Host may exist at a time");
    }
    state_->params.push_back(InputLayerParam());
    state_->BuildTables();
    SetActiveHost(state_.get());
}

// The catch clears the active-host pointer before rethrowing, so after a failed load the test can
// construct another Host.
Host::Host(const std::string& pluginPath, HostOptions options) : Host() {
    state_->options = options;
    try {
        LoadModule(*state_, pluginPath);
    } catch (...) {
        SetActiveHost(nullptr);
        throw;
    }
}

// Uses new rather than make_unique because the constructor is private. With no module loaded, the
// entry point stays null until UseEntryPoint sets it.
std::unique_ptr<Host> Host::WithoutModule(HostOptions options) {
    std::unique_ptr<Host> host(new Host());
    host->state_->options = options;
    return host;
}

// Unloads only when a module was loaded; a WithoutModule host skips that step. Clearing the active
// pointer lets the next Host be constructed.
Host::~Host() {
    if (state_->module != nullptr) {
        UnloadModule(*state_);
    }
    SetActiveHost(nullptr);
}

// ---- Commands ------------------------------------------------------------------------------------

namespace {

// effectRef carries the command's context pointer, so callbacks made during the command can tell
// which command they belong to. The settings are read under the mutex because the setters write
// them under it. basicSuite is null when the test marked it absent.
hostapi::HostInData BuildInData(Host::State& state, CommandContext* context) {
    hostapi::HostInData inData{};
    inData.inter = InteractCallbacks();
    inData.utils = &state.utilityCallbacks;
    inData.effectRef = reinterpret_cast<hostapi::HostEffectRef>(context);
    std::lock_guard<std::mutex> lock(state.mutex);
    inData.currentTime = state.time;
    inData.timeStep = state.timeStep;
    inData.timeScale = state.timeScale;
    inData.downsampleX = state.downsampleX;
    inData.downsampleY = state.downsampleY;
    inData.sequenceData = state.sequenceData;
    inData.basicSuite = state.basicSuitePresent ? &state.basicSuite : nullptr;
    return inData;
}

// Runs one command. The entry point gets copies of the parameter definitions and the current
// out-data. Afterwards it reports what the effect left open, writes the out-data back and checks
// the render worlds for damage.
hostapi::HostError RunCommand(Host::State& state, CommandContext& context, void* extra,
                              hostapi::HostWorld* output) {
    // A WithoutModule host has no entry point until UseEntryPoint gives it one.
    if (state.entryPoint == nullptr) {
        throw std::logic_error("testhost: this host has no module to send commands to");
    }
    // A nested command would replace the current-command pointer, and callbacks would then be
    // charged to the wrong command.
    if (CurrentCommand() != nullptr) {
        throw std::logic_error("testhost: a command was sent from inside another command");
    }
    hostapi::HostInData inData = BuildInData(state, &context);
    hostapi::HostOutData outData{};
    std::vector<hostapi::HostParamDef> paramCopies;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        outData = state.outData;
        for (const StoredParam& param : state.params) {
            paramCopies.push_back(param.def);
        }
        // Registered as running under the lock, because renders on several threads add and remove
        // entries here at once.
        state.runningCommands.push_back(&context);
    }
    std::vector<hostapi::HostParamDef*> paramArray;
    for (hostapi::HostParamDef& def : paramCopies) {
        paramArray.push_back(&def);
    }

    CallRecord begin;
    begin.name = calls::kCommandBegin;
    begin.index = context.command;
    // Set before the begin record and cleared after the end record, so every callback made inside
    // the entry point is attributed to this command.
    SetCurrentCommand(&context);
    state.Record(begin);
    const hostapi::HostError result =
        state.entryPoint(context.command, &inData, &outData, paramArray.data(), output, extra);
    CallRecord end;
    end.name = calls::kCommandEnd;
    end.index = context.command;
    end.result = result;
    state.Record(end);
    SetCurrentCommand(nullptr);

    // What the effect must have given back by the end of the command.
    if (context.paramCheckins < context.paramCheckouts) {
        state.Violation("command " + std::to_string(context.command) + " checked out " +
                        std::to_string(context.paramCheckouts.load()) + " parameter(s) and checked in only " +
                        std::to_string(context.paramCheckins.load()));
    }
    // A positive balance means the command acquired a suite more times than it released it. For
    // example, two acquires and one release leave a balance of 1.
    for (const auto& [key, balance] : context.suiteBalance) {
        if (balance > 0) {
            state.Violation("command " + std::to_string(context.command) + " left suite " +
                            SuiteKeyText(key) + " acquired " + std::to_string(balance) + " time(s)");
        }
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (const HostObject& object : state.objects) {
            // Only objects still live and created in this command are reported.
            if (object.live && object.createdIn == &context) {
                state.Violation(std::string("command ") + std::to_string(context.command) +
                                " did not dispose " +
                                (object.kind == ObjectKind::kEffect
                                     ? "an effect handle"
                                     : "the stream of parameter " + std::to_string(object.paramIndex)));
            }
        }
        // Clears createdIn on every object from this command, because the context is a caller's
        // stack object that dies when the command returns.
        for (HostObject& object : state.objects) {
            if (object.createdIn == &context) {
                object.createdIn = nullptr;
            }
        }
        // With several renders at once, the out-data of whichever returns last is the one kept.
        state.outData = outData;
        for (auto it = state.runningCommands.begin(); it != state.runningCommands.end(); ++it) {
            if (*it == &context) {
                state.runningCommands.erase(it);
                break;
            }
        }
    }
    // Only render commands have worlds to check. Input and output are checked one by one, and null
    // entries are skipped.
    if (context.render != nullptr) {
        for (GuardedWorld* world : {context.render->input, context.render->output}) {
            if (world != nullptr) {
                for (const std::string& problem : world->CheckIntegrity()) {
                    state.Violation("after command " + std::to_string(context.command) + ": " + problem);
                }
            }
        }
    }
    return result;
}

} // namespace

// Each command gets a fresh context on the stack, so counters and balances start at zero for every
// call.
hostapi::HostError Host::Send(int32_t command, void* extra, hostapi::HostWorld* output) {
    CommandContext context;
    context.command = command;
    return RunCommand(*state_, context, extra, output);
}

hostapi::HostError Host::About() {
    return Send(hostapi::kCmdAbout);
}
hostapi::HostError Host::GlobalSetup() {
    return Send(hostapi::kCmdGlobalSetup);
}
hostapi::HostError Host::GlobalSetdown() {
    return Send(hostapi::kCmdGlobalSetdown);
}
hostapi::HostError Host::ParamsSetup() {
    return Send(hostapi::kCmdParamsSetup);
}
hostapi::HostError Host::UpdateParamsUI() {
    return Send(hostapi::kCmdUpdateParamsUI);
}

hostapi::HostError Host::SmartPreRender(PreRenderCall& call) {
    CommandContext context;
    context.command = hostapi::kCmdSmartPreRender;
    context.preRender = &call;
    // Reset so that the observed check-out fields describe only this call.
    call.layerCheckedOut = false;
    // The effect gets a copy of the request. After the call it is compared with the test's
    // original to catch writes to the host's input part.
    hostapi::HostPreRenderInput input{call.request, call.bitDepth};
    hostapi::HostPreRenderExtra extra{&input, &call.output, &state_->preRenderCallbacks};
    const hostapi::HostError result = RunCommand(*state_, context, &extra, nullptr);
    if (std::memcmp(&input.outputRequest, &call.request, sizeof call.request) != 0 ||
        input.bitDepth != call.bitDepth) {
        state_->Violation("smart pre-render changed the host's input part (request or bit depth)");
    }
    return result;
}

hostapi::HostError Host::SmartRender(RenderCall& call) {
    CommandContext context;
    context.command = hostapi::kCmdSmartRender;
    context.render = &call;
    int16_t bitDepth = call.bitDepth;
    // A zero bit depth is taken from the output world. For example, a kFloat output sends 32.
    if (bitDepth == 0 && call.output != nullptr) {
        bitDepth = BitDepthOf(call.output->Depth());
    }
    hostapi::HostSmartRenderInput input{bitDepth, call.preRenderData};
    hostapi::HostSmartRenderExtra extra{&input, &state_->smartRenderCallbacks};
    // The input layer's pixels are the host's: the effect reads them and must leave them as they were.
    // Compared by a digest rather than a copy, so that a render costs the host no frame-sized block.
    const bool watchInput =
        state_->options.checkInputUnchanged && call.input != nullptr && call.input != call.output;
    const uint64_t inputBefore = watchInput ? StorageDigest(*call.input) : 0;
    const hostapi::HostError result = RunCommand(*state_, context, &extra, nullptr);
    if (watchInput && StorageDigest(*call.input) != inputBefore) {
        state_->Violation("smart render changed the pixels of the input layer");
    }
    return result;
}

// ---- The module ----------------------------------------------------------------------------------

void Host::UseEntryPoint(hostapi::EffectMainFunc entryPoint) {
    // With an entry point set, RunCommand no longer throws on a host built by WithoutModule.
    state_->entryPoint = entryPoint;
}

const std::string& Host::PluginPath() const {
    return state_->pluginPath;
}
hostapi::EffectMainFunc Host::EntryPoint() const {
    return state_->entryPoint;
}
const PropertyList& Host::Properties() const {
    return state_->propertyList;
}
const std::vector<uint8_t>& Host::PropertyListBytes() const {
    return state_->propertyListBytes;
}

// ---- In-data and out-data ------------------------------------------------------------------------

hostapi::HostOutData& Host::OutData() {
    return state_->outData;
}

std::string Host::ReturnMessage() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const char* message = state_->outData.returnMessage;
    // strnlen stops at kReturnMessageSize, so a message with no terminator yields at most that
    // many characters.
    return std::string(message, strnlen(message, hostapi::kReturnMessageSize));
}

void Host::SetBasicSuitePresent(bool present) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->basicSuitePresent = present;
}

void Host::SetTime(int32_t time, int32_t timeStep, uint32_t timeScale) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->time = time;
    state_->timeStep = timeStep;
    state_->timeScale = timeScale;
}

void Host::SetDownsample(hostapi::HostRational x, hostapi::HostRational y) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->downsampleX = x;
    state_->downsampleY = y;
}

void Host::SetSequenceData(hostapi::HostHandle handle) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sequenceData = handle;
}

void Host::SetAbortAnswer(hostapi::HostError answer) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->abortAnswer = answer;
}

const hostapi::HostBasicSuite* Host::BasicSuite() const {
    return &state_->basicSuite;
}
const hostapi::HostUtilityCallbacks* Host::UtilityCallbacks() const {
    return &state_->utilityCallbacks;
}

hostapi::HostInData Host::MakeInData() {
    // Uses the host's own directContext instead of a per-command context, for effect code called
    // directly by the test.
    return BuildInData(*state_, &state_->directContext);
}

// ---- Parameters ----------------------------------------------------------------------------------

namespace {

// Callers hold the mutex. With three parameters, indices 0 to 2 are valid, and 3 or -1 throws.
StoredParam& ParamAt(Host::State& state, int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(state.params.size())) {
        throw std::out_of_range("testhost: no parameter at index " + std::to_string(index));
    }
    return state.params[static_cast<size_t>(index)];
}

// The type check keeps each setter writing the union member that matches the definition. For
// example, SetFloatValue on a popup throws.
StoredParam& TypedParamAt(Host::State& state, int32_t index, int32_t type) {
    StoredParam& param = ParamAt(state, index);
    if (param.def.type != type) {
        throw std::logic_error("testhost: parameter " + std::to_string(index) + " has type " +
                               std::to_string(param.def.type) + ", not " + std::to_string(type));
    }
    return param;
}

} // namespace

int32_t Host::ParamCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int32_t>(state_->params.size());
}

hostapi::HostParamDef Host::ParamDef(int32_t index) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return ParamAt(*state_, index).def;
}

std::string Host::ParamPopupChoices(int32_t index) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return ParamAt(*state_, index).choices;
}

std::string Host::ParamCheckboxLabel(int32_t index) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return ParamAt(*state_, index).label;
}

void Host::SetPopupValue(int32_t index, int32_t value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TypedParamAt(*state_, index, hostapi::kParamPopup).def.u.popup.value = value;
}

void Host::SetFloatValue(int32_t index, double value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TypedParamAt(*state_, index, hostapi::kParamFloatSlider).def.u.floatSlider.value = value;
}

void Host::SetAngleValue(int32_t index, hostapi::HostFixed value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TypedParamAt(*state_, index, hostapi::kParamAngle).def.u.angle.value = value;
}

void Host::SetCheckboxValue(int32_t index, int32_t value) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TypedParamAt(*state_, index, hostapi::kParamCheckbox).def.u.checkbox.value = value;
}

bool Host::ParamHidden(int32_t index) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return ParamAt(*state_, index).hidden;
}

void Host::ResetParams() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The hidden flags live in the stored parameters, so clearing the list drops them too. The
    // input layer is added again so that index 0 stays the layer.
    state_->params.clear();
    state_->params.push_back(InputLayerParam());
}

// ---- Project model -------------------------------------------------------------------------------

void Host::SetEffectLayerFlags(uint32_t flags) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->effectLayerFlags = flags;
}

void Host::SetProjectCount(int32_t count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->projectCount = count;
}

void Host::SetProjectItems(std::vector<ProjectItem> items) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->projectItems = std::move(items);
    // Rebuilt under the same lock, so the layer objects always match the items just set.
    state_->RebuildProjectObjects();
}

hostapi::AegpLayerH Host::CompLayerHandle(int32_t item, int32_t layer) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (item < 0 || item >= static_cast<int32_t>(state_->compLayerObjects.size())) {
        throw std::out_of_range("testhost: no project item " + std::to_string(item));
    }
    const auto& layers = state_->compLayerObjects[static_cast<size_t>(item)];
    if (layer < 0 || layer >= static_cast<int32_t>(layers.size())) {
        throw std::out_of_range("testhost: no layer " + std::to_string(layer) + " in item " +
                                std::to_string(item));
    }
    // The handle is the address of the host's own layer object, so it stays the same until the
    // items are set again.
    return reinterpret_cast<hostapi::AegpLayerH>(layers[static_cast<size_t>(layer)]);
}

// ---- Worlds and handles --------------------------------------------------------------------------

void Host::SetPixelFormatOverride(std::optional<uint32_t> pixelFormat) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->pixelFormatOverride = pixelFormat;
}

hostapi::HostHandle Host::NewHandle(uint64_t size) {
    auto block = std::make_unique<HandleBlock>();
    block->size = size;
    // The trailing () zero-fills the allocation. The extra kGuard bytes after size are filled with
    // the guard value so that an overrun can be detected. A size of 0 gives a block that holds
    // only the guard.
    block->bytes.reset(new uint8_t[size + HandleBlock::kGuard]());
    std::memset(block->bytes.get() + size, HandleBlock::kGuardValue, HandleBlock::kGuard);
    // Allocation happens before the lock; only registering the handle needs it.
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->AddHandle(std::move(block));
}

size_t Host::LiveHandleCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->handles.size();
}

// ---- Faults and availability ---------------------------------------------------------------------

void Host::MakeSuiteUnavailable(const std::string& name, int32_t version, SuiteUnavailable how) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Keyed by name and version, so a second call for the same suite replaces how it is
    // unavailable.
    state_->unavailable[{name, version}] = how;
}

void Host::MakeSuiteAvailable(const std::string& name, int32_t version) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->unavailable.erase({name, version});
}

void Host::InjectFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Faults are kept in the order they were injected.
    state_->faults.push_back(ActiveFault{fault});
}

void Host::FailCall(const std::string& call, hostapi::HostError error, int times,
                    std::optional<int32_t> index) {
    // Leaves skip at 0 and handBack off, so the call fails from its first match on without handing
    // back a value.
    Fault fault;
    fault.call = call;
    fault.error = error;
    fault.times = times;
    fault.index = index;
    InjectFault(fault);
}

void Host::ClearFaults() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->faults.clear();
    state_->unavailable.clear();
}

// ---- Observation ---------------------------------------------------------------------------------

CallRecorder& Host::Recorder() {
    return state_->recorder;
}
std::vector<CallRecord> Host::Calls() const {
    return state_->recorder.Calls();
}
size_t Host::CountCalls(const std::string& name) const {
    return state_->recorder.CountCalls(name);
}
void Host::ClearCalls() {
    state_->recorder.ClearCalls();
}

int64_t Host::SuiteAcquireCount(const std::string& name, int32_t version) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto found = state_->acquired.find({name, version});
    // A suite never acquired counts as 0 rather than throwing.
    return found == state_->acquired.end() ? 0 : found->second;
}

int64_t Host::SuiteReleaseCount(const std::string& name, int32_t version) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto found = state_->released.find({name, version});
    return found == state_->released.end() ? 0 : found->second;
}

std::vector<std::string> Host::OutstandingSuites() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> outstanding;
    for (const auto& [key, count] : state_->acquired) {
        auto released = state_->released.find(key);
        // Open count is acquires minus releases. For example, 3 acquires and 1 release give "name
        // v2 x 2". A suite released more often than acquired is not listed here.
        const int64_t open = count - (released == state_->released.end() ? 0 : released->second);
        if (open > 0) {
            outstanding.push_back(key.first + " v" + std::to_string(key.second) + " x " +
                                  std::to_string(open));
        }
    }
    return outstanding;
}

// OutstandingSuites takes the mutex itself, so this method does not hold it while collecting
// problems.
std::vector<std::string> Host::CheckIntegrity() const {
    std::vector<std::string> problems = state_->recorder.Violations();
    for (const std::string& suite : OutstandingSuites()) {
        problems.push_back("suite " + suite + " acquired and not released");
    }
    for (const std::string& problem : CheckLiveWorlds()) {
        problems.push_back(problem);
    }
    return problems;
}

void Host::ClearViolations() {
    state_->recorder.ClearViolations();
}

} // namespace testhost
