// The simulated host's guarded worlds: layout, pixel access and the detection of every write outside
// the pixels.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testhost/guarded_world.h"

namespace {

using testhost::GuardedWorld;
using testhost::PixelDepth;

// One depth's expected layout: its bytes per pixel and format code, plus the gap of extra bytes
// the world is built with after each row.
struct LayoutCase {
    PixelDepth depth;
    int32_t gap;
    size_t pixelSize;
    uint32_t format;
};

// Each depth appears once with no gap and once with a gap that the constructor accepts.
const LayoutCase kLayouts[] = {
    {PixelDepth::k8, 0, 4, 0x62677261},      {PixelDepth::k8, 12, 4, 0x62677261},
    {PixelDepth::k16, 0, 8, 0x36316561},     {PixelDepth::k16, 8, 8, 0x36316561},
    {PixelDepth::kFloat, 0, 16, 0x32336561}, {PixelDepth::kFloat, 4, 16, 0x32336561},
};

TEST(GuardedWorldTest, RecordDescribesRowsAtRowBytesWithTheGapAfterEachRow) {
    for (const LayoutCase& layout : kLayouts) {
        // The label joins pixel size and gap; for example, 16 bytes with a gap of 4 traces as
        // 1604, so a failure names its case.
        SCOPED_TRACE(layout.pixelSize * 100 + layout.gap);
        // The shape is 5 wide and 3 high, with the gap and then origin (-7, 9), as the checks
        // below read it back.
        GuardedWorld world(testhost::WorldShape{5, 3, layout.depth, layout.gap, -7, 9});
        const hostapi::HostWorld& record = *world.Record();
        EXPECT_EQ(record.width, 5);
        EXPECT_EQ(record.height, 3);
        // For example, at 16 bits with a gap of 8 this is 5 * 8 + 8 = 48.
        EXPECT_EQ(record.rowBytes, static_cast<int32_t>(5 * layout.pixelSize) + layout.gap);
        EXPECT_EQ(record.originX, -7);
        EXPECT_EQ(record.originY, 9);
        EXPECT_EQ(world.PixelFormat(), layout.format);
        // The record points back at the world that owns it.
        EXPECT_EQ(record.hostPrivate, &world);
        // Pixel (x, y) lies at pixels + y * rowBytes + x * pixelSize.
        const auto* base = static_cast<const uint8_t*>(record.pixels);
        const void* pixel = nullptr;
        switch (layout.depth) {
        case PixelDepth::k8:
            pixel = &world.Pixel8(3, 2);
            break;
        case PixelDepth::k16:
            pixel = &world.Pixel16(3, 2);
            break;
        case PixelDepth::kFloat:
            pixel = &world.PixelFloat(3, 2);
            break;
        }
        // For example, at 8 bits with a gap of 12, rowBytes is 32, so pixel (3, 2) is at base + 64
        // + 12 = base + 76.
        EXPECT_EQ(static_cast<const uint8_t*>(pixel), base + 2 * record.rowBytes + 3 * layout.pixelSize);
        // Only reading pixel addresses touches nothing, so the guards must still be whole.
        EXPECT_TRUE(world.CheckIntegrity().empty());
    }
}

// One byte written at an offset from the first pixel, and the text expected in the report.
struct StrayWrite {
    const char* what;
    std::ptrdiff_t offset;
    const char* report; // empty: the write is inside the pixels and nothing is reported
};

// By the expected texts, the guard before the pixels starts 64 bytes ahead of them: offset -1
// reports +63 and offset -64 reports +0.
TEST(GuardedWorldTest, AWriteOutsideThePixelsIsReportedWhereItHappened) {
    // 4 x 3 pixels of 8 bits with an 8-byte gap: rows of 16 pixel bytes at 24 bytes.
    const StrayWrite writes[] = {
        {"just before the first pixel", -1, "changed before the first row (first at +63)"},
        {"far before", -64, "changed before the first row (first at +0)"},
        {"first gap byte of row 0", 16, "in the gap of row 0 (first at +0)"},
        {"last gap byte of row 1", 24 + 23, "in the gap of row 1 (first at +7)"},
        {"just after the last row", 3 * 24, "changed after the last row (first at +0)"},
        {"last pixel byte of row 2", 2 * 24 + 15, ""},
        {"first pixel byte of row 1", 24, ""},
    };
    GuardedWorld world(4, 3, PixelDepth::k8, 8);
    auto* first = static_cast<uint8_t*>(world.Record()->pixels);
    for (const StrayWrite& write : writes) {
        SCOPED_TRACE(write.what);
        // Flipping every bit changes the byte whatever it held, so each write is certain to be
        // seen.
        first[write.offset] ^= 0xFF;
        const std::vector<std::string> problems = world.CheckIntegrity();
        // An empty report marks a write inside the pixels, which must not be reported.
        if (write.report[0] == '\0') {
            EXPECT_TRUE(problems.empty());
        } else {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(write.report), std::string::npos) << problems[0];
            EXPECT_NE(problems[0].find("world 4x3 (8-bit)"), std::string::npos) << problems[0];
        }
        // Restoring the guards lets each later write be checked on its own; without it, earlier
        // damage would add extra problems.
        world.RepairGuards();
        EXPECT_TRUE(world.CheckIntegrity().empty());
    }
}

