// Internal: the simulated host's state, shared by its loader, callbacks, suites and iterate workers.
// Everything below `mutex` is guarded by it; the effect is never called while it is held.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testhost/host.h"
#include "testhost/module_file.h"

namespace testhost {

// What the host knows about one command while it runs; the effect reference the effect is given
// points at it.
struct CommandContext {
    int32_t command = -1;
    PreRenderCall* preRender = nullptr;
    RenderCall* render = nullptr;
    // Parameter check-outs and check-ins during this command (every check-out must be checked in).
    std::atomic<int> paramCheckouts{0};
    std::atomic<int> paramCheckins{0};
    // Net acquisitions per suite during this command.
    std::map<std::pair<std::string, int32_t>, int64_t> suiteBalance;
};

// AEGP objects the host hands out (effects, streams, layers, project items). They are never freed
// while the host lives, so that a use after dispose is detected, not undefined.
enum class ObjectKind { kEffect, kStream, kEffectLayer, kProject, kItem, kComp, kCompLayer };

struct HostObject {
    ObjectKind kind;
    bool live = true;
    int32_t paramIndex = -1; // streams
    int32_t item = -1;       // items, comps, comp layers
    int32_t layer = -1;      // comp layers
    const CommandContext* createdIn = nullptr;
};

struct HandleBlock {
    uint64_t size = 0;
    std::unique_ptr<uint8_t[]> bytes; // size + guard
    int locks = 0;
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kGuardValue = 0x5A;
};

struct StoredParam {
    hostapi::HostParamDef def{};
    std::string choices;
    std::string label;
    bool hidden = false;
};

struct ActiveFault {
    Fault fault;
    int seen = 0;
    int fired = 0;
};

struct Host::State {
    // Module.
    std::string pluginPath;
    std::unique_ptr<ModuleLibrary> module;
    hostapi::EffectMainFunc entryPoint = nullptr;
    std::vector<uint8_t> propertyListBytes;
    PropertyList propertyList;
    HostOptions options;
    CallRecorder recorder;

    // The tables handed to the effect (fixed once built).
    hostapi::HostBasicSuite basicSuite{};
    hostapi::HostUtilityCallbacks utilityCallbacks{};
    hostapi::HostPreRenderCallbacks preRenderCallbacks{};
    hostapi::HostSmartRenderCallbacks smartRenderCallbacks{};
    hostapi::HostAnsiSuite1 ansiSuite{};
    hostapi::HostPFInterfaceSuite1 pfInterfaceSuite{};
    hostapi::HostLayerSuite13 layerSuite13{};
    hostapi::HostLayerSuite11 layerSuite11{};
    hostapi::HostStreamSuite7 streamSuite{};
    hostapi::HostDynamicStreamSuite2 dynamicStreamSuite{};
    hostapi::HostEffectSuite2 effectSuite{};
    hostapi::HostWorldSuite2 worldSuite{};
    hostapi::HostIterateSuite1 iterateSuite{};
    hostapi::HostIterateFloatSuite1 iterateFloatSuite{};
    hostapi::HostHandleSuite2 handleSuite{};
    hostapi::HostProjSuite8 projSuite{};
    hostapi::HostItemSuite13 itemSuite13{};
    hostapi::HostItemSuite10 itemSuite10{};
    hostapi::HostCompSuite9 compSuite{};
    // The context of calls made outside any command (effect code linked into a test).
    CommandContext directContext;

    mutable std::mutex mutex;
    hostapi::HostOutData outData{};
    bool basicSuitePresent = true;
    int32_t time = 0;
    int32_t timeStep = 1;
    uint32_t timeScale = 24;
    hostapi::HostRational downsampleX{1, 1};
    hostapi::HostRational downsampleY{1, 1};
    hostapi::HostHandle sequenceData = nullptr;
    hostapi::HostError abortAnswer = 0;
    std::optional<uint32_t> pixelFormatOverride;

