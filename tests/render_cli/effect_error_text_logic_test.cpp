// The renderer names the effect's error codes.
#include <gtest/gtest.h>

#include <string>

#include "render/effect_error_text.h"

namespace {

TEST(EffectErrorText, KnownCodesAreNamedAndOthersGivenByNumber) {
    struct Case {
        hostapi::HostError code;
        const char* text;
    };
    const Case cases[] = {
        // The effect's code for its own failures as well as for memory running out.
        {hostapi::kErrOutOfMemory, "error 4 (out of memory, or any failure of the effect's own)"},
        {hostapi::kErrInternalStructure, "error 13 (internal structure damaged)"},
        {hostapi::kErrUnsupported, "error 516 (unsupported)"},
        {hostapi::kErrInterrupted, "error 1001 (interrupted)"},
        {7, "error 7"},
        {-1, "error -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_cli::EffectErrorText(c.code), c.text);
    }
}

} // namespace
