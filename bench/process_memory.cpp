/*
 * Scans /proc/self/status for the VmRSS and VmHWM lines and converts their kB values to MiB; a
 * missing file or key leaves the zeros.
 */
#include "bench/process_memory.h"

#include <fstream>
#include <string>

namespace tarnvell_bench {

ResidentMemory ReadResidentMemory() {
    ResidentMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Lines read "VmRSS:     123456 kB".
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, colon);
        if (key == "VmRSS" || key == "VmHWM") {
            // stod skips the leading spaces and stops at "kB", so 204800 kB gives 200 MiB.
            const double kiB = std::stod(line.substr(colon + 1));
            (key == "VmRSS" ? memory.currentMiB : memory.peakMiB) = kiB / 1024.0;
        }
    }
    return memory;
}

} // namespace tarnvell_bench