    std::vector<StoredParam> params;
    std::vector<ActiveFault> faults;
    std::map<std::pair<std::string, int32_t>, SuiteUnavailable> unavailable;
    std::map<std::pair<std::string, int32_t>, int64_t> acquired;
    std::map<std::pair<std::string, int32_t>, int64_t> released;
    std::vector<CommandContext*> runningCommands;

    uint32_t effectLayerFlags = 0;
    int32_t projectCount = 1;
    std::vector<ProjectItem> projectItems;
    std::deque<HostObject> objects;
    HostObject* effectLayer = nullptr;
    HostObject* project = nullptr;
    std::vector<HostObject*> itemObjects;
    std::vector<HostObject*> compObjects;
    std::vector<std::vector<HostObject*>> compLayerObjects;

    // Live handles by value. A handle's value is a number the host never hands out twice, not the
    // address of its block: a disposed handle's entry is dropped (memory stays flat over any number of
    // renders) and a later use of it is still told apart from a handle the host never made.
    std::map<const void*, std::unique_ptr<HandleBlock>> handles;
    uintptr_t nextHandleValue = kFirstHandleValue;
    static constexpr uintptr_t kFirstHandleValue = 0x4841'0000'0000;
    static constexpr uintptr_t kHandleValueStep = 16;

    // Built once the tables exist.
    void BuildTables();
    void RebuildProjectObjects(); // under mutex
    HostObject* NewObject(ObjectKind kind);

    // Recording and faults (thread-safe; Record and Violation may be called with the mutex held,
    // TakeFault may not).
    void Record(CallRecord record);
    void Violation(const std::string& text);
    // The fault to apply to this call, if any.
    std::optional<Fault> TakeFault(const std::string& call, int32_t index);

    // Validation of what the effect hands back (under mutex).
    HostObject* FindObject(const void* pointer, ObjectKind kind, const char* call);
    HandleBlock* FindHandle(const void* handle, const char* call);
    // A new live handle for the block, and the dropping of a disposed one (both under mutex).
    hostapi::HostHandle AddHandle(std::unique_ptr<HandleBlock> block);
    void DropHandle(const void* handle);
    CommandContext* ContextOf(hostapi::HostEffectRef effect, const char* call);
};

// The answer to a call the host refuses for its arguments (the refusal is also recorded as a violation).
constexpr hostapi::HostError kBadArgument = hostapi::kErrInternalStructure;

// The host a callback or suite entry belongs to; a call with no host alive is a test's own error and
// aborts with the call's name.
Host::State& RequireHost(const char* call);
// A record of a call, to be finished with its result.
CallRecord MakeCall(const char* name, int32_t index = -1, int64_t value = 0, std::string text = {});
// Records the call with its result and returns the result.
hostapi::HostError FinishCall(Host::State& state, CallRecord record, hostapi::HostError result);

// The one host of the process; null when none exists.
Host::State* ActiveHost();
void SetActiveHost(Host::State* state);
// The command in progress on the calling thread (null outside commands).
CommandContext* CurrentCommand();
void SetCurrentCommand(CommandContext* context);

// Loads the module: reads and checks the property list from the file, loads the library and finds the
// entry point the list names (host_loader.cpp). Throws std::runtime_error.
void LoadModule(Host::State& state, const std::string& path);
void UnloadModule(Host::State& state);

// Fills the suite tables, callbacks and iterate suites (host_suites.cpp, host_callbacks.cpp,
// host_iterate.cpp).
void FillSuiteTables(Host::State& state);
void FillCallbackTables(Host::State& state);
void FillIterateSuites(Host::State& state);
// The interaction callbacks of an in-data block.
hostapi::HostInteractCallbacks InteractCallbacks();
// Disposes a handle of the host's for the named call (the utility callback and the handle suite both
// dispose handles); an unknown handle is refused and recorded.
void DisposeHandleFor(Host::State& state, const char* call, hostapi::HostHandle handle);
// Formatted print into a return message (ANSI print callback and the ANSI suite).
hostapi::HostError PrintInto(Host::State& state, const char* call, char* destination, const char* format,
                             va_list arguments);
// The suite for a name and version, or null.
const void* LookupSuite(Host::State& state, const std::string& name, int32_t version);

} // namespace testhost
