// The process's resident memory as the kernel reports it in /proc/self/status.
#pragma once

namespace tarnvell_bench {

struct ResidentMemory {
    double currentMiB = 0; // VmRSS
    double peakMiB = 0;    // VmHWM, the highest VmRSS since the process started
};

// Zeros when /proc/self/status cannot be read.
ResidentMemory ReadResidentMemory();

} // namespace tarnvell_bench
