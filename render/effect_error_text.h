// How the renderer names the error codes the effect answers with.
#pragma once

#include <string>

#include "hostapi/host_types.h"

namespace render_cli {

// "error 516 (unsupported)"; a code the host does not define is given by its number alone.
std::string EffectErrorText(hostapi::HostError code);

} // namespace render_cli
