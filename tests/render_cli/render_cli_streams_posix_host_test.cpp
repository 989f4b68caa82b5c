// tarnvell-render started without some of its standard streams, and with outputs named through its open
// descriptors (/dev/stdout, /dev/fd/N): every output is the picture, or the run fails and keeps what was
// there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "render/png_io.h"
#include "render_cli_run.h"
#include "renderer_process_posix.h"

namespace {

using namespace render_cli_test;

// Each standard stream closed in turn, with each kind of output: a new file, a file with an earlier render
// and a FIFO with a reader. A new file takes the lowest free descriptor number, so an output opened on a
// closed stream's number would receive what is printed there, or be moved away with it.
TEST(RenderCliStandardStreams, AClosedStandardStreamNeverTurnsTheOutputIntoSomethingElse) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    const std::vector<std::string> arguments = With(kIdentity, {"in.png"});
    const RunResult direct = RunRenderer(dir, With(arguments, {"direct.png"}));
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const std::string picture = ReadText(dir.File("direct.png"));
    ASSERT_FALSE(picture.empty());

    enum class Kind { kNewFile, kExistingFile, kFifo };
    const char* streamNames[] = {"standard input", "standard output", "standard error"};
    for (int closed = 0; closed < 3; ++closed) {
        for (Kind kind : {Kind::kNewFile, Kind::kExistingFile, Kind::kFifo}) {
            const std::string output =
                "out" + std::to_string(closed) + "-" + std::to_string(static_cast<int>(kind)) + ".png";
            SCOPED_TRACE(std::string(streamNames[closed]) + " closed, output " + output);
            const std::string path = dir.File(output);
            if (kind == Kind::kExistingFile) {
                std::ofstream(path) << "an earlier render";
            }
            std::future<std::string> read;
            if (kind == Kind::kFifo) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                read = std::async(std::launch::async, [&] { return ReadText(path); });
            }
            const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            const int log = open(dir.File("log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(null, 0);
            ASSERT_GE(log, 0);
            ChildStreams streams{null, null, log};
            (closed == 0 ? streams.in : closed == 1 ? streams.out : streams.err) = ChildStreams::kClosed;
            const pid_t child = StartRendererWith(dir, With(arguments, {output}), streams);
            close(null);
            close(log);
            ASSERT_GE(child, 0);
            const int status = WaitForChild(child);
            const std::string logText = ReadText(dir.File("log.txt"));
            ASSERT_TRUE(WIFEXITED(status)) << logText;
            const std::string written = kind == Kind::kFifo ? read.get() : ReadText(path);
            if (WEXITSTATUS(status) == 0) {
                EXPECT_EQ(written, picture) << "the run succeeded, so the output is the picture\n" << logText;
            } else if (kind == Kind::kExistingFile) {
                EXPECT_EQ(written, "an earlier render") << "the run failed, so the file is as it was";
            } else if (kind == Kind::kNewFile) {
                EXPECT_FALSE(std::filesystem::exists(path)) << "the run failed, so there is no output";
            }
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the null device takes the closed stream's place\n"
                                              << logText;
            std::remove(dir.File("log.txt").c_str());
        }
    }
    EXPECT_EQ(dir.Entries().size(), 2u + 9u) << "the input, the direct render and nine outputs; nothing more";
}

// Outputs named through this process's descriptors are resolved before any file is made, and two outputs
// on one open file (a pipe, a FIFO, a regular file) are refused, as two names of one file are.
TEST(RenderCliStandardStreams, OutputsOnOneOpenFileOrOnAClosedDescriptorAreRefused) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("in.png"), RampPicture(12, 9));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string script; // RENDER stands for the renderer with the effect as an identity
        int exitCode;
        std::string message;
        const char* received; // a file that must stay empty (or count no bytes)
    };
    const std::string report = " 2>log.txt; echo $? >rc.txt";
    const Case cases[] = {
        {"the raw output on a closed descriptor, which a temporary file would take",
         "RENDER --raw /dev/fd/3 in.png o3.png 3>&-" + report, 1,
         "tarnvell-render: cannot write '/dev/fd/3': Bad file descriptor", nullptr},
        {"both outputs into one pipe",
         "{ RENDER --raw /dev/fd/1 in.png /dev/stdout" + report + "; } | wc -c >piped.txt", 2,
         "tarnvell-render: --raw: '/dev/fd/1' is also the output PNG '/dev/stdout' (see --help)",
         "piped.txt"},
        {"a FIFO by its name and through a descriptor", "RENDER --raw fifo in.png /dev/stdout >fifo" + report,
         2, "tarnvell-render: --raw: 'fifo' is also the output PNG '/dev/stdout' (see --help)",
         "fromfifo.bin"},
        {"a regular file through two descriptors",
         "RENDER --raw /dev/fd/3 in.png /dev/stdout >both.bin 3>&1" + report, 2,
         "tarnvell-render: --raw: '/dev/fd/3' is also the output PNG '/dev/stdout' (see --help)", "both.bin"},
        {"closed standard output named as the output", "RENDER in.png /dev/stdout >&-" + report, 1,
         "tarnvell-render: cannot write '/dev/stdout': Bad file descriptor", nullptr},
    };
    std::string render = ShellQuote(TARNVELL_RENDER_PATH);
    for (const std::string& word : kIdentity) {
        render += " " + word;
    }
    const std::set<std::string> before = dir.Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = c.script;
        script.replace(script.find("RENDER"), 6, render);
        // The shell's redirection into the FIFO waits for a reader.
        std::future<std::string> fromFifo = std::async(std::launch::async, [&] {
            std::string read = ReadText(dir.File("fifo"));
            std::ofstream(dir.File("fromfifo.bin"), std::ios::binary) << read;
            return read;
        });
        ASSERT_EQ(std::system(("cd " + ShellQuote(dir.Path()) + " && " + script).c_str()), 0);
        if (std::string(c.script).find(">fifo") == std::string::npos) {
            std::ofstream(dir.File("fifo")) << ""; // lets the reader go
        }
        fromFifo.get();
        const std::string log = ReadText(dir.File("log.txt"));
        EXPECT_EQ(ReadText(dir.File("rc.txt")), std::to_string(c.exitCode) + "\n") << log;
        RunResult run;
        run.err = log;
        EXPECT_EQ(run.OwnErrorLines(), std::vector<std::string>{c.message}) << log;
        if (c.received) {
            const std::string received = ReadText(dir.File(c.received));
            EXPECT_TRUE(received.empty() || received == "0\n") << received.size() << " bytes went out";
        }
        for (const char* scratch : {"log.txt", "rc.txt", "piped.txt", "fromfifo.bin", "both.bin"}) {
            std::remove(dir.File(scratch).c_str());
        }
        EXPECT_EQ(dir.Entries(), before) << "no output and no temporary file";
    }
}

} // namespace
