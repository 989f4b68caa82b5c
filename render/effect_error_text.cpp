#include "render/effect_error_text.h"

namespace render_cli {
namespace {

struct NamedError {
    hostapi::HostError code;
    const char* name;
};

constexpr NamedError kNamedErrors[] = {
    // The effect answers 4 for every failure of its own as well, OpenGL's included (a picture larger than
    // the driver's largest texture): the name must not claim memory ran out.
    {hostapi::kErrOutOfMemory, "out of memory, or any failure of the effect's own"},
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
