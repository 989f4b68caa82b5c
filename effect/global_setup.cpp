// Placeholder until the handler is written.
#include "effect/effect_commands.h"

hostapi::HostError GlobalSetup(hostapi::HostInData*, hostapi::HostOutData*) { return 0; }
hostapi::HostError GlobalSetdown(hostapi::HostInData*, hostapi::HostOutData*) { return 0; }
