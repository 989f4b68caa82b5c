#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <stdexcept>

#include "render/standard_streams.h"

namespace render_cli {
namespace {

bool IsMissing(HANDLE handle) {
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

HANDLE OpenNul(DWORD access) {
    const HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nul == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the NUL device");
    }
    return nul;
}

} // namespace

// Windows' standard handles and the C runtime's descriptors 0, 1 and 2 are set up apart: a program started
// without a handle has neither, one whose runtime found no handle has no descriptor. Each is mended alone.
std::vector<int> OpenTheNullDeviceOnMissingStandardStreams() {
    struct Stream {
        DWORD id;
        int descriptor;
        DWORD access;
        int mode;
    };
    // Text mode, as the runtime opens its standard descriptors.
    const Stream streams[] = {{STD_INPUT_HANDLE, 0, GENERIC_READ, _O_RDONLY | _O_TEXT},
                              {STD_OUTPUT_HANDLE, 1, GENERIC_WRITE, _O_WRONLY | _O_TEXT},
                              {STD_ERROR_HANDLE, 2, GENERIC_WRITE, _O_WRONLY | _O_TEXT}};
    std::vector<int> missing;
    for (const Stream& stream : streams) {
        if (IsMissing(GetStdHandle(stream.id))) {
            SetStdHandle(stream.id, OpenNul(stream.access));
        }
        // -2: a runtime's mark for a standard descriptor with no handle behind it.
        const intptr_t handle = _get_osfhandle(stream.descriptor);
        if (handle != -2 && !IsMissing(reinterpret_cast<HANDLE>(handle))) {
            continue;
        }
        const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(OpenNul(stream.access)), stream.mode);
        if (opened < 0) {
            throw std::runtime_error("cannot open the NUL device");
        }
        if (opened != stream.descriptor) {
            const bool moved = _dup2(opened, stream.descriptor) == 0;
            _close(opened);
            if (!moved) {
                throw std::runtime_error("cannot open the NUL device");
            }
        }
        missing.push_back(stream.descriptor);
    }
    return missing;
}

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
