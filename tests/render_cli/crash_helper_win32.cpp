// A program that crashes while a temporary file is watched, for the test of the renderer's clean-up after
// an unhandled exception: makes a temporary file beside the name it is given, prints its name and raises
// an access violation that nothing handles. The filter it installs first, as the C runtime installs one,
// ends the process with the exception's code once the clean-up's filter has passed the exception on: Wine
// would otherwise start its debugger, which waits, where Windows ends the process.
#include <windows.h>

#include <cstdio>
#include <string>

#include "render/file_system.h"
#include "render/interrupt_cleanup.h"

namespace {

LONG WINAPI EndWithTheExceptionsCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndWithTheExceptionsCode);
    const render_cli::TemporaryFile temporary = render_cli::CreateTemporaryBeside(argv[1]);
    const render_cli::RemovedOnInterrupt removed(temporary.path);
    std::fputs("a line while it is open", temporary.file);
    std::fflush(temporary.file);
    std::printf("%s\n", temporary.path.c_str());
    std::fflush(stdout);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return 0;
}
