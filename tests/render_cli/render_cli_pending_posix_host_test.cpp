// What becomes of tarnvell-render's pending outputs when something happens while it runs: a crash signal,
// or an output's place taken by a directory. The renderer opens its outputs before it reads its input, so
// an input from a FIFO holds it there, both temporary files made, until the test has done its part; or it
// renders frames without end, its render threads and the driver's running, until the test stops it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"
#include "renderer_process_posix.h"

namespace {

using namespace render_cli_test;

enum class Stage {
    kBeforeTheInput, // in.png is a FIFO that nobody writes into yet
    kRendering,      // in.png is a picture, and the frames never end
};

// A renderer started with `--raw raw.bin in.png out.png`, held at the stage given; out.png and raw.bin hold
// earlier renders. Its standard output and error go to log.txt.
class HeldRenderer {
  public:
    HeldRenderer(const ScratchDir& dir, Stage stage) : dir_(dir), stage_(stage) {
        std::ofstream(dir.File("out.png")) << "an earlier render";
        std::ofstream(dir.File("raw.bin")) << "earlier raw pixels";
        std::vector<std::string> arguments = With(kIdentity, {"--raw", "raw.bin", "in.png", "out.png"});
        if (stage == Stage::kRendering) {
            render_cli::WritePng(dir.File("in.png"), RampPicture(64, 64));
            arguments = With({"--frames", "1000000", "--threads", "2"}, arguments);
        } else if (mkfifo(dir.File("in.png").c_str(), 0600) != 0) {
            return;
        }
        const int log = open(dir.File("log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log >= 0 && null >= 0) {
            child_ = StartRendererWith(dir, arguments, ChildStreams{null, log, log});
        }
        close(log);
        close(null);
    }
    ~HeldRenderer() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            WaitForChild(child_);
        }
    }
    // Waits until the renderer has made both temporary files, and when it renders, finished a frame.
    bool WaitForTheStage() const {
        return child_ > 0 && WaitUntil([&] {
                   return dir_.Entries().size() == 6 &&
                          (stage_ != Stage::kRendering || Log().find("frame 1/") != std::string::npos);
               });
    }
    // The exit status once the renderer has read the picture and gone on.
    int FeedAndWait(const render_cli::PngImage& picture) {
        render_cli::WritePng(dir_.File("in.png"), picture);
        return Wait();
    }
    int SignalAndWait(int signal) {
        kill(child_, signal);
        return Wait();
    }
    std::string Log() const { return ReadText(dir_.File("log.txt")); }

  private:
    int Wait() {
        const int status = WaitForChild(child_);
        child_ = -1;
        return status;
    }
    const ScratchDir& dir_;
    Stage stage_;
    pid_t child_ = -1;
};

const std::set<std::string> kFilesBeforeTheRun = {"in.png", "out.png", "raw.bin", "log.txt"};

// A crash removes the temporary files (with the calls a signal handler may make) and still ends the
// process by its signal, so that the exit status and any core dump are the crash's. Each is sent with kill:
// the handler cannot tell that from the fault itself, and a real fault cannot be made on purpose.
TEST(RenderCliPending, ACrashSignalRemovesTheTemporaryFilesAndEndsTheProcessByItself) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers take the crash signals for their own reports";
#else
    for (Stage stage : {Stage::kBeforeTheInput, Stage::kRendering}) {
        for (int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
            SCOPED_TRACE(std::string(strsignal(crash)) +
                         (stage == Stage::kRendering ? " while rendering" : " before reading the input"));
            ScratchDir dir;
            HeldRenderer renderer(dir, stage);
            ASSERT_TRUE(renderer.WaitForTheStage()) << renderer.Log();
            const int status = renderer.SignalAndWait(crash);
            ASSERT_TRUE(WIFSIGNALED(status)) << renderer.Log();
            EXPECT_EQ(WTERMSIG(status), crash);
            EXPECT_EQ(dir.Entries(), kFilesBeforeTheRun) << "no temporary file left";
            EXPECT_EQ(ReadText(dir.File("out.png")), "an earlier render");
            EXPECT_EQ(ReadText(dir.File("raw.bin")), "earlier raw pixels");
        }
    }
#endif
}

// An output whose place is taken by a directory while the renderer runs: the run fails before either
// output is put in place, whichever of the two it is, and both keep their earlier renders.
TEST(RenderCliPending, WhenEitherOutputCannotBePutInPlaceNeitherIs) {
    for (const char* blocked : {"out.png", "raw.bin"}) {
        SCOPED_TRACE(blocked);
        ScratchDir dir;
        HeldRenderer renderer(dir, Stage::kBeforeTheInput);
        ASSERT_TRUE(renderer.WaitForTheStage()) << renderer.Log();
        const std::string earlier = ReadText(dir.File(blocked));
        std::filesystem::remove(dir.File(blocked));
        std::filesystem::create_directory(dir.File(blocked));
        const int status = renderer.FeedAndWait(RampPicture(12, 9));
        ASSERT_TRUE(WIFEXITED(status)) << renderer.Log();
        EXPECT_EQ(WEXITSTATUS(status), 1);
        RunResult run;
        run.err = renderer.Log();
        EXPECT_EQ(run.OwnErrorLines(), std::vector<std::string>{"tarnvell-render: cannot write '" +
                                                                std::string(blocked) + "': Is a directory"})
            << run.err;
        const bool pngBlocked = std::string(blocked) == "out.png";
        EXPECT_EQ(ReadText(dir.File(pngBlocked ? "raw.bin" : "out.png")),
                  pngBlocked ? "earlier raw pixels" : "an earlier render");
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(blocked)));
        EXPECT_EQ(dir.Entries(), kFilesBeforeTheRun) << "no temporary file left";
    }
}

} // namespace
