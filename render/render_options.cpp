/*
 * Turns the program's argument list into a RenderOptions value and builds the help text.
 * ParseRenderOptions walks the arguments once: bare words collect as file names, a few flags are
 * set directly, and every other option is looked up in a static table whose handler checks the
 * text with the small parsers above and writes one or two fields. Any rejected text throws
 * UsageError naming the option, the quoted value and the reason. After the loop the collected
 * names become input and output and are checked for count, emptiness and clashes.
 */
#include "render/render_options.h"

#include "render/png_io.h"
#include "render/test_pattern.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace render_cli {
namespace {

constexpr long kMaxSide = 65535; // the effect's render targets hold at most this many pixels a side
// Bound on each coordinate of --input-origin in either direction: -1000000 and 1000000 are both
// accepted.
constexpr long kMaxOrigin = 1000000;
constexpr long kMaxThreads = 64;
constexpr long kMaxFrames = 1000000;

// Builds every refusal in one shape, for example "--threads: '0' is out of range (1 to 64)". Being
// [[noreturn]] lets ParseSwitch end on a call to it without a return statement.
[[noreturn]] void Refuse(const std::string& option, const std::string& value, const std::string& why) {
    throw UsageError(option + ": '" + value + "' " + why);
}

long ParseInteger(const std::string& option, const std::string& text, long minimum, long maximum) {
    // strtol would skip leading blanks and would turn an empty text into 0 with nothing left over,
    // so both are refused before it runs.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        Refuse(option, text, "is not a whole number");
    }
    char* end = nullptr;
    // strtol sets errno only on failure, so a value left from an earlier call must be cleared
    // before overflow can be told apart.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Anything after the digits is refused: "12px" stops at 'p'. A sign is let through, so "-3"
    // reaches the range check.
    if (*end != '\0') {
        Refuse(option, text, "is not a whole number");
    }
    // On overflow strtol clamps to LONG_MAX or LONG_MIN and sets ERANGE, which catches a huge text
    // even when the limit itself is LONG_MAX.
    if (errno == ERANGE || value < minimum || value > maximum) {
        Refuse(option, text,
               "is out of range (" + std::to_string(minimum) + " to " + std::to_string(maximum) + ")");
    }
    return value;
}

double ParseNumber(const std::string& option, const std::string& text) {
    // Same guards as ParseInteger; strtod also accepts exponent forms, so "1e2" gives 100.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        Refuse(option, text, "is not a number");
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0') {
        Refuse(option, text, "is not a number");
    }
    // strtod accepts "inf" and "nan", and an overflowing text such as "1e999" comes back as
    // infinity; this check refuses all three.
    if (!std::isfinite(value)) {
        Refuse(option, text, "is not a finite number");
    }
    return value;
}

bool ParseSwitch(const std::string& option, const std::string& text) {
    // Only the exact lowercase words match: "On" or "1" is refused.
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    Refuse(option, text, "is neither on nor off");
}

