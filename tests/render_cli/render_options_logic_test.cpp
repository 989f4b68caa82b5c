// The renderer's command line: what each option sets, and the one-line refusal of a bad one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/render_options.h"

namespace {

using render_cli::HostDepth;
using render_cli::LayerKind;
using render_cli::ParseRenderOptions;
using render_cli::RenderOptions;

// Splits a command line at single spaces, much as a shell would for these unquoted cases; quotes
// are not handled, and any run of spaces yields no empty words.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t start = 0;
    // "<=" rather than "<" lets the last word, which has no space after it, still be taken; for ""
    // the loop runs once, pushes nothing and returns no words, which the "no output file given"
    // case relies on.
    while (start <= line.size()) {
        const size_t space = line.find(' ', start);
        const size_t end = space == std::string::npos ? line.size() : space;
        // Two adjacent spaces, or a leading or trailing one, give end == start: an empty word that
        // is skipped.
        if (end > start) {
            words.push_back(line.substr(start, end - start));
        }
        // Steps past the space; when no space was found this is one past the end, which ends the
        // loop.
        start = end + 1;
    }
    return words;
}

// With one file the input path stays empty and that file is the output; with two, the first is the
// input and the second the output.
TEST(RenderOptions, DefaultsAreTheEffectsOwnAndOneFileIsTheOutputOfThePattern) {
    const RenderOptions options = ParseRenderOptions({"out.png"});
    EXPECT_EQ(options.inputPath, "");
    EXPECT_EQ(options.outputPath, "out.png");
    // No depth is chosen unless --depth is given.
    EXPECT_FALSE(options.depth.has_value());
    EXPECT_EQ(options.channels, 1);
    EXPECT_EQ(options.position, 0.5);
    // Rotation is held in the host's 16.16 fixed point, so zero degrees is 0.
    EXPECT_EQ(options.rotationFixed, 0);
    EXPECT_EQ(options.scale, 100.0);
    EXPECT_EQ(options.blur, 0.0);
    EXPECT_TRUE(options.unmult);
    EXPECT_TRUE(options.repeatEdges);
    EXPECT_EQ(options.downsampleNumerator, 1);
    // The denominator is compared with 1u, so it is unsigned, while the numerator is compared with
    // a signed 1.
    EXPECT_EQ(options.downsampleDenominator, 1u);
    EXPECT_FALSE(options.requestWidth.has_value());
    EXPECT_EQ(options.inputOriginX, 0);
    EXPECT_EQ(options.inputOriginY, 0);
    EXPECT_EQ(options.layer, LayerKind::kNormal);
    EXPECT_EQ(options.threads, 1);
    EXPECT_EQ(options.frames, 1);
    EXPECT_EQ(options.rawPath, "");
    EXPECT_FALSE(options.printParams);

    const RenderOptions two = ParseRenderOptions({"in.png", "out.png"});
    EXPECT_EQ(two.inputPath, "in.png");
    EXPECT_EQ(two.outputPath, "out.png");
}

