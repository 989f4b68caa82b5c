// The simulated host: loads the plug-in module, checks its property list, and drives it command by
// command the way the real host does, while recording every call it receives and every rule the
// effect breaks. Only one Host may exist in a process at a time (the host's plain C callbacks and
// suites find it through a process-wide pointer).
//
// Typical use:
//     testhost::Host host(TARNVELL_PLUGIN_PATH);
//     ASSERT_EQ(host.GlobalSetup(), 0);
//     ASSERT_EQ(host.ParamsSetup(), 0);
//     testhost::GuardedWorld input(16, 12, testhost::PixelDepth::k8), output(16, 12,
//     testhost::PixelDepth::k8); testhost::RenderCall render{&input, &output};
//     ASSERT_EQ(host.SmartRender(render), 0);
//     EXPECT_TRUE(host.CheckIntegrity().empty());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host_api.h"
#include "testhost/call_names.h"
#include "testhost/call_recorder.h"
#include "testhost/guarded_world.h"
#include "testhost/property_list.h"
#include "testhost/thread_start.h"

namespace testhost {

// How a test makes a suite unavailable: the acquire call returns an error (516), or returns success
// with no suite.
enum class SuiteUnavailable { kError, kNullSuite };

// A chosen error for a callback or suite entry (names in call_names.h).
struct Fault {
    std::string call;
    hostapi::HostError error = 5;
    // Only calls whose key index (parameter index, check-out id, ...) equals this one.
    std::optional<int32_t> index;
    // Only this many times (0: always).
    int times = 0;
    // Let this many matching calls pass before failing.
    int skip = 0;
    // Still hand back the out value (a handle, a stream, ...) while returning the error.
    bool handBack = false;
};

// A smart pre-render: the request the host makes, what the input layer's check-out hands back, and the
// output part as the host fills it before the call (the effect unions into it).
struct PreRenderCall {
    hostapi::HostRenderRequest request{};
    int16_t bitDepth = 8;
    hostapi::HostCheckoutResult layerResult{}; // handed back by check out layer
    hostapi::HostPreRenderOutput output{};     // in: as the host gives it; out: as the effect left it
    // Observed: what the effect passed to check out layer (valid when layerCheckedOut).
    bool layerCheckedOut = false;
    int32_t checkoutParamIndex = -1;
    int32_t checkoutId = -1;
    hostapi::HostRenderRequest requestSeen{};
    int32_t timeSeen = 0;
    int32_t timeStepSeen = 0;
    uint32_t timeScaleSeen = 0;
};

// A smart render: the input layer's pixels (handed back under check-out id 0) and the output world.
// A null input or output is handed back as success with no world (a faulty host's answer).
struct RenderCall {
    GuardedWorld* input = nullptr;
    GuardedWorld* output = nullptr;
    int16_t bitDepth = 0; // 0: taken from the output's depth
    void* preRenderData = nullptr;
};

// One entry of the small project model that the project suites walk.
struct ProjectItem {
    int32_t type = hostapi::kItemTypeComposition; // 2: a composition
    int32_t layerCount = 0;                       // layers of a composition
};

struct HostOptions {
    // Worker threads of the iterate suites.
    int iterateThreads = 4;
    // How the iterate suites start them. When a start fails, the work goes on over the threads that did
    // start and the calling one, as a host short of threads would do.
    ThreadStart startThread = StartSystemThread;
    // Refuse a module without a valid property list (the real host's behaviour).
    bool requirePropertyList = true;
    // Report a smart render that changes the input layer's pixels (reads the whole input twice a
    // render; a benchmark of the effect's own time turns it off).
    bool checkInputUnchanged = true;
};

class Host {
  public:
    // Loads the module at that path (dlopen), finds EffectMain, reads and checks the property list from
    // the file. Throws std::runtime_error with a clear message (PropertyListError for a bad list).
    explicit Host(const std::string& pluginPath, HostOptions options = {});
    // A host with no module: its suites and callbacks can be handed to effect code linked into the
    // test directly (Send and the command helpers then throw std::logic_error).
    static std::unique_ptr<Host> WithoutModule(HostOptions options = {});
    ~Host(); // unloads the module
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- Commands: each returns the effect's error code ------------------------------------------
    hostapi::HostError About();
    hostapi::HostError GlobalSetup();
    hostapi::HostError GlobalSetdown();
    hostapi::HostError ParamsSetup();
    hostapi::HostError UpdateParamsUI();
    hostapi::HostError SmartPreRender(PreRenderCall& call);
    // Safe to call from several threads at once; each call has its own worlds and check-outs.
    hostapi::HostError SmartRender(RenderCall& call);
    // Any command code, with a raw extra block and output world.
    hostapi::HostError Send(int32_t command, void* extra = nullptr, hostapi::HostWorld* output = nullptr);