// "AxB" or "A,B" style pairs: two parts around the separator, each parsed by the caller.
std::pair<std::string, std::string> SplitPair(const std::string& option, const std::string& text,
                                              char separator, const std::string& shape) {
    // Splits at the first separator and needs text on both sides, so "640x" and "x480" are
    // refused. "1x2x3" splits into "1" and "2x3", and the caller's parse of the second half
    // refuses it.
    const size_t at = text.find(separator);
    if (at == std::string::npos || at == 0 || at + 1 == text.size()) {
        Refuse(option, text, "is not of the form " + shape);
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

using ValueHandler = std::function<void(RenderOptions&, const std::string& option, const std::string& value)>;

// Built once, on the first call, as a function-local static. Keys are bare option names without
// any "=value"; each handler overwrites only its own fields, so an option given twice keeps the
// last value.
const std::map<std::string, ValueHandler>& ValueOptions() {
    static const std::map<std::string, ValueHandler> handlers = {
        {"--depth",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             // "32" selects the float depth; there is no 32-bit integer choice.
             if (value == "8") {
                 o.depth = HostDepth::k8;
             } else if (value == "16") {
                 o.depth = HostDepth::k16;
             } else if (value == "32") {
                 o.depth = HostDepth::kFloat;
             } else {
                 Refuse(option, value, "is not 8, 16 or 32");
             }
         }},
        {"--channels",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             o.channels = static_cast<int>(ParseInteger(option, value, 1, 3));
         }},
        {"--position", [](RenderOptions& o, const std::string& option,
                          const std::string& value) { o.position = ParseNumber(option, value); }},
        {"--rotation",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             // The host holds angles in 16.16 fixed-point degrees.
             const double fixed = std::round(ParseNumber(option, value) * 65536.0);
             // Checked on the rounded double before the cast, because converting an out-of-range
             // double to int32_t is undefined. Worked: 1.5 degrees gives 98304; 32768 degrees
             // gives 2147483648, one past INT32_MAX, and is refused.
             if (fixed < INT32_MIN || fixed > INT32_MAX) {
                 Refuse(option, value, "does not fit the host's angle range (-32768 to 32767 degrees)");
             }
             o.rotationFixed = static_cast<int32_t>(fixed);
         }},
        {"--scale", [](RenderOptions& o, const std::string& option,
                       const std::string& value) { o.scale = ParseNumber(option, value); }},
        {"--blur", [](RenderOptions& o, const std::string& option,
                      const std::string& value) { o.blur = ParseNumber(option, value); }},
        {"--unmult", [](RenderOptions& o, const std::string& option,
                        const std::string& value) { o.unmult = ParseSwitch(option, value); }},
        {"--repeat-edges", [](RenderOptions& o, const std::string& option,
                              const std::string& value) { o.repeatEdges = ParseSwitch(option, value); }},
        {"--downsample",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             const auto parts = SplitPair(option, value, '/', "N/D");
             long numerator = 0;
             long denominator = 0;
             // Each half must be 1 to 2147483647 on its own, so "0/2" and "1/-2" both end in the
             // catch below.
             try {
                 numerator = ParseInteger(option, parts.first, 1, INT32_MAX);
                 denominator = ParseInteger(option, parts.second, 1, INT32_MAX);
             } catch (const UsageError&) {
                 // The refusal quotes the whole factor, not the half that failed.
                 Refuse(option, value, "is not N/D with whole numbers N and D from 1 to 2147483647");
             }
             // The factor is not reduced: 2/4 is kept as numerator 2 and denominator 4, while 3/2
             // is refused.
             if (numerator > denominator) {
                 Refuse(option, value, "is above 1/1 (a downsample factor is at most 1)");
             }
             // Both values lie between 1 and INT32_MAX, so they fit the signed and unsigned 32-bit
             // fields unchanged.
             o.downsampleNumerator = static_cast<int32_t>(numerator);
             o.downsampleDenominator = static_cast<uint32_t>(denominator);
         }},
        {"--request",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             // Only a lowercase 'x' separates, so "640X480" is refused; each side must be 1 to
             // kMaxSide, so "640x0" is refused too.
             const auto parts = SplitPair(option, value, 'x', "WxH");
             o.requestWidth = static_cast<int>(ParseInteger(option, parts.first, 1, kMaxSide));
             o.requestHeight = static_cast<int>(ParseInteger(option, parts.second, 1, kMaxSide));
         }},
        {"--input-origin",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             // A comma separates so that negative coordinates read plainly: "-10,20" gives X -10
             // and Y 20, also when passed as the next argument, which the loop takes as a value
             // even though it starts with '-'.
             const auto parts = SplitPair(option, value, ',', "X,Y");
             o.inputOriginX = static_cast<int>(ParseInteger(option, parts.first, -kMaxOrigin, kMaxOrigin));
             o.inputOriginY = static_cast<int>(ParseInteger(option, parts.second, -kMaxOrigin, kMaxOrigin));
         }},
        {"--layer",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             if (value == "normal") {
                 o.layer = LayerKind::kNormal;
             } else if (value == "collapsed") {
                 o.layer = LayerKind::kCollapsed;
             } else if (value == "adjustment") {
                 o.layer = LayerKind::kAdjustment;
             } else {
                 Refuse(option, value, "is not normal, collapsed or adjustment");
             }
         }},
        {"--threads",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             o.threads = static_cast<int>(ParseInteger(option, value, 1, kMaxThreads));
         }},
        {"--frames",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             o.frames = static_cast<int>(ParseInteger(option, value, 1, kMaxFrames));
         }},
        {"--raw",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             // An empty rawPath means no raw output, so an empty value such as "--raw=" could not
             // be told from leaving the option out and is refused.
             if (value.empty()) {
                 Refuse(option, value, "is not a file name");
             }
             o.rawPath = value;
         }},
        {"--plugin",
         [](RenderOptions& o, const std::string& option, const std::string& value) {
             if (value.empty()) {
                 Refuse(option, value, "is not a file name");
             }
             o.pluginPath = value;
         }},
    };
    return handlers;
}

} // namespace

