// PNG files in and out, and the conversion of PNG samples to the host's scales and back.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/png_host_pixels.h"
#include "render/png_io.h"
#include "scratch_dir.h"

namespace {

using render_cli::HostDepth;
using render_cli::PngImage;
using render_cli_test::ScratchDir;

// Reads the whole file as raw bytes through a stream-buffer iterator, so no byte is skipped as
// whitespace; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes as they are, in binary mode, replacing any earlier content; the tests use it to
// put truncated, altered or non-PNG data on disk.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes a PNG with libpng's own options, for the kinds of file the renderer itself never writes.
struct RawPngSpec {
    // Width and height go straight into the IHDR chunk, so the rows must match them for the chosen
    // colour type and bit depth.
    int width = 0;
    int height = 0;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<std::vector<uint8_t>> rows; // packed as the file stores them
    // Only set into a PLTE chunk when not empty, as palette pictures need it.
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // tRNS: alphas of the palette entries
};

// Returns false when the file cannot be opened, when libpng reports an error, or when closing the
// file fails.
bool WriteRawPng(const std::string& path, const RawPngSpec& spec) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rowPointers;
    for (const auto& row : spec.rows) {
        // libpng takes its rows through non-const pointers, so the const rows of the spec are cast
        // for png_write_image.
        rowPointers.push_back(const_cast<png_bytep>(row.data()));
    }
    // libpng reports errors by a longjmp back to this point; the row pointers are built before it
    // so that nothing set up after the jump needs to be undone but the write struct and the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType, spec.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.transparency.empty()) {
        // The tRNS chunk is given palette alphas only, so the colour argument for grey or RGB
        // transparency is null.
        png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()),
                     nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The close result is returned so that a failed final flush counts as a failed write.
    return std::fclose(file) == 0;
}

// Fills samples by a fixed formula taken modulo top + 1, so every value fits the bit depth and the
// same arguments always give the same picture.
PngImage MakeImage(int width, int height, int bitDepth, int channels) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.bitDepth = bitDepth;
    image.channels = channels;
    const int top = bitDepth == 16 ? 65535 : 255;
    for (int i = 0; i < width * height * channels; ++i) {
        image.samples.push_back(static_cast<uint16_t>((i * 7919 + 13) % (top + 1)));
    }
    return image;
}

// ---- Files -----------------------------------------------------------------------------------------

TEST(PngFiles, WhatIsWrittenReadsBackSampleForSampleInEveryLayout) {
    ScratchDir dir;
    for (int bitDepth : {8, 16}) {
        for (int channels = 1; channels <= 4; ++channels) {
            // Each layout reuses the same file name; WritePng overwrites it, and the trace names
            // the layout that failed.
            SCOPED_TRACE("bit depth " + std::to_string(bitDepth) + ", channels " + std::to_string(channels));
            const PngImage written = MakeImage(7, 5, bitDepth, channels);
            const std::string path = dir.File("round.png");
            render_cli::WritePng(path, written);
            const PngImage read = render_cli::ReadPng(path);
            EXPECT_EQ(read.width, 7);
            EXPECT_EQ(read.height, 5);
            EXPECT_EQ(read.bitDepth, bitDepth);
            EXPECT_EQ(read.channels, channels);
            EXPECT_EQ(read.samples, written.samples);
        }
    }
}

