// tarnvell-render as a separate process, in what only POSIX systems offer: an address-space limit (ulimit),
// the memory accounting of reaped children, signals, /dev/stdout and symbolic links as POSIX has them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/file_system.h"
#include "render/png_io.h"
#include "render_cli_run.h"
#include "renderer_process_posix.h"

namespace {

using namespace render_cli_test;

// Starts the renderer in `dir` with standard output on `out` and standard error into `log`; `prepare` runs
// in the child before the renderer starts.
pid_t StartRenderer(
    const ScratchDir& dir, const std::vector<std::string>& arguments, int out, int log,
    const std::function<void()>& prepare = [] {}) {
    return StartRendererWith(dir, arguments, ChildStreams{STDIN_FILENO, out, log}, prepare);
}

// A picture that deflate cannot shrink: its PNG and its raw data are each several hundred kilobytes.
PngImage NoisePicture() {
    PngImage image;
    image.width = 256;
    image.height = 256;
    image.bitDepth = 16;
    image.channels = 3;
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t{256} * 256 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        image.samples.push_back(static_cast<uint16_t>(state >> 16));
    }
    return image;
}

// A square grey picture of one channel, its samples freed again before the renderer runs.
void WriteGreyPicture(const std::string& path, int side, uint8_t grey) {
    PngImage picture;
    picture.width = side;
    picture.height = side;
    picture.channels = 1;
    picture.samples.assign(static_cast<size_t>(side) * side, grey);
    render_cli::WritePng(path, picture);
}

// Whether `name` leads into the scratch folder, as the renderer follows its links, while `descriptor` is
// open on a file there. Checked before the renderer is given a name under /dev: if following links were
// ever broken, the renderer would replace that name itself, for the whole machine when run as root.
bool LeadsIntoTheFolder(const ScratchDir& dir, const std::string& name, int descriptor) {
    const std::string probe = std::filesystem::canonical(dir.Path()).string() + "/probe";
    const int file = open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        return false;
    }
    std::fflush(nullptr);
    const int saved = fcntl(descriptor, F_DUPFD_CLOEXEC, 10);
    std::string resolved;
    if (dup2(file, descriptor) >= 0) {
        try {
            resolved = render_cli::FollowSymbolicLinks(name);
        } catch (const render_cli::FileSystemError&) {
        }
        saved >= 0 ? dup2(saved, descriptor) : close(descriptor);
    }
    if (saved >= 0) {
        close(saved);
    }
    close(file);
    unlink(probe.c_str());
    return resolved == probe;
}

// Resident memory of the largest renderer run so far (the kernel's maximum over reaped children).
[[maybe_unused]] long LargestChildResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

TEST(RenderCli, ManyFramesNeedNoMoreMemoryThanAFew) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory on purpose";
#else
    ScratchDir dir;
    const std::vector<std::string> look = {"--depth", "32", "--blur", "3"};
    ASSERT_EQ(RunRenderer(dir, With(look, {"--frames", "4", "few.png"})).exitCode, 0);
    const long few = LargestChildResidentKiB();
    ASSERT_EQ(RunRenderer(dir, With(look, {"--frames", "40", "many.png"})).exitCode, 0);
    const long many = LargestChildResidentKiB();
    // A float frame of the pattern is 3.6 MiB; keeping one a frame would add over 120 MiB.
    EXPECT_LT(many - few, 40 * 1024) << few << " KiB for 4 frames, " << many << " KiB for 40";
#endif
}

// A picture too large for the address space left to the renderer: the run says so in words, not in the
// C++ library's name for it, and leaves no temporary file. The limit leaves the program itself (under
// 20 MB) room to start; the picture's samples alone need 72 MB.
TEST(RenderCli, PictureTooLargeForTheMemoryLeftEndsWithOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit could leave";
#else
    ScratchDir dir;
    WriteGreyPicture(dir.File("big.png"), 6000, 90);

    const std::string command = "cd " + ShellQuote(dir.Path()) + " && ulimit -v 50000 && " +
                                ShellQuote(TARNVELL_RENDER_PATH) + " big.png out.png 2>" +
                                ShellQuote(dir.File(".stderr"));
    const int status = std::system(command.c_str());
    RunResult run;
    run.err = ReadText(dir.File(".stderr"));
    std::remove(dir.File(".stderr").c_str());

    ASSERT_TRUE(WIFEXITED(status)) << "the renderer must not crash\n" << run.err;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(run.OwnErrorLines(), std::vector<std::string>{"tarnvell-render: out of memory"}) << run.err;
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"big.png"}) << "no output and no temporary file";
#endif
}

