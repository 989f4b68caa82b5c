// Un-multiplying the finished output on the CPU: alpha becomes each pixel's brightest colour and the
// colours are divided by it. One routine per host bit depth, each rewriting one column of the world
// whose copy it receives as refcon; handed to the host's generic iteration, which may run columns on
// several threads at once.
#pragma once

#include <cstdint>

#include "hostapi/host_api.h"

// refcon: a HostWorld (a copy of the output world record) whose pixels, rowBytes and height are read.
// column: the column to rewrite. threadIndex and count are not used. Every call returns 0.
hostapi::HostError UnmultColumn8(void* refcon, int32_t threadIndex, int32_t column, int32_t count);
hostapi::HostError UnmultColumn16(void* refcon, int32_t threadIndex, int32_t column, int32_t count);
hostapi::HostError UnmultColumnFloat(void* refcon, int32_t threadIndex, int32_t column, int32_t count);