// Each case parses one line and runs its own checks on the result; the cases show that an option
// may follow the file ("o.png --depth 32"), that its value may be the next word or follow "=", and
// that "--" ends the options so a name starting with '-' is a file.
TEST(RenderOptions, EachOptionSetsItsValue) {
    struct Case {
        const char* line;
        std::function<void(const RenderOptions&)> check;
    };
    const std::vector<Case> cases = {
        {"--depth 8 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.depth, HostDepth::k8); }},
        {"--depth=16 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.depth, HostDepth::k16); }},
        {"o.png --depth 32", [](const RenderOptions& o) { EXPECT_EQ(o.depth, HostDepth::kFloat); }},
        {"--channels 3 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.channels, 3); }},
        {"--position -12.25 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.position, -12.25); }},
        // Degrees go to the host in 16.16 fixed point: round(DEG x 65536).
        {"--rotation 90 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.rotationFixed, 90 * 65536); }},
        {"--rotation -0.5 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.rotationFixed, -32768); }},
        {"--rotation 0.00001 o.png",
         [](const RenderOptions& o) { EXPECT_EQ(o.rotationFixed, 1); }}, // 0.65536
        {"--scale -50 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.scale, -50.0); }},
        {"--blur 1e1 o.png", [](const RenderOptions& o) { EXPECT_EQ(o.blur, 10.0); }},
        {"--unmult off o.png", [](const RenderOptions& o) { EXPECT_FALSE(o.unmult); }},
        {"--repeat-edges=off o.png", [](const RenderOptions& o) { EXPECT_FALSE(o.repeatEdges); }},
        {"--downsample 1/3 o.png",
         [](const RenderOptions& o) {
             // "1/3" splits at the slash into numerator 1 and denominator 3.
             EXPECT_EQ(o.downsampleNumerator, 1);
             EXPECT_EQ(o.downsampleDenominator, 3u);
         }},
        {"--request 300x200 o.png",
         [](const RenderOptions& o) {
             // requestWidth is optional and unset by default; comparing the optional with 300 only
             // passes when it holds a value, so this also checks that the option set it.
             EXPECT_EQ(o.requestWidth, 300);
             EXPECT_EQ(o.requestHeight, 200);
         }},
        {"--input-origin -10,25 o.png",
         [](const RenderOptions& o) {
             EXPECT_EQ(o.inputOriginX, -10);
             EXPECT_EQ(o.inputOriginY, 25);
         }},
        {"--layer collapsed o.png",
         [](const RenderOptions& o) { EXPECT_EQ(o.layer, LayerKind::kCollapsed); }},
        {"--layer adjustment o.png",
         [](const RenderOptions& o) { EXPECT_EQ(o.layer, LayerKind::kAdjustment); }},
        {"--threads 4 --frames 50 o.png",
         [](const RenderOptions& o) {
             // Two options on one line both take effect.
             EXPECT_EQ(o.threads, 4);
             EXPECT_EQ(o.frames, 50);
         }},
        {"--raw o.raw o.png", [](const RenderOptions& o) { EXPECT_EQ(o.rawPath, "o.raw"); }},
        {"--plugin /x/T.so o.png", [](const RenderOptions& o) { EXPECT_EQ(o.pluginPath, "/x/T.so"); }},
        {"--params", [](const RenderOptions& o) { EXPECT_TRUE(o.printParams); }},
        {"--help", [](const RenderOptions& o) { EXPECT_TRUE(o.showHelp); }},
        {"-- -odd.png", [](const RenderOptions& o) { EXPECT_EQ(o.outputPath, "-odd.png"); }},
    };
    // SCOPED_TRACE tags every failure inside the check with the line being parsed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A UsageError is caught so a refused case is reported with its message and the remaining
        // cases still run; any other exception escapes and ends the test.
        try {
            // The "--params" and "--help" cases carry no file, so those two are accepted without
            // an output path, unlike the "" refusal below.
            c.check(ParseRenderOptions(Words(c.line)));
        } catch (const render_cli::UsageError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

// Every line must be refused with a UsageError whose message begins with the expected text and
// fits on one line; matching only the start lets a case leave off the tail, as the --downsample
// range cases do with their upper bound.
TEST(RenderOptions, BadCommandLinesAreRefusedNamingTheOptionAndTheValue) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Worked cases: "--scale= o.png" gives an empty value that is refused as not a number, while
    // "--depth" at the end has no value at all; "--rotation 40000" needs 40000 x 65536 =
    // 2621440000, above 2147483647, the largest 16.16 value; "99999999999999999999" overflows and
    // is reported as out of range, not as a bad number.
    const Case cases[] = {
        {"", "no output file given"},
        {"a.png b.png c.png", "too many files: 'c.png' (at most INPUT.png OUTPUT.png)"},
        {"--frobnicate o.png", "unknown option '--frobnicate'"},
        {"o.png --depth", "--depth needs a value"},
        {"--depth 24 o.png", "--depth: '24' is not 8, 16 or 32"},
        {"--channels 4 o.png", "--channels: '4' is out of range (1 to 3)"},
        {"--channels two o.png", "--channels: 'two' is not a whole number"},
        {"--position 1.5x o.png", "--position: '1.5x' is not a number"},
        {"--position nan o.png", "--position: 'nan' is not a finite number"},
        {"--blur inf o.png", "--blur: 'inf' is not a finite number"},
        {"--scale= o.png", "--scale: '' is not a number"},
        {"--rotation 40000 o.png", "--rotation: '40000' does not fit the host's angle range"},
        {"--unmult yes o.png", "--unmult: 'yes' is neither on nor off"},
        {"--downsample 2 o.png", "--downsample: '2' is not of the form N/D"},
        {"--downsample 1/0 o.png", "--downsample: '1/0' is not N/D with whole numbers N and D from 1 to"},
        {"--downsample 0/1 o.png", "--downsample: '0/1' is not N/D with whole numbers N and D from 1 to"},
        {"--downsample 1/half o.png", "--downsample: '1/half' is not N/D with whole numbers"},
        {"--downsample 3/2 o.png", "--downsample: '3/2' is above 1/1"},
        {"--request 100 o.png", "--request: '100' is not of the form WxH"},
        {"--request 0x10 o.png", "--request: '0' is out of range (1 to 65535)"},
        {"--request 70000x10 o.png", "--request: '70000' is out of range (1 to 65535)"},
        {"--input-origin 5 o.png", "--input-origin: '5' is not of the form X,Y"},
        {"--layer solid o.png", "--layer: 'solid' is not normal, collapsed or adjustment"},
        {"--threads 0 o.png", "--threads: '0' is out of range (1 to 64)"},
        {"--frames -3 o.png", "--frames: '-3' is out of range"},
        {"--frames 99999999999999999999 o.png", "--frames: '99999999999999999999' is out of range"},
        {"same.png same.png", "the output 'same.png' would overwrite the input"},
        {"--raw o.png o.png", "--raw: 'o.png' is also the output PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            ParseRenderOptions(Words(c.line));
            // Reached only when parsing returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const render_cli::UsageError& error) {
            // rfind with position 0 can match only at the very start, so this is a starts-with
            // test.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
            // The message must hold no newline at all, which is what lets the renderer refuse a
            // bad option in one line.
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << "one line";
        }
    }
}

// The help text must name every option and hold each sentence below word for word.
TEST(RenderOptions, UsageNamesEveryOptionTheExitCodesAndWhatFileNamesMean) {
    const std::string usage = render_cli::RenderUsage();
    for (const char* option :
         {"--depth", "--channels", "--position", "--rotation", "--scale", "--blur", "--unmult",
          "--repeat-edges", "--downsample", "--request", "--input-origin", "--layer", "--threads", "--frames",
          "--raw", "--params", "--plugin", "--help"}) {
        // Searched anywhere in the text, so one mention of an option is enough.
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // What each effect parameter does: which way Position moves each channel, what Blur's pixels measure,
    // what the edge mode and un-multiply off give.
    for (const char* statement :
         {"Exit status: 2 for a wrong command line, 1 for any other failure, 0 otherwise.",
          "'-' is an ordinary file name", "from a pipe or a device may hold at most 256 MiB",
          "red (blue for channels 3) moves PX left\n",
          "and PX up, the pair's other channel PX right and PX down\n",
          "the radius of a Gaussian blur of the two\n",
          "moved channels, which ends there, weighing 1/e of its centre",
          "off: the output is flattened onto black\n", "beyond its edge the picture is\n",
          "mirrored; off: it is transparent black there\n",
          "Position and Blur are pixels of the full-resolution layer (--downsample scales them).\n"}) {
        // The statements ending in "\n" also pin where a line of the help text breaks, so
        // rewrapping that text fails this check.
        EXPECT_NE(usage.find(statement), std::string::npos) << statement;
    }
}

} // namespace
