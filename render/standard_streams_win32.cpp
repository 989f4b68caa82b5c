#include <windows.h>

#include <io.h>

#include "render/standard_streams.h"

namespace render_cli {

// The C runtime's descriptors: the effect's module shares this runtime (msvcrt.dll), so its printing
// follows descriptor 1 wherever it is moved.
FILE* KeepStandardOutputAndSendPrintingToStandardError() {
    std::fflush(stdout);
    const int kept = _dup(_fileno(stdout));
    if (kept < 0) {
        return stdout;
    }
    // Text mode, as standard output itself is: lines end in CR LF, as Windows programs print them.
    FILE* report = _fdopen(kept, "w");
    if (!report || _dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        report ? std::fclose(report) : _close(kept);
        return stdout;
    }
    return report;
}

// Not _isatty, which is true for every character device, the NUL device too.
bool IsTerminal(FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

} // namespace render_cli
