// The plug-in's entry point: chooses the handler for each host command, answers the about command
// itself, and turns integers thrown anywhere below into the command's result.
#include <cstdint>

#include "effect/effect_commands.h"
#include "effect/entry_point_export.h"
#include "effect/host_suite_cache.h"

using hostapi::HostError;

const char* const kEffectSourcePath = __FILE__;

namespace {

constexpr const char* kDisplayName = "Tarnvell";
constexpr int32_t kMajorVersion = 2;
constexpr int32_t kMinorVersion = 1;
constexpr const char* kAboutFormat = "%s v%d.%d\r%s";
constexpr const char* kDescription = "Separates color channels and transforms them independantly.\n"
                                     "Renders on the GPU through OpenGL 3.3.\n";

struct CommandArgs {
    hostapi::HostInData* inData;
    hostapi::HostOutData* outData;
    void* extra;
};

HostError About(const CommandArgs& args) {
    HostSuites suites(args.inData->basicSuite);
    // The print's own result does not change the answer: the host shows whatever it wrote.
    suites.AnsiSuite()->formattedPrint(args.outData->returnMessage, kAboutFormat, kDisplayName, kMajorVersion,
                                       kMinorVersion, kDescription);
    return hostapi::kErrNone;
}

HostError RunGlobalSetup(const CommandArgs& args) {
    return GlobalSetup(args.inData, args.outData);
}
HostError RunGlobalSetdown(const CommandArgs& args) {
    return GlobalSetdown(args.inData, args.outData);
}
HostError RunParamsSetup(const CommandArgs& args) {
    return ParamsSetup(args.inData, args.outData);
}
HostError RunUpdateParamsUI(const CommandArgs& args) {
    return UpdateParamsUI(args.inData);
}
HostError RunSmartPreRender(const CommandArgs& args) {
    return SmartPreRender(args.inData, static_cast<hostapi::HostPreRenderExtra*>(args.extra));
}
HostError RunSmartRender(const CommandArgs& args) {
    return SmartRender(args.inData, args.outData, static_cast<hostapi::HostSmartRenderExtra*>(args.extra));
}

struct CommandEntry {
    uint32_t code;
    HostError (*run)(const CommandArgs&);
};

constexpr CommandEntry kCommands[] = {
    {hostapi::kCmdAbout, About},
    {hostapi::kCmdGlobalSetup, RunGlobalSetup},
    {hostapi::kCmdGlobalSetdown, RunGlobalSetdown},
    {hostapi::kCmdParamsSetup, RunParamsSetup},
    {hostapi::kCmdUpdateParamsUI, RunUpdateParamsUI},
    {hostapi::kCmdSmartPreRender, RunSmartPreRender},
    {hostapi::kCmdSmartRender, RunSmartRender},
};

// Compared unsigned, so a negative code is just another unknown code.
const CommandEntry* FindCommand(uint32_t code) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

[[noreturn]] void ThrowMissingSuite(HostSuites& /*suites*/) {
    throw static_cast<int>(hostapi::kErrUnsupported);
}

TARNVELL_ENTRY_POINT HostError EffectMain(int32_t command, hostapi::HostInData* inData,
                                          hostapi::HostOutData* outData, hostapi::HostParamArray /*params*/,
                                          hostapi::HostWorld* /*output*/, void* extra) {
    const CommandEntry* entry = FindCommand(static_cast<uint32_t>(command));
    if (entry == nullptr) {
        return hostapi::kErrNone;
    }
    try {
        return entry->run(CommandArgs{inData, outData, extra});
    } catch (int code) {
        return code;
    } catch (...) {
        // The handlers that can fail otherwise answer 4 themselves; this only keeps a stray exception
        // from ever crossing into the host.
        return hostapi::kErrOutOfMemory;
    }
}
