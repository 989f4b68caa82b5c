// One smart render of a small 8-bit frame through the simulated host, for tests that care whether the
// effect can render at all, not what it draws.
#pragma once

#include "testhost/guarded_world.h"
#include "testhost/host.h"

namespace test_support {

inline hostapi::HostError RenderSmallFrame(testhost::Host& host) {
    testhost::GuardedWorld input(8, 6, testhost::PixelDepth::k8);
    testhost::GuardedWorld output(8, 6, testhost::PixelDepth::k8);
    input.Fill(255, 200, 100, 50);
    testhost::RenderCall render{&input, &output};
    return host.SmartRender(render);
}

} // namespace test_support
