// The picture the renderer uses when it is given no input file: shapes with hard edges in white and in
// pure colours, so that moved and blurred channels show as coloured fringes, and a band of rising alpha.
#pragma once

#include "render/png_io.h"

namespace render_cli {

constexpr int kTestPatternWidth = 640;
constexpr int kTestPatternHeight = 360;

// 8-bit RGBA, straight alpha. Top eighth: white with alpha rising from 0 at the left to 255 at the right.
// Bottom sixth: eight opaque bars, left to right red, green, blue, cyan, magenta, yellow, white, black.
// Between them, opaque: a grey checkerboard of 40-pixel squares (64 and 96) with a white disc of radius
// 0.3 x height at the centre, which has a black ring from 0.15 to 0.2 x height.
PngImage MakeTestPattern(int width = kTestPatternWidth, int height = kTestPatternHeight);

} // namespace render_cli