// Options and files may be mixed in any order, and each option is applied as it is met. Nothing is
// read from disk here; only the names are compared.
RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
    RenderOptions options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A word goes to the file list when the options have ended, when it is shorter than two
        // characters, or when it does not start with '-'; so "-" and "" are file names, while "-x"
        // goes to the option lookup.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument); // "-" alone is a file name too
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.showHelp = true;
            continue;
        }
        if (argument == "--params") {
            options.printParams = true;
            continue;
        }
        // Splits at the first '=', so "--raw=a=b.raw" names the file "a=b.raw"; with no '=' the
        // whole word is the name.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto handler = ValueOptions().find(name);
        if (handler == ValueOptions().end()) {
            throw UsageError("unknown option '" + name + "'");
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            throw UsageError(name + " needs a value");
        }
        // The handler receives the bare name, so refusals quote "--scale" even when "--scale=abc"
        // was typed.
        handler->second(options, name, value);
    }

    // Help and --params need no file, but more than two are still refused; the paths stay empty in
    // this case.
    if (options.showHelp || options.printParams) {
        if (files.size() > 2) {
            throw UsageError("too many files: '" + files[2] + "' (at most INPUT.png OUTPUT.png)");
        }
        return options;
    }
    if (files.empty()) {
        throw UsageError("no output file given");
    }
    if (files.size() > 2) {
        throw UsageError("too many files: '" + files[2] + "' (at most INPUT.png OUTPUT.png)");
    }
    // The last name is the output; with a single name the input stays empty, which stands for the
    // test pattern.
    options.outputPath = files.back();
    if (files.size() == 2) {
        options.inputPath = files.front();
    }
    // An empty argument counts as a file name in the loop, so it is refused here.
    if (options.outputPath.empty() || (files.size() == 2 && options.inputPath.empty())) {
        throw UsageError("an empty file name was given");
    }
    // Compares the names as typed, character by character.
    if (files.size() == 2 && options.inputPath == options.outputPath) {
        throw UsageError("the output '" + options.outputPath + "' would overwrite the input");
    }
    // Refused because both outputs would be written under one name.
    if (!options.rawPath.empty() && options.rawPath == options.outputPath) {
        throw UsageError("--raw: '" + options.rawPath + "' is also the output PNG");
    }
    return options;
}

// Literal pieces are joined with the sizes taken from the headers, so the text follows
// kTestPatternWidth, kTestPatternHeight and kMaxPngStreamBytes; the shift by 20 divides the byte
// limit by 1,048,576, rounding down.
std::string RenderUsage() {
    return "usage: tarnvell-render [options] [INPUT.png] OUTPUT.png\n"
           "Renders one picture through the Tarnvell effect, as the host would. With only OUTPUT.png the "
           "input\n"
           "is a generated " +
           std::to_string(kTestPatternWidth) + "x" + std::to_string(kTestPatternHeight) +
           " test pattern (8 bits).\n"
           "\n"
           "Effect parameters:\n"
           "  --channels N           Channels: 1 red & blue, 2 red & green, 3 green & blue (default 1)\n"
           "  --position PX          Position, pixels (default 0.5): red (blue for channels 3) moves PX "
           "left\n"
           "                         and PX up, the pair's other channel PX right and PX down\n"
           "  --rotation DEG         Rotation, degrees (default 0)\n"
           "  --scale PCT            Scale, percent (default 100)\n"
           "  --blur PX              Blur, pixels (default 0): the radius of a Gaussian blur of the two\n"
           "                         moved channels, which ends there, weighing 1/e of its centre\n"
           "  --unmult on|off        Unmult (default on): alpha becomes the brightest colour, and the\n"
           "                         colours are divided by it; off: the output is flattened onto black\n"
           "  --repeat-edges on|off  Repeat Edge Pixels (default on): beyond its edge the picture is\n"
           "                         mirrored; off: it is transparent black there\n"
           "Position and Blur are pixels of the full-resolution layer (--downsample scales them).\n"
           "\n"
           "What the host asks for:\n"
           "  --depth 8|16|32        bit depth of the host's pixels (default: the PNG's own, 8 or 16)\n"
           "  --downsample N/D       downsample factor the host reports, e.g. 1/2 (default 1/1); the input "
           "is\n"
           "                         taken as the layer at that resolution\n"
           "  --request WxH          output request rectangle from (0, 0) (default: the input's size)\n"
           "  --input-origin X,Y     where the input's top-left pixel lies in that space (default 0,0)\n"
           "  --layer normal|collapsed|adjustment   kind of layer the effect is on (default normal)\n"
           "  --threads N            host threads that render (default 1)\n"
           "  --frames N             frames to render, spread over the threads (default 1)\n"
           "\n"
           "Output:\n"
           "  --raw FILE             also write the output pixels exactly: rows of width pixels, A R G B in\n"
           "                         the depth's channel type (uint8, uint16 with full scale 32768, float),\n"
           "                         little-endian, no row gaps\n"
           "  --params               print the parameters as the host holds them and exit\n"
           "  --plugin PATH          the effect module to load (default: the one built with this program)\n"
           "  --help                 print this text\n"
           "\n"
           "'-' is an ordinary file name: it never stands for standard input or output.\n"
           "An input PNG read from a pipe or a device may hold at most " +
           std::to_string(kMaxPngStreamBytes >> 20) +
           " MiB.\n"
           "\n"
           "The output PNG is RGBA, 8 bits for depth 8 and 16 bits otherwise; its size and place are the\n"
           "effect's result rectangle. Nothing is written when anything fails or the run is interrupted:\n"
           "an existing file is replaced only by the complete output (through a symbolic link, the file it\n"
           "names, keeping the link); a FIFO, a device, or a file already open on /dev/stdout or\n"
           "/dev/fd/N is written into (at its position, appending where it was opened to append); a file\n"
           "that is read-only for you, two outputs that are one file, or the input under another name, is\n"
           "refused.\n"
           "\n"
           "Exit status: 2 for a wrong command line, 1 for any other failure, 0 otherwise.\n";
}

} // namespace render_cli
