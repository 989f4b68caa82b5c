// The parameters as the simulated host holds them, under a heading line, one tab-separated line each: index,
// id, type (popup, float, angle, checkbox), name (a checkbox's label), default, valid min, valid max, slider
// min, slider max (empty where the type has none), hidden or shown.
#pragma once

#include <string>
#include <vector>

#include "testhost/host.h"

namespace render_cli {

// A heading line naming those columns, then a line for each parameter the effect added (index 1 on;
// index 0 is the host's input layer).
std::vector<std::string> DescribeParameters(const testhost::Host& host);

// The shortest decimal text that reads back as the same single-precision value ("0.5", "-2000").
std::string FormatFloat(float value);
// The same for double precision.
std::string FormatDouble(double value);

} // namespace render_cli
