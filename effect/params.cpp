// Placeholder until the handler is written.
#include "effect/effect_commands.h"

hostapi::HostError ParamsSetup(hostapi::HostInData*, hostapi::HostOutData*) { return 0; }
hostapi::HostError UpdateParamsUI(hostapi::HostInData*) { return 0; }
