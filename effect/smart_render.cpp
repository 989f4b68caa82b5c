// Placeholder until the handler is written.
#include "effect/effect_commands.h"

hostapi::HostError SmartRender(hostapi::HostInData*, hostapi::HostOutData*, hostapi::HostSmartRenderExtra*) { return 0; }
