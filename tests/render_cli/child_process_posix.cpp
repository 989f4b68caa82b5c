/*
 * Runs the program through sh with std::system: the command changes into the directory,
 * single-quotes every word, reads /dev/null, and sends output and error to .stdout and .stderr in
 * that directory. After the exit status is decoded, both files are read back whole and removed.
 */
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "child_process.h"

namespace tarnvell_test {
namespace {

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        // A quote inside the word ends the quoting, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

ChildRun RunChild(const std::string& directory, const std::string& program,
                  const std::vector<std::string>& arguments) {
    std::string command = "cd " + Quote(directory) + " && " + Quote(program);
    for (const std::string& argument : arguments) {
        command += " " + Quote(argument);
    }
    const std::string outPath = directory + "/.stdout", errPath = directory + "/.stderr";
    command += " </dev/null >" + Quote(outPath) + " 2>" + Quote(errPath);
    const int status = std::system(command.c_str());
    ChildRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

} // namespace tarnvell_test
