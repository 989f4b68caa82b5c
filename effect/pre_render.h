// Smart pre-render's rectangle negotiation and the small rectangle helpers it uses.
#pragma once

#include <cstdint>

#include "hostapi/host_api.h"

// The id under which pre-render checks out the input layer; smart render fetches the pixels under it.
constexpr int32_t kInputCheckoutId = 0;

// Layer flags that make the effect return pixels beyond the input's result: collapsed or adjustment layer.
constexpr uint32_t kLayerFlagsWidenResult = hostapi::kLayerFlagCollapsed | hostapi::kLayerFlagAdjustment;

// Edges compared as signed numbers: empty when left >= right or top >= bottom.
bool RectIsEmpty(const hostapi::HostRect& rect);

// Grows destination to take in source. An empty destination becomes a copy of source (even an empty
// one); an empty source leaves a non-empty destination unchanged.
void UnionRectInto(const hostapi::HostRect& source, hostapi::HostRect& destination);

// True when (x, y) lies on the rectangle's border, corners and edges included.
bool PointOnRectBorder(const hostapi::HostRect& rect, int32_t x, int32_t y);