TEST(PngFiles, SixteenBitSamplesAreStoredBigEndianAsPngRequires) {
    ScratchDir dir;
    // A single 16-bit grey sample, so the first two bytes of the decoded row are exactly that
    // sample.
    PngImage image = MakeImage(1, 1, 16, 1);
    image.samples = {0x1234};
    render_cli::WritePng(dir.File("one.png"), image);
    // Read with libpng's plain API: the first sample of the first row is 0x12 0x34.
    FILE* file = std::fopen(dir.File("one.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    uint8_t row[2] = {};
    // setjmp returns 0 on the normal path; on a libpng error the row stays zeroed and the
    // expectations below fail.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_read_row(png, row, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // PNG stores 16-bit samples most significant byte first, so 0x1234 must appear as 0x12 then
    // 0x34.
    EXPECT_EQ(row[0], 0x12);
    EXPECT_EQ(row[1], 0x34);
}

TEST(PngFiles, PaletteLowBitGreyAndInterlacedFilesAreExpanded) {
    ScratchDir dir;
    struct Case {
        const char* name;
        RawPngSpec spec;
        int channels;
        std::vector<uint16_t> samples;
    };
    RawPngSpec palette;
    palette.width = 2;
    palette.height = 1;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {200, 100, 50}};
    // With one tRNS entry for two palette entries, entry 1 has no alpha given and counts as
    // opaque, which is why the expected samples end in 255.
    palette.transparency = {128}; // entry 0 half transparent, entry 1 opaque
    palette.rows = {{0, 1}};

    RawPngSpec oneBitGrey;
    oneBitGrey.width = 3;
    oneBitGrey.height = 1;
    oneBitGrey.colourType = PNG_COLOR_TYPE_GRAY;
    oneBitGrey.bitDepth = 1;
    // 0xA0 is 1010 0000; the first three bits are the three pixels, and a grey of 1 at one bit
    // expands to 255 at eight bits.
    oneBitGrey.rows = {{0xA0}}; // 1, 0, 1

    RawPngSpec interlaced;
    interlaced.width = 3;
    interlaced.height = 3;
    interlaced.interlace = PNG_INTERLACE_ADAM7;
    std::vector<uint16_t> interlacedSamples;
    for (int y = 0; y < 3; ++y) {
        std::vector<uint8_t> row;
        // Nine bytes per row are three RGB pixels; the values 0 to 26 are all distinct, so a pixel
        // put in the wrong place by the interlaced passes would show.
        for (int i = 0; i < 9; ++i) {
            row.push_back(static_cast<uint8_t>(y * 9 + i));
            interlacedSamples.push_back(static_cast<uint16_t>(y * 9 + i));
        }
        interlaced.rows.push_back(row);
    }

    const std::vector<Case> cases = {
        {"palette with transparency", palette, 4, {10, 20, 30, 128, 200, 100, 50, 255}},
        {"1-bit grey", oneBitGrey, 1, {255, 0, 255}},
        {"interlaced RGB", interlaced, 3, interlacedSamples},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("case.png");
        ASSERT_TRUE(WriteRawPng(path, c.spec));
        const PngImage read = render_cli::ReadPng(path);
        // Each of these kinds is expanded to eight-bit samples, whatever depth or packing the file
        // used.
        EXPECT_EQ(read.bitDepth, 8);
        EXPECT_EQ(read.channels, c.channels);
        EXPECT_EQ(read.samples, c.samples);
    }
}

TEST(PngFiles, UnreadableOrBrokenFilesAreRefusedWithTheFileAndTheProblemNamed) {
    ScratchDir dir;
    const std::string good = dir.File("good.png");
    render_cli::WritePng(good, MakeImage(40, 30, 8, 4));
    const std::vector<uint8_t> bytes = ReadBytes(good);
    // The file must be long enough for the byte at size minus 20 and the eight-byte prefix below
    // to lie inside it.
    ASSERT_GT(bytes.size(), 100u);

    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    std::vector<uint8_t> corrupted = bytes;
    // The last 12 bytes are the IEND chunk and the 4 before them the image data's CRC, which puts
    // this byte among the compressed data.
    corrupted[bytes.size() - 20] ^= 0xFF; // inside the image data: its checksum no longer matches
    std::vector<uint8_t> textFile = {'h', 'e', 'l', 'l', 'o', '\n'};
    // Just the eight signature bytes: the signature passes, so the refusal must be the one for an
    // invalid file rather than for a file that is no PNG.
    std::vector<uint8_t> signatureOnly(bytes.begin(), bytes.begin() + 8);

    struct Case {
        const char* name;
        std::vector<uint8_t> content;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"truncated", truncated, "is not a valid PNG file"},
        {"corrupted", corrupted, "is not a valid PNG file"},
        {"text", textFile, "is not a PNG file"},
        {"empty", {}, "is not a PNG file"},
        {"signature only", signatureOnly, "is not a valid PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name, so the path in the message also tells which case it
        // was.
        const std::string path = dir.File(std::string(c.name) + ".png");
        WriteBytes(path, c.content);
        try {
            render_cli::ReadPng(path);
            ADD_FAILURE() << "no error";
        } catch (const render_cli::PngError& error) {
            // A bad signature gives "is not a PNG file"; a good signature with broken content
            // gives "is not a valid PNG file". The check looks for the quoted path followed by
            // that phrase.
            EXPECT_NE(std::string(error.what()).find("'" + path + "' " + c.expected), std::string::npos)
                << error.what();
        }
    }

    try {
        render_cli::ReadPng(dir.File("missing.png"));
        ADD_FAILURE() << "no error";
    } catch (const render_cli::PngError& error) {
        // For a file that cannot be opened the message is exact: the quoted path and then the
        // system's text for a missing file.
        EXPECT_EQ(std::string(error.what()),
                  "cannot open '" + dir.File("missing.png") + "': No such file or directory");
    }
}

// The file with its header's size and depth changed (and the header's checksum made right again).
std::vector<uint8_t> WithClaimedHeader(std::vector<uint8_t> bytes, uint32_t width, uint32_t height,
                                       uint8_t bitDepth, uint8_t colourType) {
    // The signature takes 8 bytes and the IHDR length 4, so the chunk type starts at 12, its 13
    // data bytes at 16, and its CRC at 29.
    constexpr size_t kHeaderType = 12, kHeaderData = 16, kHeaderLength = 13;
    for (int i = 0; i < 4; ++i) {
        // Width and height are stored big-endian: byte i takes the value shifted right by 24, 16,
        // 8 and 0 bits.
        bytes[kHeaderData + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        bytes[kHeaderData + 4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    // In IHDR data, bit depth is byte 8 and colour type byte 9, after the two four-byte sizes.
    bytes[kHeaderData + 8] = bitDepth;
    bytes[kHeaderData + 9] = colourType;
    // The CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12, and is stored
    // big-endian after the data; without it libpng would refuse the header before the size check
    // is reached.
    const uLong crc = crc32(0, bytes.data() + kHeaderType, 4 + kHeaderLength);
    for (int i = 0; i < 4; ++i) {
        bytes[kHeaderData + kHeaderLength + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    return bytes;
}

TEST(PngFiles, AHeaderClaimingMorePixelsThanTheDataCanHoldIsRefusedBeforeReading) {
    ScratchDir dir;
    const std::string good = dir.File("good.png");
    render_cli::WritePng(good, MakeImage(40, 30, 8, 4));
    const std::vector<uint8_t> bytes = ReadBytes(good);
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t bitDepth, colourType;
        // For example 16000 x 16000 RGBA at 8 bits needs over a gigabyte of rows, while the 1-bit
        // grey case counts 16384 / 8 = 2048 bytes per row, 16384 rows.
        bool beyondTheData; // more stored bytes than deflate can give back from the file's size
    };
    const Case cases[] = {
        {"RGBA, 16000 x 16000", 16000, 16000, 8, PNG_COLOR_TYPE_RGB_ALPHA, true},
        {"1-bit grey, 16384 x 16384 (its stored rows are what counts)", 16384, 16384, 1, PNG_COLOR_TYPE_GRAY,
         true},
        {"RGBA, 200 x 300: the data could hold it, and is found short", 200, 300, 8, PNG_COLOR_TYPE_RGB_ALPHA,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("claims.png");
        WriteBytes(path, WithClaimedHeader(bytes, c.width, c.height, c.bitDepth, c.colourType));
        try {
            render_cli::ReadPng(path);
            ADD_FAILURE() << "no error";
        } catch (const render_cli::PngError& error) {
            const std::string claim = "its header claims " + std::to_string(c.width) + " x " +
                                      std::to_string(c.height) + " pixels, more than its " +
                                      std::to_string(bytes.size()) + " bytes can hold";
            // The comparison is made into a bool: the first two cases must give exactly the size
            // claim, while the third must still fail but with some other message, as its data runs
            // short.
            EXPECT_EQ(std::string(error.what()) == "'" + path + "' is not a valid PNG file: " + claim,
                      c.beyondTheData)
                << error.what();
        }
    }
}

// A 1-bit grey PNG of all-black rows, written a row at a time so that a huge one takes little memory.
bool WriteBlackOneBitPng(const std::string& path, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // One row of (width + 7) / 8 zero bytes serves for every row; zero is black in 1-bit grey.
    const std::vector<uint8_t> row((width + 7) / 8, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are written one at a time from the same buffer, so memory does not grow with the
    // height.
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

TEST(PngFiles, APictureOfMoreThanTwoToTheTwentyEighthPixelsIsRefusedThoughItsDataCouldHoldIt) {
    ScratchDir dir;
    // 20000 x 14000 = 280 million pixels in some 34 kB: each side is allowed, and deflate could give back
    // the 35 MB of 1-bit rows from that many bytes; only the count of pixels is too many. Expanded, the
    // picture would take well over half a gigabyte.
    const std::string path = dir.File("huge.png");
    ASSERT_TRUE(WriteBlackOneBitPng(path, 20000, 14000));
    // 20000 / 8 = 2500 bytes per row, times 14000 rows is 35,000,000 stored bytes.
    const uint64_t storedBytes = uint64_t{20000} / 8 * 14000;
    // This first makes sure that a check on the file's size alone would let the picture through,
    // so the refusal below can only come from the pixel count.
    ASSERT_GE(ReadBytes(path).size() * uint64_t{1032}, storedBytes) << "the data could hold the rows";
    try {
        render_cli::ReadPng(path);
        ADD_FAILURE() << "no error";
    } catch (const render_cli::PngError& error) {
        // 268435456 is 2 to the 28th; 20000 x 14000 = 280,000,000 pixels is above it.
        EXPECT_EQ(std::string(error.what()), "'" + path +
                                                 "' is not a valid PNG file: 20000 x 14000 pixels is more "
                                                 "than the 268435456 pixels supported");
    }
}

TEST(PngFiles, WritingIntoAMissingDirectoryFailsWithItsName) {
    ScratchDir dir;
    const std::string path = dir.File("no/such/dir/out.png");
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees a PngError leave
    // the block.
    EXPECT_THROW(
        {
            try {
                render_cli::WritePng(path, MakeImage(2, 2, 8, 4));
            } catch (const render_cli::PngError& error) {
                EXPECT_NE(std::string(error.what()).find("cannot write '" + path + "'"), std::string::npos);
                throw;
            }
        },
        render_cli::PngError);
}

// ---- Host scales -----------------------------------------------------------------------------------

TEST(HostScales, SamplesBecomeHostValuesByTheRoundingRules) {
    struct Case {
        uint16_t sample;
        int bitDepth;
        uint16_t host8;
        uint16_t host16;
        float hostFloat;
    };
    // host16 = round(p16 x 32768 / 65535), worked by hand; an 8-bit p counts as p x 257.
    const Case cases[] = {
        {0, 8, 0, 0, 0.0f},
        {255, 8, 255, 32768, 1.0f},
        {128, 8, 128, 16448, 128.0f / 255.0f}, // 16448.25
        {1, 8, 1, 129, 1.0f / 255.0f},         // 128.5019...
        {65535, 16, 255, 32768, 1.0f},
        {32768, 16, 128, 16384, 32768.0f / 65535.0f}, // 127.502 and 16384.25
        {1, 16, 0, 1, 1.0f / 65535.0f},               // 0.500008 rounds up
        {257, 16, 1, 129, 257.0f / 65535.0f},         // as 1 of 8 bits: 128.5019
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sample " + std::to_string(c.sample) + " of " + std::to_string(c.bitDepth) + " bits");
        EXPECT_EQ(render_cli::PngSampleToHost8(c.sample, c.bitDepth), c.host8);
        EXPECT_EQ(render_cli::PngSampleToHost16(c.sample, c.bitDepth), c.host16);
        EXPECT_FLOAT_EQ(render_cli::PngSampleToHostFloat(c.sample, c.bitDepth), c.hostFloat);
    }
}

TEST(HostScales, HostValuesBecomeSixteenBitSamplesClamped) {
    const std::pair<uint16_t, uint16_t> sixteen[] = {{0, 0},         {1, 2},         {16384, 32768},
                                                     {32768, 65535}, {32769, 65535}, {65535, 65535}};
    for (const auto& [host, sample] : sixteen) {
        EXPECT_EQ(render_cli::Host16ToPngSample(host), sample) << "host " << host;
    }
    const std::pair<float, uint16_t> floats[] = {{0.0f, 0},         {1.0f, 65535},  {0.5f, 32768},
                                                 {-0.25f, 0},       {1.75f, 65535}, {NAN, 0},
                                                 {INFINITY, 65535}, {-INFINITY, 0}, {1.0f / 65535.0f, 1}};
    for (const auto& [host, sample] : floats) {
        EXPECT_EQ(render_cli::HostFloatToPngSample(host), sample) << "host " << host;
    }
}

// The 16-bit host scale has 32769 steps against the 65536 of a 16-bit sample, so p x 257 may come
// back one step off; the float path must return it exactly.
TEST(HostScales, EveryEightBitSampleSurvivesEachHostDepthWithinOneStep) {
    for (int p = 0; p <= 255; ++p) {
        const uint16_t sample = static_cast<uint16_t>(p);
        const int wide = p * 257;
        EXPECT_NEAR(render_cli::Host16ToPngSample(render_cli::PngSampleToHost16(sample, 8)), wide, 1) << p;
        EXPECT_EQ(render_cli::HostFloatToPngSample(render_cli::PngSampleToHostFloat(sample, 8)), wide) << p;
    }
}

TEST(HostScales, PackedPixelsAreAlphaRedGreenBlueLittleEndianWithoutGaps) {
    // Two pixels: grey 10 (opaque, no alpha in the file) and grey 200; then an RGBA picture.
    PngImage grey = MakeImage(2, 1, 8, 1);
    grey.samples = {10, 200};
    const render_cli::PackedHostPixels grey16 = render_cli::PngToHostPixels(grey, HostDepth::k16);
    // Each pixel becomes four channels of two bytes, alpha first, so two pixels take 16 bytes; a
    // grey file without alpha gets alpha 32768, the host's full scale.
    ASSERT_EQ(grey16.bytes.size(), 16u);
    // 32768 = 0x8000, round(10 x 32768 / 255) = 1285 = 0x0505, round(200 x 32768 / 255) = 25700 = 0x6464.
    const std::vector<uint8_t> expected16 = {0x00, 0x80, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
                                             0x00, 0x80, 0x64, 0x64, 0x64, 0x64, 0x64, 0x64};
    EXPECT_EQ(grey16.bytes, expected16);

    PngImage rgba = MakeImage(1, 2, 8, 4);
    rgba.samples = {1, 2, 3, 4, 255, 0, 51, 0}; // R G B A
    const render_cli::PackedHostPixels rgba8 = render_cli::PngToHostPixels(rgba, HostDepth::k8);
    // The RGBA samples 1 2 3 4 come out as 4 1 2 3: alpha moves in front of red, green and blue.
    EXPECT_EQ(rgba8.bytes, (std::vector<uint8_t>{4, 1, 2, 3, 0, 255, 0, 51}));

    const render_cli::PackedHostPixels rgbaFloat = render_cli::PngToHostPixels(rgba, HostDepth::kFloat);
    // Two pixels of four four-byte floats; 51 / 255 is 0.2.
    ASSERT_EQ(rgbaFloat.bytes.size(), 32u);
    float channels[8];
    std::memcpy(channels, rgbaFloat.bytes.data(), sizeof(channels));
    const float expectedFloat[8] = {4 / 255.0f, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 0.0f, 1.0f, 0.0f, 0.2f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(channels[i], expectedFloat[i]) << i;
    }
}

TEST(HostScales, OutputPicturesAreRgbaAtEightBitsForDepthEightAndSixteenOtherwise) {
    render_cli::PackedHostPixels eight;
    eight.width = 1;
    eight.height = 1;
    eight.depth = HostDepth::k8;
    eight.bytes = {40, 10, 20, 30};
    const PngImage fromEight = render_cli::HostPixelsToPng(eight);
    EXPECT_EQ(fromEight.bitDepth, 8);
    EXPECT_EQ(fromEight.channels, 4);
    // The host bytes are alpha, red, green, blue, so 40 10 20 30 becomes the RGBA samples 10 20 30
    // 40.
    EXPECT_EQ(fromEight.samples, (std::vector<uint16_t>{10, 20, 30, 40}));

    render_cli::PackedHostPixels sixteen = eight;
    sixteen.depth = HostDepth::k16;
    const uint16_t host16[4] = {32768, 16384, 0, 40000};
    sixteen.bytes.resize(8);
    std::memcpy(sixteen.bytes.data(), host16, 8);
    const PngImage fromSixteen = render_cli::HostPixelsToPng(sixteen);
    EXPECT_EQ(fromSixteen.bitDepth, 16);
    // Alpha 32768 becomes 65535, red 16384 becomes 32768, green 0 stays 0, and blue 40000, beyond
    // full scale, is clamped to 65535.
    EXPECT_EQ(fromSixteen.samples, (std::vector<uint16_t>{32768, 0, 65535, 65535}));

    render_cli::PackedHostPixels floats = eight;
    floats.depth = HostDepth::kFloat;
    const float hostFloat[4] = {1.0f, 0.5f, -1.0f, 2.0f};
    floats.bytes.resize(16);
    std::memcpy(floats.bytes.data(), hostFloat, 16);
    const PngImage fromFloat = render_cli::HostPixelsToPng(floats);
    EXPECT_EQ(fromFloat.bitDepth, 16);
    // Red 0.5 becomes 32768, green -1 clamps to 0, blue 2 clamps to 65535, alpha 1 gives 65535;
    // float pictures are written at 16 bits like 16-bit ones.
    EXPECT_EQ(fromFloat.samples, (std::vector<uint16_t>{32768, 0, 65535, 65535}));
}

} // namespace
