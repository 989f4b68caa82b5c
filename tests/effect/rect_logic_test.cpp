// The rectangle helpers of smart pre-render, checked against hand-worked cases.
#include <gtest/gtest.h>

#include <climits>

#include "effect/pre_render.h"
#include "host_rect_compare.h"

using hostapi::HostRect;

namespace {

struct EmptinessCase {
    HostRect rect;
    bool empty;
};

TEST(RectIsEmpty, ComparesEdgesAsSignedNumbers) {
    const EmptinessCase cases[] = {
        {{0, 0, 0, 10}, true},                         // zero width
        {{0, 0, 10, 0}, true},                         // zero height
        {{5, 5, 4, 10}, true},                         // right left of left
        {{0, 7, 10, 3}, true},                         // bottom above top
        {{0, 0, 0, 0}, true},                          // all zero
        {{-10, -10, -5, -5}, false},                   // negative edges are ordinary values
        {{-1, -1, 0, 0}, false},                       // one pixel straddling the origin
        {{0, 0, 1, 1}, false},                         // one pixel
        {{-5, 0, -10, 10}, true},                      // negative and reversed
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false}, // a reading as unsigned would call this empty
        {{0, 0, INT_MIN, 10}, true},                   // a reading as unsigned would call this wide
    };
    for (const EmptinessCase& c : cases) {
        EXPECT_EQ(RectIsEmpty(c.rect), c.empty) << c.rect;
    }
}

struct UnionCase {
    const char* what;
    HostRect source;
    HostRect destination;
    HostRect expected;
};

TEST(UnionRectInto, GrowsTheDestinationByTheSignedRules) {
    const UnionCase cases[] = {
        {"overlapping, source reaches above", {5, -5, 20, 8}, {0, 0, 10, 10}, {0, -5, 20, 10}},
        {"empty source leaves destination", {3, 3, 3, 9}, {0, 0, 10, 10}, {0, 0, 10, 10}},
        {"source inside destination", {2, 2, 4, 4}, {0, 0, 10, 10}, {0, 0, 10, 10}},
        {"disjoint rectangles take in the gap", {20, 20, 30, 30}, {0, 0, 10, 10}, {0, 0, 30, 30}},
        {"negative edges", {-30, -20, -10, -5}, {-8, -8, 4, 4}, {-30, -20, 4, 4}},
        {"empty destination becomes the source", {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},
        {"empty destination copies an empty source edge for edge", {7, 8, 7, 2}, {9, 9, 1, 1}, {7, 8, 7, 2}},
        {"reversed destination counts as empty", {0, 0, 5, 5}, {10, 10, -10, -10}, {0, 0, 5, 5}},
        {"extreme signed edges",
         {INT_MIN, 0, 0, INT_MAX},
         {-1, -1, INT_MAX, 1},
         {INT_MIN, -1, INT_MAX, INT_MAX}},
    };
    for (const UnionCase& c : cases) {
        HostRect destination = c.destination;
        UnionRectInto(c.source, destination);
        EXPECT_EQ(destination, c.expected) << c.what;
    }
}

struct BorderCase {
    int32_t x;
    int32_t y;
    bool onBorder;
};

TEST(PointOnRectBorder, AcceptsEdgesAndCornersOnly) {
    const HostRect rect{-2, 3, 6, 9};
    const BorderCase cases[] = {
        {-2, 3, true},   {6, 9, true},    {-2, 9, true}, {6, 3, true}, // corners
        {-2, 5, true},   {6, 8, true},                                 // left and right edges
        {0, 3, true},    {5, 9, true},                                 // top and bottom edges
        {0, 5, false},                                                 // inside
        {-2, 2, false},  {-2, 10, false},                              // on the left edge's line, beyond it
        {7, 3, false},   {-3, 9, false},                               // on the top and bottom lines, beyond
        {-5, -5, false},
    };
    for (const BorderCase& c : cases) {
        EXPECT_EQ(PointOnRectBorder(rect, c.x, c.y), c.onBorder) << "(" << c.x << ", " << c.y << ")";
    }
}

} // namespace
