// tarnvell-render as a new user runs it: a separate process, its files, its exit status and its messages.
// The cases that need what only POSIX systems have are in render_cli_posix_host_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "render/png_io.h"
#include "render/render_options.h"
#include "render_cli_run.h"

namespace {

using namespace render_cli_test;

// ---- Rendering ------------------------------------------------------------------------------------

TEST(RenderCli, GivenPictureComesBackThroughTheEffectAtEveryDepth) {
    ScratchDir dir;
    const PngImage input = RampPicture(48, 32);
    render_cli::WritePng(dir.File("in.png"), input);
    // Each case renders this 48 x 32 picture through kIdentity into out.png in the same folder, so
    // every case overwrites the previous case's output.
    struct Case {
        // depth is the --depth argument, empty for none; outputBits is the bit depth the PNG must
        // come back with, and depth "32" still gives a 16-bit PNG.
        const char* depth;
        int outputBits;
        int tolerance; // in units of the output PNG's samples
    };
    // 16-bit hosts keep 32768 levels, so a 16-bit PNG sample may come back 2 off.
    // No depth given: the picture's own, 16 bits here.
    const Case cases[] = {{"8", 8, 1}, {"16", 16, 3}, {"32", 16, 2}, {"", 16, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("depth ") + c.depth);
        // An empty depth adds no option at all, so the last case runs at the picture's own depth.
        const std::vector<std::string> depth =
            *c.depth ? std::vector<std::string>{"--depth", c.depth} : std::vector<std::string>{};
        const RunResult run = RunRenderer(dir, With(With(kIdentity, depth), {"in.png", "out.png"}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Only depth "32" names a float precision, though its PNG is 16-bit; the others name their
        // output bits, so "8" looks for "8-bit)" and the empty depth, with outputBits 16, looks
        // for "16-bit)".
        EXPECT_NE(run.err.find(*c.depth == '3'     ? "32-bit float)"
                               : c.outputBits == 8 ? "8-bit)"
                                                   : "16-bit)"),
                  std::string::npos)
            << run.err;
        const PngImage output = render_cli::ReadPng(dir.File("out.png"));
        ASSERT_EQ(output.width, 48);
        ASSERT_EQ(output.height, 32);
        EXPECT_EQ(output.bitDepth, c.outputBits);
        ASSERT_EQ(output.channels, 4);
        // worst keeps the largest colour difference over every pixel and is checked once after the
        // loops, so a case reports one number rather than a failure for each sample.
        int worst = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 48; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    const int expected = ExpectedSample(input.Sample(x, y, channel), c.outputBits);
                    worst = std::max(worst, std::abs(output.Sample(x, y, channel) - expected));
                }
                // Alpha must be fully opaque at the PNG's own maximum: 255 at 8 bits, 65535 at 16.
                ASSERT_EQ(output.Sample(x, y, 3), c.outputBits == 8 ? 255 : 65535) << x << "," << y;
            }
        }
        EXPECT_LE(worst, c.tolerance);
        // Checked inside the loop so that a temporary file left behind by any depth shows under
        // that depth's trace.
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.png", "out.png"})) << "no temporary file is left";
    }
}