TEST(GuardedWorldTest, AChangedRecordFieldIsReported) {
    GuardedWorld world(4, 3, PixelDepth::k16);
    // Four 16-bit pixels make rows of 32 bytes, so this sets 24; origins start at 0.
    world.Record()->rowBytes -= 8;
    world.Record()->originY = 5;
    const std::vector<std::string> problems = world.CheckIntegrity();
    // Problems come in field order, rowBytes before originY.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("rowBytes was changed from 32 to 24"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("originY was changed from 0 to 5"), std::string::npos) << problems[1];
}

// A depth mismatch is a logic_error and coordinates outside the world are out_of_range. A gap that
// is negative or not whole channels is invalid_argument, such as 3 or 6 bytes at float or 3 at 16
// bits.
TEST(GuardedWorldTest, AccessOfTheWrongDepthOrOutsideIsRefused) {
    GuardedWorld world(2, 2, PixelDepth::k16);
    EXPECT_THROW(world.Pixel8(0, 0), std::logic_error);
    EXPECT_THROW(world.PixelFloat(0, 0), std::logic_error);
    EXPECT_THROW(world.Pixel16(2, 0), std::out_of_range);
    EXPECT_THROW(world.Pixel16(0, -1), std::out_of_range);
    EXPECT_THROW(GuardedWorld(2, 2, PixelDepth::kFloat, 3), std::invalid_argument);
    EXPECT_THROW(GuardedWorld(2, 2, PixelDepth::kFloat, 6), std::invalid_argument);
    EXPECT_THROW(GuardedWorld(2, 2, PixelDepth::k16, 3), std::invalid_argument);
    EXPECT_THROW(GuardedWorld(2, 2, PixelDepth::k8, -1), std::invalid_argument);
    // Gaps of whole channels: any bytes at 8 bits, even ones at 16.
    EXPECT_EQ(GuardedWorld(2, 2, PixelDepth::k8, 3).RowBytes(), 2 * 4 + 3);
    EXPECT_EQ(GuardedWorld(2, 2, PixelDepth::k16, 6).RowBytes(), 2 * 8 + 6);
}

TEST(GuardedWorldTest, FillSetsEveryPixelAndStaysInside) {
    GuardedWorld world(3, 2, PixelDepth::k16, 8);
    // The arguments are alpha, red, green and blue, as the checks read them back.
    world.Fill(32768, 100, 200, 300);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            const hostapi::HostPixel16& pixel = world.Pixel16(x, y);
            EXPECT_EQ(pixel.alpha, 32768);
            EXPECT_EQ(pixel.red, 100);
            EXPECT_EQ(pixel.green, 200);
            EXPECT_EQ(pixel.blue, 300);
        }
    }
    // No gap byte or guard byte is changed, so the fill writes only each row's pixel bytes.
    EXPECT_TRUE(world.CheckIntegrity().empty());
}

TEST(GuardedWorldTest, AnEmptyWorldStillHasItsGuards) {
    GuardedWorld world(0, 0, PixelDepth::kFloat);
    // With no pixels at all, the first byte at the pixel pointer already lies outside them, and
    // exactly one problem is reported.
    static_cast<uint8_t*>(world.Record()->pixels)[0] = 0;
    EXPECT_EQ(world.CheckIntegrity().size(), 1u);
}

} // namespace