// The renderer under an address-space limit that leaves room for the process, the picture and the
// render targets but not for the input's upload as well: OpenGL itself fails the allocation, and the frame
// must fail instead of writing a picture drawn from an empty texture. The limit sits well inside the band
// measured on llvmpipe for this size (upload fails from about 3.5 GB, everything fits from about 7 GB).
TEST(RenderCli, InputThatOpenGLCannotHoldFailsTheFrameAndKeepsTheEarlierOutput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit could leave";
#else
    ScratchDir dir;
    WriteGreyPicture(dir.File("big.png"), 8000, 180);
    std::ofstream(dir.File("old.png")) << "an earlier render";

    std::string command = "cd " + ShellQuote(dir.Path()) + " && ulimit -v 5000000 && " +
                          ShellQuote(TARNVELL_RENDER_PATH) + " --position 0 --unmult off big.png old.png";
    command += " >" + ShellQuote(dir.File(".stdout")) + " 2>" + ShellQuote(dir.File(".stderr"));
    const int status = std::system(command.c_str());
    const std::string out = ReadText(dir.File(".stdout"));
    const std::string err = ReadText(dir.File(".stderr"));

    ASSERT_TRUE(WIFEXITED(status)) << "the renderer must not crash\n" << err;
    EXPECT_NE(WEXITSTATUS(status), 0) << out << err;
    // The renderer passes the effect's diagnostics on to its standard error.
    EXPECT_NE(err.find("OUT_OF_MEMORY | "), std::string::npos) << "the drain still prints\n" << err;
    EXPECT_NE(err.find("tarnvell-render: the effect returned error 4 (out of memory, or any failure of the "
                       "effect's own) for smart render"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadText(dir.File("old.png")), "an earlier render");
#endif
}

// The renderer is stopped by a signal while it renders: its unfinished files go, the earlier output stays,
// and it ends by the signal as if it had not caught it. Every signal whose default action ends a program,
// but for those that report a fault in the program itself.
// Its Windows counterpart, Ctrl+Break sent with GenerateConsoleCtrlEvent to a child in a process group of
// its own, is not tested: Wine 8 refuses that call (ERROR_INVALID_ACCESS) for a program started from a
// Unix process, where Windows delivers the event to every process of the group attached to the console.
TEST(RenderCli, EverySignalThatEndsTheRunLeavesNoTemporaryFile) {
    const int stopSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU,  SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGRTMIN, SIGRTMAX};
    for (int stopSignal : stopSignals) {
        SCOPED_TRACE(std::to_string(stopSignal) + " " + strsignal(stopSignal));
        ScratchDir dir;
        std::ofstream(dir.File("out.png")) << "an earlier render";
        char logPattern[] = "/tmp/tarnvell-cli-log-XXXXXX";
        const int log = mkstemp(logPattern);
        ASSERT_GE(log, 0);
        const pid_t child =
            StartRenderer(dir, {"--frames", "1000000", "--raw", "out.raw", "out.png"}, log, log);
        ASSERT_GE(child, 0);
        close(log);
        // Wait for the first frame: by then both outputs are pending.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (ReadText(logPattern).find("frame 1/") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(dir.Entries().size(), 3u) << "the output and two temporary files while rendering";
        kill(child, stopSignal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string logText = ReadText(logPattern);
        std::remove(logPattern);
        ASSERT_TRUE(WIFSIGNALED(status)) << logText;
        EXPECT_EQ(WTERMSIG(status), stopSignal);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.png"});
        EXPECT_EQ(ReadText(dir.File("out.png")), "an earlier render");
    }
}

// The same signals as the system sends them: the reader of the output goes away (`| head -c 100`), or a
// file grows past the size limit (`ulimit -f`).
TEST(RenderCli, ABrokenPipeOrTheFileSizeLimitLeavesNoTemporaryFile) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("noise.png"), NoisePicture());
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int log = open(dir.File("log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    // The raw data is kept pending while the PNG goes into the pipe.
    const pid_t piped = StartRenderer(dir, {"--raw", "p.raw", "noise.png", "/dev/stdout"}, pipeEnds[1], log,
                                      [&] { close(pipeEnds[0]); });
    ASSERT_GE(piped, 0);
    close(pipeEnds[1]);
    char first[100];
    EXPECT_EQ(read(pipeEnds[0], first, sizeof first), static_cast<ssize_t>(sizeof first));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(piped, &status, 0), piped);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(dir.File("log.txt"));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"noise.png", "log.txt"})) << "through a pipe";

    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const pid_t limited = StartRenderer(dir, {"--raw", "q.raw", "noise.png", "q.png"}, null, log, [] {
        const rlimit hundredKiB{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &hundredKiB);
    });
    ASSERT_GE(limited, 0);
    close(null);
    close(log);
    ASSERT_EQ(waitpid(limited, &status, 0), limited);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadText(dir.File("log.txt"));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"noise.png", "log.txt"})) << "past the size limit";
}

TEST(RenderCli, EndlessDevicesAreRefusedAtOnceAsInputAndAsModule) {
    // Refused at the PNG signature or, as the module, by its kind: read whole, each would take memory until
    // none was left.
    ScratchDir dir;
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"/dev/zero", "out.png"}, "tarnvell-render: '/dev/zero' is not a PNG file"},
        {{"/dev/urandom", "out.png"}, "tarnvell-render: '/dev/urandom' is not a PNG file"},
        {{"--plugin", "/dev/zero", "out.png"},
         "tarnvell-render: cannot load the effect '/dev/zero': /dev/zero: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const RunResult run = RunRenderer(dir, c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.OwnErrorLines(), std::vector<std::string>{c.message}) << run.err;
        EXPECT_TRUE(dir.Entries().empty()) << "nothing written";
    }
}

