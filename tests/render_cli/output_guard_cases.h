// What the output guard's tests share: a scratch directory that is the working directory while it lives,
// so that relative names can be tried, and the check of a table of names against the guard's verdicts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/output_guard.h"
#include "scratch_dir.h"

namespace render_cli_test {

class ScratchWorkingDir {
  public:
    ScratchWorkingDir() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.Path());
    }
    ~ScratchWorkingDir() { std::filesystem::current_path(previous_); }
    const std::string& Path() const { return dir_.Path(); }

  private:
    ScratchDir dir_;
    std::filesystem::path previous_;
};

struct GuardCase {
    std::string input, output, raw;
    std::string message; // empty: accepted
};

inline void ExpectVerdicts(const std::vector<GuardCase>& cases) {
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.input + " " + c.output + " --raw " + c.raw);
        render_cli::RenderOptions options;
        options.inputPath = c.input;
        options.outputPath = c.output;
        options.rawPath = c.raw;
        try {
            render_cli::RefuseOutputsOverTheInput(options);
            EXPECT_EQ(c.message, "") << "accepted";
        } catch (const render_cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

} // namespace render_cli_test
