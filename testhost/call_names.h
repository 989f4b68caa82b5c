// The names under which the simulated host records the calls it receives and by which a test picks a
// call to fail. Each is the name of the callback or suite entry in the host's blocks and suites.
#pragma once

namespace testhost {
namespace calls {

// A command the host sends: recorded when EffectMain is entered (index = command code) and left.
constexpr const char* kCommandBegin = "commandBegin";
constexpr const char* kCommandEnd = "commandEnd";

// Basic suite (text = suite name, version = suite version).
constexpr const char* kAcquireSuite = "acquireSuite";
constexpr const char* kReleaseSuite = "releaseSuite";

// Interaction callbacks (index = parameter index where there is one).
constexpr const char* kAddParam = "addParam";
constexpr const char* kCheckoutParam = "checkoutParam";
constexpr const char* kCheckinParam = "checkinParam";
constexpr const char* kAbortCheck = "abortCheck";

// Utility callbacks.
constexpr const char* kDisposeHandle = "disposeHandle";
constexpr const char* kAnsiCopy = "ansiCopy";
constexpr const char* kAnsiPrint = "ansiPrint";
constexpr const char* kGetPixelData8 = "getPixelData8";
constexpr const char* kGetPixelData16 = "getPixelData16";

// Smart pre-render and smart render callbacks (index = parameter index / check-out id).
constexpr const char* kCheckoutLayer = "checkoutLayer";
constexpr const char* kCheckoutLayerPixels = "checkoutLayerPixels";
constexpr const char* kCheckoutOutput = "checkoutOutput";

// Suite entries.
constexpr const char* kFormattedPrint = "formattedPrint";           // PF ANSI Suite
constexpr const char* kGetEffectLayer = "getEffectLayer";           // AEGP PF Interface Suite
constexpr const char* kNewEffectForEffect = "newEffectForEffect";   // AEGP PF Interface Suite
constexpr const char* kGetLayerFlags = "getLayerFlags";             // AEGP Layer Suite 13
constexpr const char* kGetCompNumLayers = "getCompNumLayers";       // AEGP Layer Suite 11
constexpr const char* kGetCompLayerByIndex = "getCompLayerByIndex"; // AEGP Layer Suite 11 (index = layer)
constexpr const char* kNewEffectStreamByIndex = "newEffectStreamByIndex"; // index = parameter index
constexpr const char* kDisposeStream = "disposeStream";                   // index = the stream's parameter
constexpr const char* kSetDynamicStreamFlag = "setDynamicStreamFlag";     // index = the stream's parameter
constexpr const char* kDisposeEffect = "disposeEffect";
constexpr const char* kGetPixelFormat = "getPixelFormat";
constexpr const char* kGenericIterate = "genericIterate"; // index = iteration count
constexpr const char* kIterateFloat = "iterateFloat";
constexpr const char* kNewHandle = "newHandle"; // value = size in bytes
constexpr const char* kLockHandle = "lockHandle";
constexpr const char* kUnlockHandle = "unlockHandle";
constexpr const char* kSuiteDisposeHandle = "suiteDisposeHandle"; // PF Handle Suite's dispose
constexpr const char* kGetNumProjects = "getNumProjects";
constexpr const char* kGetProjectByIndex = "getProjectByIndex";
constexpr const char* kGetFirstProjItem = "getFirstProjItem";
constexpr const char* kGetNextProjItem = "getNextProjItem";
constexpr const char* kGetItemType = "getItemType";
constexpr const char* kGetCompFromItem = "getCompFromItem";

} // namespace calls
} // namespace testhost
