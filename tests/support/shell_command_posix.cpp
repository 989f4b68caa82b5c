#include "shell_command.h"

#include <sys/wait.h>

#include <cstdlib>

namespace test_support {

std::string ShellQuoted(const std::string& argument) {
    // Inside single quotes everything is literal except the closing quote itself.
    std::string quoted = "'";
    for (const char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

int RunShellCommand(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace test_support
