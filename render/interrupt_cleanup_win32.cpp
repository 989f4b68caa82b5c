#include <windows.h>

#include "render/interrupt_slots.h"

namespace render_cli {
namespace {

// Ctrl+C, Ctrl+Break and the console window's closing. Windows has no request to terminate that a program
// could catch: TerminateProcess (taskkill /f) ends it with nothing run.
BOOL WINAPI RemoveArmedFiles(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        // The temporary file is still open for writing: it was opened shared for deletion, so it
        // goes when the process's handle closes.
        RemoveWatchedFiles([](const char* path) { DeleteFileA(path); });
    }
    return FALSE; // the next handler, the default one, then ends the process as it would have
}

} // namespace

void InstallInterruptHandlers() {
    SetConsoleCtrlHandler(RemoveArmedFiles, TRUE);
}

} // namespace render_cli