// An output named /dev/stdout is the program's standard output, whatever that is; the effect's own
// diagnostics never mix into it.
TEST(RenderCli, StandardOutputAsTheOutputIsWrittenIntoAPipeOrItsFile) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    const std::string render = "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(TARNVELL_RENDER_PATH) +
                               " --position 0 --unmult off in.png ";
    ASSERT_EQ(std::system((render + "direct.png 2>/dev/null").c_str()), 0);
    const std::string expected = ReadText(dir.File("direct.png"));
    ASSERT_FALSE(expected.empty());

    ASSERT_EQ(std::system((render + "/dev/stdout 2>/dev/null | cat >piped.png").c_str()), 0);
    EXPECT_EQ(ReadText(dir.File("piped.png")), expected) << "through a pipe";

    ASSERT_EQ(symlink("redirected.png", dir.File("link.png").c_str()), 0);
    ASSERT_TRUE(LeadsIntoTheFolder(dir, "/dev/stdout", STDOUT_FILENO))
        << "not run: it could replace /dev/stdout";
    ASSERT_EQ(std::system((render + "/dev/stdout 2>/dev/null >link.png").c_str()), 0);
    EXPECT_EQ(ReadText(dir.File("redirected.png")), expected) << "into a file, through a symbolic link";
    struct stat info {};
    ASSERT_EQ(lstat(dir.File("link.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(dir.Entries(),
              (std::set<std::string>{"in.png", "direct.png", "piped.png", "link.png", "redirected.png"}));
}

// A regular file behind /dev/stdout, /dev/fd/N or /proc/self/fd/N is the one the shell opened: the PNG goes
// into it at the descriptor's offset, between what others write there or after what it held, never over
// it, and into a deleted file too. A descriptor open for reading only is refused.
TEST(RenderCli, AFileOpenOnADescriptorIsWrittenIntoNotReplaced) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    const std::string render = ShellQuote(TARNVELL_RENDER_PATH) + " --position 0 --unmult off in.png 2>>" +
                               ShellQuote(dir.File("log.txt")) + " ";
    ASSERT_EQ(std::system(("cd " + ShellQuote(dir.Path()) + " && " + render + "direct.png").c_str()), 0);
    const std::string png = ReadText(dir.File("direct.png"));
    ASSERT_FALSE(png.empty());

    struct Case {
        const char* name;
        const char* output;
        int descriptor;     // the one the output names
        std::string script; // with RENDER for the renderer's command without its output
        const char* file;   // what to read afterwards
        std::string expected;
        bool succeeds;
    };
    const Case cases[] = {
        {"between other output", "/dev/stdout", 1,
         "{ printf 'HEAD\\n'; RENDER /dev/stdout; printf 'TAIL\\n'; } >bundle.bin", "bundle.bin",
         "HEAD\n" + png + "TAIL\n", true},
        {"appended to a log", "/dev/stdout", 1, "printf 'log\\n' >app.log && RENDER /dev/stdout >>app.log",
         "app.log", "log\n" + png, true},
        {"through /proc/self/fd", "/proc/self/fd/1", 1,
         "printf 'log\\n' >fd.log && RENDER /proc/self/fd/1 >>fd.log", "fd.log", "log\n" + png, true},
        {"a deleted file", "/dev/fd/3", 3,
         "exec 3<>gone.png && rm gone.png && RENDER /dev/fd/3 && cat /dev/fd/3 >back.png", "back.png", png,
         true},
        {"open for reading only", "/dev/fd/3", 3, "printf 'kept' >kept.txt && RENDER /dev/fd/3 3<kept.txt",
         "kept.txt", "kept", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LeadsIntoTheFolder(dir, c.output, c.descriptor))
            << "not run: it could replace " << c.output;
        std::string script = c.script;
        script.replace(script.find("RENDER"), 6, render);
        const int status = std::system(("cd " + ShellQuote(dir.Path()) + " && " + script).c_str());
        EXPECT_EQ(status == 0, c.succeeds) << ReadText(dir.File("log.txt"));
        EXPECT_EQ(ReadText(dir.File(c.file)), c.expected);
    }
    EXPECT_NE(ReadText(dir.File("log.txt"))
                  .find("tarnvell-render: cannot write '/dev/fd/3': descriptor 3 is open for reading only"),
              std::string::npos)
        << ReadText(dir.File("log.txt"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "log.txt", "direct.png", "bundle.bin",
                                                    "app.log", "fd.log", "back.png", "kept.txt"}));
}

// A full disk is reported in the system's words, whichever output meets it.
TEST(RenderCli, AFullDiskIsReportedInTheSystemsWords) {
    ScratchDir dir;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/dev/full"}, std::vector<std::string>{"--raw", "/dev/full", "out.png"}}) {
        SCOPED_TRACE(arguments.front());
        const RunResult run = RunRenderer(dir, arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(
            run.OwnErrorLines(),
            std::vector<std::string>{"tarnvell-render: cannot write '/dev/full': No space left on device"});
        EXPECT_TRUE(dir.Entries().empty());
    }
}

} // namespace
