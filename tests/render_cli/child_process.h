// Runs a program as a child process and waits for it, in one interface with a side per platform:
// child_process_posix.cpp starts it through sh, child_process_win32.cpp with CreateProcess and the
// Windows command-line quoting.
#pragma once

#include <string>
#include <vector>

namespace tarnvell_test {

struct ChildRun {
    int exitCode = -1; // -1: it did not exit by itself (a signal, a crash, or stopped after a hang)
    std::string out;   // text as a text-mode read gives it: lines end in '\n' on every platform
    std::string err;
};

// Runs `program` with the arguments in `directory` and captures its standard output and error, through
// the files .stdout and .stderr in that directory, removed again before the return.
ChildRun RunChild(const std::string& directory, const std::string& program,
                  const std::vector<std::string>& arguments);

} // namespace tarnvell_test
