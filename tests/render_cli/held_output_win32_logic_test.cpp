// An output that another program holds open on Windows: its share mode keeps others from writing into
// it, but the output is replaced whole, not written into, so it is no reason to refuse the file.
#include <windows.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "render/pending_file.h"
#include "scratch_dir.h"

namespace {

using render_cli_test::ReadText;
using render_cli_test::ScratchDir;

TEST(HeldOutput, AnOutputAnotherProgramHoldsOpenIsReplacedNotRefusedAsReadOnly) {
    // Share modes hold between any two handles, so this process's own handle stands for another
    // program's: a viewer that lets others read the file, or read and rename it, but not write it.
    const struct {
        const char* what;
        DWORD share;
    } holders[] = {
        {"shared for reading", FILE_SHARE_READ},
        {"shared for reading and deleting", FILE_SHARE_READ | FILE_SHARE_DELETE},
        {"not shared", 0},
    };
    ScratchDir dir;
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        const std::string path = dir.File("held.png");
        { std::ofstream(path, std::ios::binary) << "old"; }
        HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, holder.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::unique_ptr<render_cli::PendingFile> pending;
        try {
            pending = std::make_unique<render_cli::PendingFile>(path);
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
        }
        CloseHandle(held);
        if (pending) {
            std::fputs("new", pending->Stream());
            pending->Commit();
            EXPECT_EQ(ReadText(path), "new");
        }
    }
    EXPECT_EQ(dir.Entries().size(), 1u) << "no temporary file left";
}

} // namespace
