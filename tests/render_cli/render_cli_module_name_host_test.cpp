// tarnvell-render given its module by a bare name (no folder): the file of that name in the current folder
// is the one whose property list is read and the one that runs, even where the system's loader would
// search its folders for that name and find another module first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"

namespace {

using namespace render_cli_test;
namespace fs = std::filesystem;

// Where the loader looks for a bare name before the current folder, and what it looks for there: on
// Linux a folder of LD_LIBRARY_PATH, under the name itself; on Windows the program's own folder (a copy
// of the renderer is run), under the name with ".dll" added when it has no extension.
struct SearchedFirst {
    std::string folder;
    std::string program;
    std::vector<std::string> environment; // NAME=VALUE words put before the program
};

SearchedFirst SetUpSearchedFolder(const ScratchDir& dir) {
    SearchedFirst searched{dir.File("searched"), TARNVELL_RENDER_PATH, {}};
    fs::create_directory(searched.folder);
#ifdef _WIN32
    searched.program = searched.folder + "/" + fs::path(TARNVELL_RENDER_PATH).filename().string();
    fs::copy_file(TARNVELL_RENDER_PATH, searched.program);
#else
    searched.environment = {"LD_LIBRARY_PATH=" + searched.folder};
#endif
    return searched;
}

std::string SearchedName(const std::string& name) {
#ifdef _WIN32
    return fs::path(name).has_extension() ? name : name + ".dll";
#else
    return name;
#endif
}

RunResult RunFrom(const std::string& folder, const SearchedFirst& searched,
                  const std::vector<std::string>& arguments) {
    std::string program = searched.program;
    std::vector<std::string> words = arguments;
    if (!searched.environment.empty()) {
        // Through env, which sets the variables for the one program it starts.
        words.insert(words.begin(), program);
        words.insert(words.begin(), searched.environment.begin(), searched.environment.end());
        program = "env";
    }
    const tarnvell_test::ChildRun child = tarnvell_test::RunChild(folder, program, words);
    return RunResult{child.exitCode, child.out, child.err};
}

TEST(RenderCli, AModuleNamedWithoutAFolderIsTheFileOfThatNameInTheCurrentFolder) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    const RunResult direct =
        RunRenderer(dir, With(kIdentity, {"--plugin", TARNVELL_PLUGIN_PATH, "in.png", "direct.png"}));
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const std::string expected = ReadText(dir.File("direct.png"));

    const SearchedFirst searched = SetUpSearchedFolder(dir);
    const std::string work = dir.File("work");
    fs::create_directory(work);
    const std::string builtName = fs::path(TARNVELL_PLUGIN_PATH).filename().string();
    // As built, and without its extension.
    for (const std::string& name : {builtName, fs::path(builtName).stem().string()}) {
        SCOPED_TRACE(name);
        fs::copy_file(TARNVELL_PLUGIN_PATH, work + "/" + name);
        // A module with an entry point and no property list: refused, or rendering nothing, if it ran.
        fs::copy_file(TARNVELL_MODULE_WITHOUT_LIST, searched.folder + "/" + SearchedName(name));
        const RunResult run =
            RunFrom(work, searched, With(kIdentity, {"--plugin", name, dir.File("in.png"), "out.png"}));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadText(work + "/out.png"), expected);
        fs::remove(work + "/out.png");
    }
}

} // namespace
