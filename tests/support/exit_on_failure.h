// Checks for test code that runs in a child process of its own (a death test's body, which gtest's
// assertions cannot report from): a broken expectation is written on standard error as one "FAILED: "
// line and ends the process at once with exit code 1, without running anything more of it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {

[[noreturn]] inline void ExitWithFailure(const std::string& what) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

inline void RequireOrExit(bool condition, const std::string& what) {
    if (!condition) {
        ExitWithFailure(what);
    }
}

} // namespace test_support
