// The un-multiply column routines on hand-made worlds at the three depths.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "effect/unmult.h"

namespace {

using hostapi::HostPixel16;
using hostapi::HostPixel8;
using hostapi::HostPixelFloat;
using hostapi::HostWorld;

// A world of the given pixels with `gapBytes` extra bytes at the end of every row, pre-filled with a
// marker so that a write into a gap shows.
template <typename Pixel> struct TestWorld {
    static constexpr uint8_t kGapMarker = 0x5A;

    TestWorld(int32_t width, int32_t height, int32_t gapBytes = 0)
        : rowBytes(width * static_cast<int32_t>(sizeof(Pixel)) + gapBytes),
          storage(static_cast<size_t>(rowBytes) * (height > 0 ? height : 1), kGapMarker) {
        record.width = width;
        record.height = height;
        record.rowBytes = rowBytes;
        record.pixels = storage.data();
    }
    Pixel& At(int32_t x, int32_t y) {
        return *reinterpret_cast<Pixel*>(storage.data() + static_cast<size_t>(y) * rowBytes +
                                         x * sizeof(Pixel));
    }
    // Runs the routine over every column, as the host's generic iteration does.
    void UnmultAll(hostapi::HostIterateFunc routine) {
        HostWorld copy = record;
        for (int32_t column = 0; column < record.width; ++column) {
            EXPECT_EQ(routine(&copy, 0, column, record.width), 0);
        }
    }

    int32_t rowBytes;
    std::vector<uint8_t> storage;
    HostWorld record{};
};

template <typename Pixel> Pixel UnmultOne(Pixel pixel, hostapi::HostIterateFunc routine) {
    TestWorld<Pixel> world(1, 1);
    world.At(0, 0) = pixel;
    world.UnmultAll(routine);
    return world.At(0, 0);
}

struct IntegerCase {
    uint32_t in[4];  // alpha, red, green, blue
    uint32_t out[4]; // as expected
};

// Un-multiplies the case's pixel at the depth of Pixel and checks every channel of the result.
template <typename Pixel> void ExpectUnmultOne(const IntegerCase& c, hostapi::HostIterateFunc routine) {
    using Channel = decltype(Pixel::alpha);
    const Pixel in{static_cast<Channel>(c.in[0]), static_cast<Channel>(c.in[1]),
                   static_cast<Channel>(c.in[2]), static_cast<Channel>(c.in[3])};
    const Pixel out = UnmultOne(in, routine);
    SCOPED_TRACE(::testing::Message()
                 << "in " << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3]);
    EXPECT_EQ(out.alpha, c.out[0]);
    EXPECT_EQ(out.red, c.out[1]);
    EXPECT_EQ(out.green, c.out[2]);
    EXPECT_EQ(out.blue, c.out[3]);
}

TEST(UnmultIntegerTest, EightBitPixelsBecomeOpaqueInTheirBrightestColour) {
    const IntegerCase cases[] = {
        {{255, 7, 35, 0}, {35, 50, 255, 0}},      // 7 x 255 / 35 is 51 exactly, the division gives 50
        {{1, 200, 100, 50}, {200, 255, 127, 63}}, // the former alpha only decides that it is rewritten
        {{0, 12, 34, 56}, {0, 12, 34, 56}},       // alpha 0: unchanged
        {{255, 0, 0, 0}, {0, 0, 0, 0}},           // no colour: transparent black
        {{255, 255, 255, 255}, {255, 255, 255, 255}},
        {{128, 10, 10, 10}, {10, 255, 255, 255}}, // a tie: every colour is the largest
    };
    for (const IntegerCase& c : cases) {
        ExpectUnmultOne<HostPixel8>(c, UnmultColumn8);
    }
}

TEST(UnmultIntegerTest, SixteenBitPixelsUseFullScale32768) {
    const IntegerCase cases[] = {
        {{32768, 16384, 8192, 0}, {16384, 32768, 16384, 0}},
        {{100, 30000, 10000, 20000}, {30000, 32768, 10922, 21845}},
        {{32768, 40000, 1000, 0}, {40000, 32768, 1000, 0}}, // alpha takes the value unlimited
        {{32768, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 40000, 1, 2}, {0, 40000, 1, 2}},
    };
    for (const IntegerCase& c : cases) {
        ExpectUnmultOne<HostPixel16>(c, UnmultColumn16);
    }
}