    // ---- The module ------------------------------------------------------------------------------
    // Sends the commands to this function instead of the module's entry point (tests of the host's own
    // checks use a deliberately faulty stand-in).
    void UseEntryPoint(hostapi::EffectMainFunc entryPoint);
    const std::string& PluginPath() const;
    hostapi::EffectMainFunc EntryPoint() const;
    const PropertyList& Properties() const;
    const std::vector<uint8_t>& PropertyListBytes() const;

    // ---- In-data and out-data --------------------------------------------------------------------
    // The out-data block the host keeps between commands; each command works on it (renders on
    // several threads each get a copy, written back when they return).
    hostapi::HostOutData& OutData();
    // The return message as text.
    std::string ReturnMessage() const;
    void SetBasicSuitePresent(bool present);
    void SetTime(int32_t time, int32_t timeStep, uint32_t timeScale);
    void SetDownsample(hostapi::HostRational x, hostapi::HostRational y);
    void SetSequenceData(hostapi::HostHandle handle);
    void SetAbortAnswer(hostapi::HostError answer);
    // The basic suite and utility callbacks as handed to the effect (for code linked into a test).
    const hostapi::HostBasicSuite* BasicSuite() const;
    const hostapi::HostUtilityCallbacks* UtilityCallbacks() const;
    // An in-data block filled as for a command (effect reference, callbacks, time, suites).
    hostapi::HostInData MakeInData();

    // ---- Parameters ------------------------------------------------------------------------------
    // Index 0 is the input layer the host supplies; 1.. are the definitions the effect added, in order.
    int32_t ParamCount() const;
    // The definition as added (its current value included). Throws std::out_of_range.
    hostapi::HostParamDef ParamDef(int32_t index) const;
    std::string ParamPopupChoices(int32_t index) const; // copied when added
    std::string ParamCheckboxLabel(int32_t index) const;
    // Values the next check-outs hand out.
    void SetPopupValue(int32_t index, int32_t value);
    void SetFloatValue(int32_t index, double value);
    void SetAngleValue(int32_t index, hostapi::HostFixed value);
    void SetCheckboxValue(int32_t index, int32_t value);
    // The hidden flag of a parameter's stream as last set through the dynamic stream suite.
    bool ParamHidden(int32_t index) const;
    // Clears the parameters (definitions and hidden flags), as for a fresh effect instance.
    void ResetParams();

    // ---- Project model ---------------------------------------------------------------------------
    void SetEffectLayerFlags(uint32_t flags);
    void SetProjectCount(int32_t count); // default 1
    void SetProjectItems(std::vector<ProjectItem> items);
    // The handle the layer suite hands out for layer `layer` of item `item` (stable while the items
    // stay as set).
    hostapi::AegpLayerH CompLayerHandle(int32_t item, int32_t layer) const;

    // ---- Worlds ----------------------------------------------------------------------------------
    // The world suite reports this code for every world instead of the world's own (nullopt: own).
    void SetPixelFormatOverride(std::optional<uint32_t> pixelFormat);

    // ---- Handles ---------------------------------------------------------------------------------
    // A handle the test can hand in (e.g. as sequence data); the host tracks it like its own.
    hostapi::HostHandle NewHandle(uint64_t size);
    size_t LiveHandleCount() const;

    // ---- Faults and availability -----------------------------------------------------------------
    void MakeSuiteUnavailable(const std::string& name, int32_t version,
                              SuiteUnavailable how = SuiteUnavailable::kError);
    void MakeSuiteAvailable(const std::string& name, int32_t version);
    void InjectFault(const Fault& fault);
    // Shorthand: that call returns `error` always (times 0) or `times` times.
    void FailCall(const std::string& call, hostapi::HostError error, int times = 0,
                  std::optional<int32_t> index = std::nullopt);
    void ClearFaults(); // also makes every suite available again

    // ---- Observation -----------------------------------------------------------------------------
    CallRecorder& Recorder();
    std::vector<CallRecord> Calls() const;
    size_t CountCalls(const std::string& name) const;
    void ClearCalls();
    int64_t SuiteAcquireCount(const std::string& name, int32_t version) const;
    int64_t SuiteReleaseCount(const std::string& name, int32_t version) const;
    // Suites acquired and not yet released, as "name vN x count".
    std::vector<std::string> OutstandingSuites() const;
    // Every violation recorded so far (guards, record fields, suites released twice or never, handles
    // used after dispose, leaked AEGP handles, calls with bad arguments), plus the current state of the
    // worlds that are still alive. Empty when the effect broke no rule.
    std::vector<std::string> CheckIntegrity() const;
    void ClearViolations();

    struct State;

  private:
    Host();
    std::unique_ptr<State> state_;
};

} // namespace testhost
