#include <windows.h>

#include <chrono>
#include <thread>

#include "render/interrupt_slots.h"

namespace render_cli {
namespace {

void DeleteArmedFiles() {
    // A temporary file is still open for writing: it was opened shared for deletion, so it goes when the
    // process's handle closes.
    RemoveWatchedFiles([](const wchar_t* path) { DeleteFileW(path); });
}

// Ctrl+C, Ctrl+Break and the console window's closing. Windows has no request to terminate that a program
// could catch: TerminateProcess (taskkill /f) ends it with nothing run. The handler runs on a thread of
// its own, so while the outputs are being put in place it waits for them.
BOOL WINAPI RemoveArmedFiles(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        while (RecordIfHeld(static_cast<int>(event) + 1)) {
            while (StopRequestsAreHeld()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        DeleteArmedFiles();
    }
    return FALSE; // the next handler, the default one, then ends the process as it would have
}

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// A crash no handler took: the files go, and the exception goes on to the filter that was there before (the
// C runtime's) and then to Windows' own handling, which ends the process with the exception's code. Only
// calls that need no memory of their own on names made beforehand. A stack overflow leaves too little stack
// to call into the system safely: its files stay.
LONG WINAPI DeleteArmedFilesOnCrash(EXCEPTION_POINTERS* exception) {
    if (exception && exception->ExceptionRecord &&
        exception->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
        DeleteArmedFiles();
    }
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

bool ToNativePath(const std::string& path, wchar_t* buffer, size_t capacity) {
    // The code page the ANSI file functions use, so that the name is the one the file was made with.
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path.c_str(), -1, buffer,
                                           static_cast<int>(capacity));
    return length > 0;
}

// Nothing is ever recorded on Windows: the console handler waits for the hold to end instead.
void EndByHeldRequest(int) {}

void InstallInterruptHandlers() {
    SetConsoleCtrlHandler(RemoveArmedFiles, TRUE);
    previousFilter = SetUnhandledExceptionFilter(DeleteArmedFilesOnCrash);
}

} // namespace render_cli
