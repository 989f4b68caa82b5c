// Runs a test program and ends with the exit code Windows gives for it.
//
// Usage: tarnvell_test_launcher PROGRAM [ARGUMENT]...
//
// The rest of this launcher's command line, after its own name, is the program's command line exactly as
// it came (no argument is parsed and quoted again); the program inherits the standard handles, the
// environment and the working directory. The result is the program's exit code as GetExitCodeProcess
// reports it once the program has ended, an unhandled exception's status included.
//
// Under Wine the Unix side of a process still runs native exit work (the OpenGL driver's, the X11
// client's) after its last Windows thread has ended, and the wineserver kills that Unix process if it
// takes longer than about half a second; the process's Windows exit code is recorded before that and is
// what a Windows parent reads. So that the launcher's own end cannot be killed the same way between its
// exit and its Unix process's, it also writes the code, in decimal, to the file that the environment
// variable TARNVELL_WINE_EXIT_CODE_FILE names by its Unix path (scripts/wine-run reads it); the program
// does not see that variable.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr const wchar_t* kExitCodeFileVariable = L"TARNVELL_WINE_EXIT_CODE_FILE";

// Ends the launcher when the program could not be run: nothing ran, so the result is a failure.
constexpr UINT kNotRun = 127;

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Where the first argument of a command line ends, read as the C runtime and CreateProcess read a
// program's name: up to the closing quote when it starts with one, else up to the first blank.
const wchar_t* EndOfFirstArgument(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        for (++p; *p != L'\0' && *p != L'"'; ++p) {
        }
        return *p == L'"' ? p + 1 : p;
    }
    for (; *p != L'\0' && !IsBlank(*p); ++p) {
    }
    return p;
}

const wchar_t* SkipBlanks(const wchar_t* p) {
    for (; IsBlank(*p); ++p) {
    }
    return p;
}

// Wine's own call that turns a Unix path into a Windows one; it exists only under Wine. The result is
// allocated on the process heap.
using UnixToWindowsPath = wchar_t*(CDECL*)(const char*);

UnixToWindowsPath WineUnixToWindowsPath() {
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    return kernel32 == nullptr ? nullptr
                               : reinterpret_cast<UnixToWindowsPath>(reinterpret_cast<void*>(
                                     GetProcAddress(kernel32, "wine_get_dos_file_name")));
}

// The Windows name of a Unix path given in UTF-16, or nullptr (outside Wine, or a path that does not
// convert). Free the result with HeapFree on the process heap.
wchar_t* WindowsNameOfUnixPath(const wchar_t* unixPath, size_t length) {
    const UnixToWindowsPath convert = WineUnixToWindowsPath();
    if (convert == nullptr || length == 0 || length > 32767) {
        return nullptr;
    }
    const int wideLength = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, unixPath, wideLength, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return nullptr;
    }
    char* utf8 = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(bytes) + 1));
    if (utf8 == nullptr) {
        return nullptr;
    }
    WideCharToMultiByte(CP_UTF8, 0, unixPath, wideLength, utf8, bytes, nullptr, nullptr);
    utf8[bytes] = '\0';
    wchar_t* windowsName = convert(utf8);
    HeapFree(GetProcessHeap(), 0, utf8);
    return windowsName;
}

// The program's Windows name when its command line names it by an absolute Unix path (as CTest does under
// Wine), so that it is found whatever the working directory's drive; else nullptr, and CreateProcess
// finds the program by Windows' rules.
wchar_t* ProgramByUnixPath(const wchar_t* programCommandLine) {
    const wchar_t* end = EndOfFirstArgument(programCommandLine);
    const bool quoted = *programCommandLine == L'"';
    const wchar_t* name = programCommandLine + (quoted ? 1 : 0);
    const wchar_t* nameEnd = quoted && end > name && end[-1] == L'"' ? end - 1 : end;
    if (nameEnd <= name || *name != L'/') {
        return nullptr;
    }
    return WindowsNameOfUnixPath(name, static_cast<size_t>(nameEnd - name));
}

// Takes the exit code file's name out of the environment, so that the program and its own children do
// not inherit it; returns its Windows name, or nullptr when none is named. Free it with HeapFree.
wchar_t* TakeExitCodeFile() {
    const DWORD size = GetEnvironmentVariableW(kExitCodeFileVariable, nullptr, 0);
    if (size == 0) {
        return nullptr;
    }
    wchar_t* unixPath = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, size * sizeof(wchar_t)));
    if (unixPath == nullptr) {
        return nullptr;
    }
    const DWORD length = GetEnvironmentVariableW(kExitCodeFileVariable, unixPath, size);
    SetEnvironmentVariableW(kExitCodeFileVariable, nullptr);
    wchar_t* windowsName = length > 0 && length < size ? WindowsNameOfUnixPath(unixPath, length) : nullptr;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return windowsName;
}

void WriteExitCode(const wchar_t* file, DWORD exitCode) {
    const HANDLE handle =
        CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tarnvell_test_launcher: cannot write the exit code file (error %lu)\n",
                     GetLastError());
        return;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(exitCode));
    DWORD written = 0;
    if (!WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr) ||
        written != static_cast<DWORD>(length)) {
        std::fprintf(stderr, "tarnvell_test_launcher: cannot write the exit code file (error %lu)\n",
                     GetLastError());
    }
    CloseHandle(handle);
}

// The standard handles go to the program as they are: inheritable, so that CreateProcess can hand them on.
void LetInherit(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
}

} // namespace

int main() {
    const wchar_t* programCommandLine = SkipBlanks(EndOfFirstArgument(GetCommandLineW()));
    if (*programCommandLine == L'\0') {
        std::fprintf(stderr, "usage: tarnvell_test_launcher PROGRAM [ARGUMENT]...\n");
        return static_cast<int>(kNotRun);
    }
    wchar_t* exitCodeFile = TakeExitCodeFile();

    // CreateProcess may write into the command line it is given.
    const size_t length = std::wcslen(programCommandLine);
    wchar_t* commandLine =
        static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t)));
    if (commandLine == nullptr) {
        std::fprintf(stderr, "tarnvell_test_launcher: out of memory\n");
        return static_cast<int>(kNotRun);
    }
    std::wmemcpy(commandLine, programCommandLine, length + 1);
    wchar_t* program = ProgramByUnixPath(programCommandLine);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    LetInherit(startup.hStdInput);
    LetInherit(startup.hStdOutput);
    LetInherit(startup.hStdError);
    // The program goes when the launcher goes (a test runner's timeout kills the launcher; under Wine the
    // program's Unix process is not the launcher's child). Its own children stay outside the job, free to
    // be put in jobs of the program's.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (job != nullptr) {
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "tarnvell_test_launcher: cannot start %ls (error %lu)\n", programCommandLine,
                     GetLastError());
        return static_cast<int>(kNotRun);
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, started.hProcess);
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    DWORD exitCode = kNotRun;
    if (WaitForSingleObject(started.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(started.hProcess, &exitCode)) {
        std::fprintf(stderr, "tarnvell_test_launcher: lost the program (error %lu)\n", GetLastError());
        return static_cast<int>(kNotRun);
    }
    CloseHandle(started.hProcess);
    if (exitCodeFile != nullptr) {
        WriteExitCode(exitCodeFile, exitCode);
    }
    // ExitProcess takes the full 32-bit code, which main's int return would pass on just the same.
    ExitProcess(exitCode);
}
