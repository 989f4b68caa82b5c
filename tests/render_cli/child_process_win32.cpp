#include <windows.h>

#include <fstream>
#include <iterator>

#include "child_process.h"

namespace tarnvell_test {
namespace {

// One argument as the C runtime's command-line parser reads it back: in double quotes, a quote escaped
// with a backslash, and the backslashes before a quote (or before the closing one) doubled.
std::string QuoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// The capture read in text mode, so that the CR LF line ends of a Windows program's text come back as
// '\n'.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Longer than any run of the tests takes, even on a loaded machine; a child still running then hangs.
constexpr DWORD kLongestRunMs = 120000;

HANDLE OpenInherited(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

ChildRun RunChild(const std::string& directory, const std::string& program,
                  const std::vector<std::string>& arguments) {
    // The program's full name now, while the working directory is still this process's own.
    char fullName[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameA(program.c_str(), sizeof fullName, fullName, nullptr);
    const std::string application = length > 0 && length < sizeof fullName ? fullName : program;
    std::string commandLine = QuoteArgument(application);
    for (const std::string& argument : arguments) {
        commandLine += " " + QuoteArgument(argument);
    }
    const std::string outPath = directory + "/.stdout", errPath = directory + "/.stderr";
    const HANDLE input = OpenInherited("NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = OpenInherited(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE error = OpenInherited(errPath, GENERIC_WRITE, CREATE_ALWAYS);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    ChildRun run;
    // The child goes when this process goes (a test runner's timeout), not left behind running.
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                       nullptr, directory.c_str(), &startup, &process)) {
        AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        if (WaitForSingleObject(process.hProcess, kLongestRunMs) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            run.err = "the child did not end within " + std::to_string(kLongestRunMs / 1000) + " s\n";
        } else {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            // Exception codes (0xC0000005 and the like) are how a crashed process ends.
            run.exitCode = code >= 0xC0000000u ? -1 : static_cast<int>(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        run.err = "CreateProcess failed with error " + std::to_string(GetLastError()) + "\n";
    }
    for (HANDLE handle : {input, output, error, job}) {
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
            CloseHandle(handle);
        }
    }
    run.out = ReadText(outPath);
    run.err += ReadText(errPath);
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return run;
}

} // namespace tarnvell_test
