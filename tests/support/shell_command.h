// Running a program through the platform's command shell, as a build or a person at a prompt runs it:
// /bin/sh on Linux, cmd.exe on Windows. shell_command_posix.cpp and shell_command_win32.cpp hold each
// side; each quotes by its own shell's rules.
#pragma once

#include <string>

namespace test_support {

// One argument quoted so that the platform's shell passes it on unchanged. Paths should be in the
// platform's own form first (std::filesystem::path::make_preferred). Throws std::invalid_argument for a
// character that the shell cannot take literally inside quotes.
std::string ShellQuoted(const std::string& argument);

// Runs a command line (arguments quoted with ShellQuoted; redirections such as "2> file" allowed) and
// returns the program's exit status, or -1 when it did not exit normally.
int RunShellCommand(const std::string& commandLine);

} // namespace test_support