// Over every pair of a colour C under a largest colour L: at 16 bits the result is floor(C x 32768 / L)
// exactly; at 8 bits it is that floor or one less, never more.
TEST(UnmultIntegerTest, QuotientsAgainstExactIntegerArithmetic) {
    for (uint32_t largest = 1; largest <= 255; ++largest) {
        for (uint32_t colour = 0; colour <= largest; ++colour) {
            const HostPixel8 out =
                UnmultOne(HostPixel8{255, static_cast<uint8_t>(largest), static_cast<uint8_t>(colour), 0},
                          UnmultColumn8);
            const uint32_t exact = colour * 255 / largest;
            ASSERT_EQ(out.alpha, largest);
            ASSERT_EQ(out.red, 255);
            ASSERT_LE(out.green, exact) << colour << " under " << largest;
            ASSERT_GE(out.green + 1, exact) << colour << " under " << largest;
        }
    }
    for (uint32_t largest = 1; largest <= 32768; largest += 97) {
        for (uint32_t colour = 0; colour <= largest; colour += 1 + largest / 64) {
            const HostPixel16 out =
                UnmultOne(HostPixel16{1, 0, static_cast<uint16_t>(colour), static_cast<uint16_t>(largest)},
                          UnmultColumn16);
            ASSERT_EQ(out.alpha, largest);
            ASSERT_EQ(out.blue, 32768);
            ASSERT_EQ(out.green, static_cast<uint64_t>(colour) * 32768 / largest)
                << colour << " under " << largest;
        }
    }
}

struct FloatCase {
    float in[4];
    float out[4];
};

TEST(UnmultFloatTest, FloatPixelsDivideUnclampedColoursByTheLargestClampedOne) {
    const float nan = std::nanf("");
    const FloatCase cases[] = {
        {{1.0f, 2.0f, 0.5f, 0.25f}, {1.0f, 2.0f, 0.5f, 0.25f}}, // largest clamped colour is 1
        // Green or blue beyond 1 count as 1 too: the alpha never rises above 1.
        {{1.0f, 0.5f, 3.0f, 0.25f}, {1.0f, 0.5f, 3.0f, 0.25f}},
        {{1.0f, 0.5f, 0.25f, 2.0f}, {1.0f, 0.5f, 0.25f, 2.0f}},
        {{0.5f, 0.25f, 0.5f, 1.5f}, {1.0f, 0.25f, 0.5f, 1.5f}},
        {{1.0f, -0.2f, 0.5f, 0.1f}, {0.5f, -0.4f, 1.0f, 0.2f}},
        {{-1.0f, 0.5f, 0.5f, 0.5f}, {-1.0f, 0.5f, 0.5f, 0.5f}}, // alpha not above 0: unchanged
        {{0.0f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f, 0.5f}},
        {{nan, 0.5f, 0.25f, 0.0f}, {nan, 0.5f, 0.25f, 0.0f}},  // alpha not a number: unchanged
        {{1.0f, 0.0f, -0.5f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}, // no colour above 0
        {{0.25f, 0.2f, 0.1f, 0.4f}, {0.4f, 0.5f, 0.25f, 1.0f}},
    };
    for (const FloatCase& c : cases) {
        const HostPixelFloat out =
            UnmultOne(HostPixelFloat{c.in[0], c.in[1], c.in[2], c.in[3]}, UnmultColumnFloat);
        const float got[4] = {out.alpha, out.red, out.green, out.blue};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(::testing::Message() << "in " << c.in[0] << "," << c.in[1] << "," << c.in[2] << ","
                                              << c.in[3] << " channel " << i);
            if (std::isnan(c.out[i])) {
                EXPECT_TRUE(std::isnan(got[i]));
            } else {
                EXPECT_EQ(got[i], c.out[i]); // single-precision division, bit for bit
            }
        }
    }
}

// A colour that is not a number does not poison the others: the largest is taken among the rest, and
// no number is invented for the bad colour.
TEST(UnmultFloatTest, ColourThatIsNotANumberLeavesTheOthersSound) {
    const HostPixelFloat out = UnmultOne(HostPixelFloat{1.0f, std::nanf(""), 0.5f, 0.25f}, UnmultColumnFloat);
    EXPECT_EQ(out.alpha, 0.5f);
    EXPECT_TRUE(std::isnan(out.red));
    EXPECT_EQ(out.green, 1.0f);
    EXPECT_EQ(out.blue, 0.5f);
}

