// Placeholder until the handler is written.
#include "effect/effect_commands.h"

hostapi::HostError SmartPreRender(hostapi::HostInData*, hostapi::HostPreRenderExtra*) { return 0; }
