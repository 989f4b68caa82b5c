// A walk of the host's project model to the first layer of the first composition. The effect itself
// never calls it.
#pragma once

#include "hostapi/host_api.h"

// Stores layer 0 of the first composition of project 0 at *layer; with no composition or no layer it
// stores nothing. Returns the first error a host call returns (the walk stops there), 516 when a
// suite cannot be had, else 0.
hostapi::HostError FindFirstCompositionLayer(const hostapi::HostBasicSuite* basicSuite,
                                             hostapi::AegpLayerH* layer);