// Each call rewrites its own column in every row and nothing else: not the other columns, not the row
// gaps; a world of height 0 is left alone.
TEST(UnmultWalkTest, OneColumnPerCallEveryRowNoGapTouched) {
    TestWorld<HostPixel16> world(3, 4, /*gapBytes=*/12); // a gap that is not a whole pixel
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            world.At(x, y) = HostPixel16{32768, static_cast<uint16_t>(1000 * (y + 1)), 0, 0};
        }
    }
    const std::vector<uint8_t> before = world.storage;
    HostWorld copy = world.record;
    EXPECT_EQ(UnmultColumn16(&copy, 7, 1, 3), 0);
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(world.At(1, y).alpha, 1000 * (y + 1));
        EXPECT_EQ(world.At(1, y).red, 32768);
        for (int32_t x : {0, 2}) {
            EXPECT_EQ(std::memcmp(&world.At(x, y),
                                  before.data() + y * world.rowBytes + x * sizeof(HostPixel16),
                                  sizeof(HostPixel16)),
                      0);
        }
        for (int32_t g = 3 * 8; g < world.rowBytes; ++g) {
            EXPECT_EQ(world.storage[y * world.rowBytes + g], TestWorld<HostPixel16>::kGapMarker);
        }
    }

    for (int32_t height : {0, -3}) {
        TestWorld<HostPixel8> empty(2, 1);
        empty.At(0, 0) = HostPixel8{255, 1, 2, 3};
        empty.record.height = height;
        empty.UnmultAll(UnmultColumn8);
        EXPECT_EQ(empty.At(0, 0).alpha, 255);
        EXPECT_EQ(empty.At(0, 0).red, 1);
    }
}

// 8-bit rows whose gap is not a whole number of pixels: each row's pixel is found at the row bytes
// themselves, and the gaps keep their bytes.
TEST(UnmultWalkTest, EightBitRowsWithGapsOfPartPixelsAreRewrittenInPlace) {
    for (const int32_t gapBytes : {1, 2, 6}) {
        SCOPED_TRACE(::testing::Message() << "gap of " << gapBytes << " bytes");
        TestWorld<HostPixel8> world(3, 4, gapBytes);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                world.At(x, y) =
                    HostPixel8{255, static_cast<uint8_t>(40 * (y + 1)), 0, static_cast<uint8_t>(x)};
            }
        }
        world.UnmultAll(UnmultColumn8);
        for (int32_t y = 0; y < 4; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                // Red is the largest colour: the alpha takes it, red becomes 255 and blue x * 255 / red,
                // rounded down (no quotient here lands on a whole number).
                const uint32_t red = 40 * (y + 1);
                EXPECT_EQ(world.At(x, y).alpha, red) << x << "," << y;
                EXPECT_EQ(world.At(x, y).red, 255) << x << "," << y;
                EXPECT_EQ(world.At(x, y).green, 0) << x << "," << y;
                EXPECT_EQ(world.At(x, y).blue, static_cast<uint32_t>(x) * 255 / red) << x << "," << y;
            }
            for (int32_t g = 3 * 4; g < world.rowBytes; ++g) {
                EXPECT_EQ(world.storage[y * world.rowBytes + g], TestWorld<HostPixel8>::kGapMarker);
            }
        }
    }
}

TEST(UnmultWalkTest, FloatRowsWithGapsAreRewrittenInPlace) {
    TestWorld<HostPixelFloat> world(2, 3, /*gapBytes=*/20);
    for (int32_t y = 0; y < 3; ++y) {
        world.At(0, y) = HostPixelFloat{1.0f, 0.5f, 0.25f, 0.0f};
        world.At(1, y) = HostPixelFloat{0.0f, 0.5f, 0.25f, 0.0f};
    }
    world.UnmultAll(UnmultColumnFloat);
    for (int32_t y = 0; y < 3; ++y) {
        EXPECT_EQ(world.At(0, y).alpha, 0.5f);
        EXPECT_EQ(world.At(0, y).red, 1.0f);
        EXPECT_EQ(world.At(0, y).green, 0.5f);
        EXPECT_EQ(world.At(1, y).alpha, 0.0f); // alpha 0: unchanged
        EXPECT_EQ(world.At(1, y).red, 0.5f);
        for (int32_t g = 2 * 16; g < world.rowBytes; ++g) {
            EXPECT_EQ(world.storage[y * world.rowBytes + g], TestWorld<HostPixelFloat>::kGapMarker);
        }
    }
}

} // namespace