TEST(RenderCli, TestPatternRendersAtEveryDepthAndTheDepthsAgree) {
    ScratchDir dir;
    std::vector<PngImage> outputs;
    for (const char* depth : {"8", "16", "32"}) {
        SCOPED_TRACE(std::string("depth ") + depth);
        // Each depth writes its own file, so all three pictures can still be read after the loop
        // and compared.
        const std::string name = std::string("pattern") + depth + ".png";
        // No input file is named, only the output, and the message and size checks below expect a
        // 640 x 360 picture at (0, 0).
        const RunResult run = RunRenderer(dir, {"--depth", depth, "--blur", "6", "--position", "12", name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("tarnvell-render: wrote " + name + " (640 x 360 pixels at (0, 0)"),
                  std::string::npos)
            << run.err;
        outputs.push_back(render_cli::ReadPng(dir.File(name)));
        EXPECT_EQ(outputs.back().width, 640);
        EXPECT_EQ(outputs.back().height, 360);
        EXPECT_EQ(outputs.back().bitDepth, std::string(depth) == "8" ? 8 : 16);
    }
    // The same picture at three precisions, compared on the 8-bit scale. Colours are compared weighted by
    // their alpha: where the un-multiply divides by a small alpha, 8-bit rounding is magnified in the
    // straight colour but not in what the picture shows.
    const auto eightBit = [](const PngImage& image, size_t sample) {
        const int value = image.samples[sample];
        return image.bitDepth == 8 ? value : (value * 255 + 32767) / 65535;
    };
    // outputs[0] is depth 8; i = 1 is depth 16 and i = 2 is depth 32, each compared with it sample
    // by sample in steps of 4 channels.
    for (size_t i = 1; i < outputs.size(); ++i) {
        int worst = 0;
        for (size_t pixel = 0; pixel < outputs[0].samples.size(); pixel += 4) {
            const int alpha8 = eightBit(outputs[0], pixel + 3);
            const int alpha = eightBit(outputs[i], pixel + 3);
            worst = std::max(worst, std::abs(alpha8 - alpha));
            for (size_t channel = 0; channel < 3; ++channel) {
                // Integer weighting: a straight colour of 200 at alpha 10 counts as 200 * 10 / 255
                // = 7, so a difference of 30 in straight colour there shrinks to about 1.
                const int weighted8 = eightBit(outputs[0], pixel + channel) * alpha8 / 255;
                const int weighted = eightBit(outputs[i], pixel + channel) * alpha / 255;
                worst = std::max(worst, std::abs(weighted8 - weighted));
            }
        }
        EXPECT_LE(worst, 3) << "depth " << (i == 1 ? 16 : 32) << " against depth 8";
    }
    // Moved and blurred channels: the output is not the pattern.
    EXPECT_NE(outputs[0].samples, std::vector<uint16_t>(outputs[0].samples.size(), 0));
}

TEST(RenderCli, RawOutputHoldsTheWorldsPixelsExactly) {
    ScratchDir dir;
    // A 5 x 3 picture is small enough for every channel of every pixel to be checked against both
    // the raw file and the PNG.
    const PngImage input = RampPicture(5, 3);
    render_cli::WritePng(dir.File("in.png"), input);
    struct Case {
        const char* depth;
        size_t channelBytes;
    };
    for (const Case& c : {Case{"8", 1}, Case{"16", 2}, Case{"32", 4}}) {
        SCOPED_TRACE(std::string("depth ") + c.depth);
        const RunResult run =
            RunRenderer(dir, With(kIdentity, {"--depth", c.depth, "--raw", "out.raw", "in.png", "out.png"}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string raw = ReadText(dir.File("out.raw"));
        // Four channels per pixel with no row padding: at depth 16 this is 5 * 3 * 4 * 2 = 120
        // bytes.
        ASSERT_EQ(raw.size(), 5u * 3u * 4u * c.channelBytes) << "rows of width pixels, no gaps";
        const PngImage png = render_cli::ReadPng(dir.File("out.png"));

        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                // Channel k of pixel (x, y), k = 0 alpha, 1 red, 2 green, 3 blue, as a number of the host's
                // scale and as the PNG's sample made from it.
                for (int k = 0; k < 4; ++k) {
                    // Pixels are row by row and channels are four per pixel; at depth 32, channel
                    // 3 of pixel (2, 1) starts at ((1 * 5 + 2) * 4 + 3) * 4 = 124.
                    const char* at = raw.data() + ((y * 5 + x) * 4 + k) * c.channelBytes;
                    double host = 0;
                    int sample = 0;
                    if (c.channelBytes == 1) {
                        host = static_cast<uint8_t>(*at) / 255.0;
                        sample = static_cast<uint8_t>(*at);
                    } else if (c.channelBytes == 2) {
                        // Two bytes, low byte first, on a scale where 32768 is 1.0; the PNG sample
                        // is rescaled to 65535 with rounding and capped, so 32768 gives 65535.5,
                        // truncated to 65535, and anything above 32768 is held at 65535.
                        uint16_t value = static_cast<uint8_t>(at[0]) | static_cast<uint8_t>(at[1]) << 8;
                        host = value / 32768.0;
                        sample = std::min(65535, static_cast<int>((value * 65535L + 16384) / 32768));
                    } else {
                        float value;
                        // The four bytes are copied into a float rather than read through a cast
                        // pointer; the value is then clamped to 0..1 before it is scaled to 65535
                        // and rounded.
                        std::memcpy(&value, at, 4);
                        host = value;
                        sample = static_cast<int>(std::lround(std::min(1.0, std::max(0.0, host)) * 65535));
                    }
                    // The raw data puts alpha first and the PNG puts it last, so k = 0 maps to PNG
                    // channel 3 and k = 1 (red) maps to PNG channel 0.
                    const int pngChannel = k == 0 ? 3 : k - 1;
                    EXPECT_EQ(png.Sample(x, y, pngChannel), sample) << x << "," << y << " channel " << k;
                    // Alpha must be 1.0 and colour k must be input channel k - 1 on the 16-bit
                    // scale; 1.5 / 255 leaves room for the rounding of the 8-bit depth.
                    const double expected = k == 0 ? 1.0 : input.Sample(x, y, k - 1) / 65535.0;
                    EXPECT_NEAR(host, expected, 1.5 / 255) << x << "," << y << " channel " << k;
                }
            }
        }
    }
}

TEST(RenderCli, OutputTakesTheResultRectangleOfTheLayer) {
    ScratchDir dir;
    const PngImage input = RampPicture(64, 48);
    render_cli::WritePng(dir.File("in.png"), input);
    // Shared by the first two runs: a 50 x 40 request with the 64 x 48 input placed at (10, 5).
    const std::vector<std::string> placed =
        With(kIdentity, {"--depth", "16", "--request", "50x40", "--input-origin", "10,5", "in.png"});

    // A normal layer: the part of the input inside the request, (10, 5) to (50, 40).
    RunResult run = RunRenderer(dir, With(placed, {"normal.png"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    PngImage output = render_cli::ReadPng(dir.File("normal.png"));
    // The input is cut by the request: 50 - 10 = 40 wide and 40 - 5 = 35 high.
    EXPECT_EQ(output.width, 40);
    EXPECT_EQ(output.height, 35);
    EXPECT_NE(run.err.find("40 x 35 pixels at (10, 5)"), std::string::npos) << run.err;
    // The output starts at the input's origin, so output (0, 0) is input (0, 0) and output (39,
    // 34) is input (39, 34), within the 16-bit rounding.
    EXPECT_NEAR(output.Sample(0, 0, 0), input.Sample(0, 0, 0), 3);
    EXPECT_NEAR(output.Sample(39, 34, 1), input.Sample(39, 34, 1), 3);

    // A collapsed layer: the whole request; the input sits at (10, 5) in it, transparent around it.
    run = RunRenderer(dir, With(placed, {"--layer", "collapsed", "collapsed.png"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    output = render_cli::ReadPng(dir.File("collapsed.png"));
    EXPECT_EQ(output.width, 50);
    EXPECT_EQ(output.height, 40);
    // (0, 0) and (9, 20) lie above or left of the input and are transparent; (10, 5) is the
    // input's first pixel, and (49, 39) is input (39, 34), since 49 - 10 = 39 and 39 - 5 = 34.
    EXPECT_EQ(output.Sample(0, 0, 3), 0);
    EXPECT_EQ(output.Sample(9, 20, 3), 0);
    EXPECT_EQ(output.Sample(10, 5, 3), 65535);
    EXPECT_NEAR(output.Sample(10, 5, 2), input.Sample(0, 0, 2), 3);
    EXPECT_NEAR(output.Sample(49, 39, 0), input.Sample(39, 34, 0), 3);

    // An input wholly outside the request leaves nothing to render.
    run = RunRenderer(
        dir, With(kIdentity, {"--request", "50x40", "--input-origin", "60,0", "in.png", "none.png"}));
    EXPECT_NE(run.exitCode, 0);
    ASSERT_EQ(run.OwnErrorLines().size(), 1u) << run.err;
    // rfind with position 0 returning 0 is a prefix test, leaving the rest of the message free.
    EXPECT_EQ(run.OwnErrorLines()[0].rfind("tarnvell-render: nothing to render: the input lies outside", 0),
              0u);
    EXPECT_EQ(dir.Entries().count("none.png"), 0u);
}

TEST(RenderCli, FramesOverThreadsShowProgressAndGiveTheSinglePicture) {
    ScratchDir dir;
    const std::vector<std::string> look = {"--depth", "16", "--blur", "4", "--rotation", "10"};
    RunResult run = RunRenderer(dir, With(look, {"single.png"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A single frame prints no progress line at all.
    EXPECT_EQ(run.err.find("frame "), std::string::npos) << "no progress for one frame";

    run = RunRenderer(dir, With(look, {"--frames", "6", "--threads", "3", "many.png"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> progress;
    for (const std::string& line : Lines(run.err)) {
        // Only lines that begin with "frame " are kept, and they must come in order 1 to 6 even
        // though three threads render the frames.
        if (line.rfind("frame ", 0) == 0) {
            progress.push_back(line);
        }
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"frame 1/6", "frame 2/6", "frame 3/6", "frame 4/6",
                                                  "frame 5/6", "frame 6/6"}));
    // Compared byte for byte: six frames over three threads write the same file as a single frame.
    EXPECT_EQ(ReadText(dir.File("many.png")), ReadText(dir.File("single.png")));
}

// ---- Information ----------------------------------------------------------------------------------

TEST(RenderCli, ParamsListsTheParametersAsTheHostHoldsThem) {
    ScratchDir dir;
    // --params needs no input and no output name.
    const RunResult run = RunRenderer(dir, {"--params"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A heading, then index, id, type, name or label, default, valid min, valid max, slider min, slider
    // max, hidden/shown.
    const std::vector<std::string> expected = {
        "index\tid\ttype\tname\tdefault\tvalid min\tvalid max\tslider min\tslider max\tvisibility",
        "1\t1\tpopup\tChannels\t1\t\t\t\t\tshown",
        "2\t2\tfloat\tPosition\t0.5\t-2000\t2000\t-100\t100\tshown",
        "3\t3\tangle\tRotation\t0\t\t\t\t\tshown",
        "4\t4\tfloat\tScale\t100\t-1000\t1000\t-100\t100\tshown",
        "5\t5\tfloat\tBlur\t0\t0\t1000\t0\t100\tshown",
        "6\t10\tcheckbox\tUpdate Shaders\toff\t\t\t\t\thidden",
        "7\t11\tcheckbox\tUnmult\ton\t\t\t\t\tshown",
        "8\t12\tcheckbox\tRepeat Edge Pixels\ton\t\t\t\t\tshown",
        "9\t6\tfloat\tLeft\t0\t-1000\t1000\t0\t100\thidden",
        "10\t7\tfloat\tTop\t0\t-1000\t1000\t0\t100\thidden",
        "11\t8\tfloat\tRight\t0\t-1000\t1000\t0\t100\thidden",
        "12\t9\tfloat\tBottom\t0\t-1000\t1000\t0\t100\thidden",
    };
    EXPECT_EQ(Lines(run.out), expected);
    EXPECT_TRUE(dir.Entries().empty()) << "nothing is rendered or written";
}

// The text itself is checked in render_options_logic_test.cpp.
TEST(RenderCli, HelpPrintsTheUsageAndTheExitCodesItStatesAreTheProgramsOwn) {
    ScratchDir dir;
    const RunResult run = RunRenderer(dir, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Standard output must be exactly render_cli::RenderUsage(), and nothing may go to standard
    // error.
    EXPECT_EQ(run.out, render_cli::RenderUsage());
    EXPECT_EQ(run.err, "");
    // A bad option ends with 2 and a missing input with 1.
    EXPECT_EQ(RunRenderer(dir, {"--depth", "12", "out.png"}).exitCode, 2);
    EXPECT_EQ(RunRenderer(dir, {"missing.png", "out.png"}).exitCode, 1);
}

// ---- Failures -------------------------------------------------------------------------------------

TEST(RenderCli, FailuresPrintOneLineExitNonZeroAndWriteNothing) {
    ScratchDir dir;
    render_cli::WritePng(dir.File("good.png"), RampPicture(8, 8));
    std::ofstream(dir.File("text.png")) << "not a picture\n";
    std::ofstream(dir.File("old.png")) << "an earlier render";
    std::ofstream(dir.File("read-only.png")) << "an earlier render";
    // Write permission is removed for everyone, so the "read-only.png" case below finds an
    // existing file it cannot write.
    std::filesystem::permissions(dir.File("read-only.png"), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::group_read |
                                                                std::filesystem::perms::others_read);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string output; // must not appear, or keep its content
        std::string message;
    };
    const std::vector<Case> cases = {
        {"bad option",
         {"--depth", "12", "good.png", "out.png"},
         "out.png",
         "tarnvell-render: --depth: '12' is not 8, 16 or 32 (see --help)"},
        {"unknown option",
         {"--sharpen", "good.png", "out.png"},
         "out.png",
         "tarnvell-render: unknown option '--sharpen' (see --help)"},
        {"unreadable PNG",
         {"missing.png", "out.png"},
         "out.png",
         "tarnvell-render: cannot open 'missing.png': No such file or directory"},
        {"bad PNG", {"text.png", "out.png"}, "out.png", "tarnvell-render: 'text.png' is not a PNG file"},
        {"bad PNG over an earlier output",
         {"text.png", "old.png"},
         "old.png",
         "tarnvell-render: 'text.png' is not a PNG file"},
        {"value outside the parameter's range",
         {"--blur", "-1", "good.png", "out.png"},
         "out.png",
         "tarnvell-render: --blur: '-1' is outside the valid range of \"Blur\" (0 to 1000) (see --help)"},
        {"no effect module",
         {"--plugin", "text.png", "good.png", "out.png"},
         "out.png",
         "tarnvell-render: cannot load the effect 'text.png': "},
        {"output directory missing",
         {"good.png", "no/such/dir/out.png"},
         "no/such/dir/out.png",
         "tarnvell-render: cannot write 'no/such/dir/out.png': No such file or directory"},
        {"output is the input by another name",
         {"good.png", "./good.png"},
         "good.png",
         "tarnvell-render: the output './good.png' would overwrite the input 'good.png' (see --help)"},
        {"output is a read-only file",
         {"good.png", "read-only.png"},
         "read-only.png",
         "tarnvell-render: cannot write 'read-only.png': the file is read-only for this user"},
    };
    // Taken once, before any case, so that every case can prove the input was left untouched.
    const std::string goodBytes = ReadText(dir.File("good.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken for each case, so that files created by the setup do not count as output.
        const std::set<std::string> before = dir.Entries();
        const RunResult run = RunRenderer(dir, c.arguments);
        EXPECT_NE(run.exitCode, 0);
        const std::vector<std::string> own = run.OwnErrorLines();
        ASSERT_EQ(own.size(), 1u) << run.err;
        // Compared as a prefix, so messages that end with a colon accept whatever reason the
        // system or loader gives after it.
        EXPECT_EQ(own[0].substr(0, c.message.size()), c.message);
        EXPECT_EQ(dir.Entries(), before) << "no output and no temporary file";
        // Only these two outputs existed before the run, so only they have earlier contents to
        // keep; the others are covered by the folder check.
        if (c.output == "old.png" || c.output == "read-only.png") {
            EXPECT_EQ(ReadText(dir.File(c.output)), "an earlier render");
        }
        // The input must stay byte for byte the same, including in the case that names it again as
        // "./good.png".
        EXPECT_EQ(ReadText(dir.File("good.png")), goodBytes);
    }
}

} // namespace
