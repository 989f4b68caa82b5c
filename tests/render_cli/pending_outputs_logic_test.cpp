// The PNG and the raw output are committed as a pair: what can be checked is checked before either is put
// in place, and when the second still cannot be put in place after the first replaced its file, the error
// says which was replaced and which left as it was. A directory put in a target's place is what the tests
// use to make a target impossible to replace.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "render/pending_outputs.h"
#include "scratch_dir.h"

namespace {

using render_cli_test::ReadText;
using render_cli_test::ScratchDir;

struct Outputs {
    explicit Outputs(const ScratchDir& dir) {
        std::ofstream(dir.File("out.png")) << "earlier picture";
        std::ofstream(dir.File("raw.bin")) << "earlier pixels";
    }
};

void Write(render_cli::PendingOutputs& outputs) {
    std::fputs("new picture", outputs.Png());
    std::fputs("new pixels", outputs.Raw());
}

void BlockWithADirectory(const ScratchDir& dir, const std::string& name) {
    std::filesystem::remove(dir.File(name));
    std::filesystem::create_directory(dir.File(name));
}

std::string ErrorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Blocked before the commit: found by the check, and neither output is put in place.
TEST(PendingOutputs, ATargetThatCannotBeReplacedIsFoundBeforeEitherIsPutInPlace) {
    for (const std::string blocked : {"out.png", "raw.bin"}) {
        SCOPED_TRACE(blocked);
        ScratchDir dir;
        Outputs earlier(dir);
        {
            render_cli::PendingOutputs outputs(dir.File("out.png"), dir.File("raw.bin"));
            Write(outputs);
            BlockWithADirectory(dir, blocked);
            const std::string error = ErrorOf([&] { outputs.Commit(); });
            EXPECT_EQ(error.rfind("cannot write '" + dir.File(blocked) + "': ", 0), 0u) << error;
            EXPECT_EQ(error.find("replaced"), std::string::npos) << error;
        }
        const std::string other = blocked == "out.png" ? "raw.bin" : "out.png";
        EXPECT_EQ(ReadText(dir.File(other)), other == "out.png" ? "earlier picture" : "earlier pixels");
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.png", "raw.bin"})) << "no temporary file left";
    }
}

// Blocked after the check, as another program could: the raw output goes first, so a blocked raw output
// leaves both as they were, and a blocked PNG is reported with the raw output that was replaced.
TEST(PendingOutputs, ASecondOutputThatFailsAfterTheFirstWasReplacedIsReportedWithBoth) {
    for (const std::string blocked : {"raw.bin", "out.png"}) {
        SCOPED_TRACE(blocked);
        ScratchDir dir;
        Outputs earlier(dir);
        const std::string png = dir.File("out.png");
        const std::string raw = dir.File("raw.bin");
        std::string error;
        {
            render_cli::PendingOutputs outputs(png, raw);
            Write(outputs);
            outputs.Finish();
            BlockWithADirectory(dir, blocked);
            error = ErrorOf([&] { outputs.PutInPlace(); });
        }
        if (blocked == "raw.bin") {
            EXPECT_EQ(error.rfind("cannot write '" + raw + "': ", 0), 0u) << error;
            EXPECT_EQ(error.find("replaced"), std::string::npos) << error;
            EXPECT_EQ(ReadText(png), "earlier picture");
        } else {
            EXPECT_EQ(error.rfind("cannot write '" + png + "': ", 0), 0u) << error;
            const std::string said =
                " (the raw output '" + raw + "' was replaced, the PNG '" + png + "' left as it was)";
            ASSERT_GE(error.size(), said.size()) << error;
            EXPECT_EQ(error.substr(error.size() - said.size()), said);
            EXPECT_EQ(ReadText(raw), "new pixels");
        }
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.png", "raw.bin"})) << "no temporary file left";
    }
}

} // namespace
