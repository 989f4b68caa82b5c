// Helpers shared by the smart render host tests: the input pattern at each depth, reading a world into
// the reference's image type, setting the parameters through the host, and the comparison with stated
// tolerances.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline_reference.h"
#include "testhost/host.h"

namespace render_test {

using pipeline_reference::Depth;

testhost::PixelDepth HostDepth(Depth depth);

// A smooth pattern in host units with a transparent pixel, half-transparent ones and, for float, colours
// beyond the nominal range.
pipeline_reference::Image MakePattern(int32_t width, int32_t height, Depth depth);

// Writes the image (host units) into the world, or reads the world into an image.
void WriteWorld(const pipeline_reference::Image& image, testhost::GuardedWorld& world);
pipeline_reference::Image ReadWorld(const testhost::GuardedWorld& world);

// Hands the frame's parameter values to the host.
void SetParameters(testhost::Host& host, const pipeline_reference::Frame& frame);

// Largest difference between the two images, channel by channel, each weighted by 1 / allowed; a result
// of at most 1 means every channel is within its tolerance. `where` names the worst channel.
double WorstRelativeError(const pipeline_reference::Image& got, const pipeline_reference::Image& expected,
                          double tolerance, bool unmult, Depth depth, std::string& where);

} // namespace render_test
