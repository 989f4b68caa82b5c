#include "render/effect_error_text.h"

namespace render_cli {
namespace {

struct NamedError {
    hostapi::HostError code;
    const char* name;
};

constexpr NamedError kNamedErrors[] = {
    {hostapi::kErrOutOfMemory, "out of memory"},
    {hostapi::kErrInternalStructure, "internal structure damaged"},
    {hostapi::kErrUnsupported, "unsupported"},
    {hostapi::kErrInterrupted, "interrupted"},
};

} // namespace

std::string EffectErrorText(hostapi::HostError code) {
    std::string text = "error " + std::to_string(code);
    for (const NamedError& named : kNamedErrors) {
        if (named.code == code) {
            return text + " (" + named.name + ")";
        }
    }
    return text;
}

} // namespace render_cli
