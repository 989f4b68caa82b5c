// Everything the effect and the host share across the module boundary.
#pragma once

#include "hostapi/host_blocks.h"
#include "hostapi/host_params.h"
#include "hostapi/host_suites.h"
#include "hostapi/host_types.h"
