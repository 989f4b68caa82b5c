#include "shell_command.h"

#include <cstdlib>
#include <stdexcept>

namespace test_support {

std::string ShellQuoted(const std::string& argument) {
    // cmd.exe has no escape for a double quote inside quotes, and expands %NAME% even there.
    if (argument.find_first_of("\"%") != std::string::npos) {
        throw std::invalid_argument("cmd.exe cannot take this argument literally: " + argument);
    }
    return "\"" + argument + "\"";
}

int RunShellCommand(const std::string& commandLine) {
    // system() hands the line to "cmd.exe /c", which drops the first and the last quote of a line that
    // starts with one; the outer pair is there to be dropped, so the quoted program name stays intact.
    return std::system(("\"" + commandLine + "\"").c_str());
}

} // namespace test_support
