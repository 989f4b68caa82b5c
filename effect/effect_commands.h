// The command handlers that EffectMain dispatches to, one per command it answers.
#pragma once

#include "hostapi/host_api.h"

hostapi::HostError GlobalSetup(hostapi::HostInData* inData, hostapi::HostOutData* outData);
hostapi::HostError GlobalSetdown(hostapi::HostInData* inData, hostapi::HostOutData* outData);
hostapi::HostError ParamsSetup(hostapi::HostInData* inData, hostapi::HostOutData* outData);
hostapi::HostError UpdateParamsUI(hostapi::HostInData* inData);
hostapi::HostError SmartPreRender(hostapi::HostInData* inData, hostapi::HostPreRenderExtra* extra);
hostapi::HostError SmartRender(hostapi::HostInData* inData, hostapi::HostOutData* outData,
                               hostapi::HostSmartRenderExtra* extra);

// The path of the effect's chief source file, as the build records it; OpenGL error lines of the
// render name it.
extern const char* const kEffectSourcePath;
