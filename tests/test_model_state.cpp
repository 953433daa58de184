// The engine's state right after construction and after Clear, and the pixel-to-plane
// mapping, swept over the three precisions.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/mandel_model.h"
#include "render/colors.h"
#include "support/same_bits.h"

namespace {

// Builds small engines and compares their fields with values worked out by hand, bit for bit where
// they are floating point. The typed fixture holds no state, so each test makes its own models and
// runs once per precision; the literal tables are plain tests because every precision needs its
// own expected constants. Pixel coordinates are expected to be computed in long double as span *
// (index - size / 2) / size + centre and rounded once to the engine's type. The last test dirties
// a model, calls Clear and compares it with an untouched twin.
template <typename T>
class ModelState : public ::testing::Test {};
using Precisions = ::testing::Types<float, double, long double>;
TYPED_TEST_SUITE(ModelState, Precisions);

TYPED_TEST(ModelState, ConstructionLeavesTheClearedState) {
  using T = TypeParam;
  MandelModel<T> model(9, 7, -0.5L, 0.25L, 3.0L, 2.0L);
  EXPECT_EQ(model.curIter, 0);
  EXPECT_EQ(model.targetIter, 0);
  EXPECT_EQ(model.forceRepaint, 0);
  EXPECT_EQ(model.colorIndex, 0);
  EXPECT_EQ(model.colorCount, 5);
  EXPECT_EQ(model.colorFunc, &rainbow_sherbet);
  EXPECT_TRUE(SameBits(model.escapeRadius, T(2)));
  // The bailout is the square of the escape radius, 2 * 2 = 4, because it is compared with the
  // squared modulus of z.
  EXPECT_TRUE(SameBits(model.bailout, T(4)));
  for (int i = 0; i < 9 * 7; ++i) {
    EXPECT_EQ(model.alive[i], 1);
    EXPECT_EQ(model.dirty[i], 1);
    EXPECT_EQ(model.iterCount[i], 0);
    EXPECT_TRUE(SameBits(model.zRe[i], T(0)));
    EXPECT_TRUE(SameBits(model.zIm[i], T(0)));
  }
}

TYPED_TEST(ModelState, MappingPutsTheCentreOnTheMiddleColumnAndRow) {
  using T = TypeParam;
  // Columns are 4 / 640 = 0.00625 apart, so column 0 lies at 4 * (0 - 320) / 640 - 0.5 = -2.5 and
  // column 639 at 4 * 319 / 640 - 0.5 = 1.49375. That last value has no exact binary form, hence
  // the long double literal rounded once to T.
  MandelModel<T> wide(640, 480, -0.5L, 0.0L, 4.0L, 3.0L);
  EXPECT_TRUE(SameBits(wide.cRe[320], T(-0.5)));
  EXPECT_TRUE(SameBits(wide.cRe[0], T(-2.5)));
  EXPECT_TRUE(SameBits(wide.cRe[639], static_cast<T>(1.49375L)));
  EXPECT_TRUE(SameBits(wide.cIm[0], T(-1.5)));  // the top row has the smallest imaginary part
  EXPECT_TRUE(SameBits(wide.cIm[240], T(0)));

  // With odd sides the middle index is the integer quotient, 5 / 2 = 2 and 3 / 2 = 1. The spacing
  // is 1 on both axes, so every expected coordinate is a small whole number and exact in all three
  // types.
  MandelModel<T> odd(5, 3, 0.0L, 0.0L, 5.0L, 3.0L);
  const T expectedRe[] = {-2, -1, 0, 1, 2};
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(SameBits(odd.cRe[k], expectedRe[k])) << k;
  const T expectedIm[] = {-1, 0, 1};
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(SameBits(odd.cIm[r], expectedIm[r])) << r;
}

// Literal values, worked out by exact rational arithmetic rounded at each long double
// step: 640 columns over 10/3 around -0.7. Float arithmetic would give column 72 as
// -0xfeeeeep-23; rounding once from long double gives -0xfeeeefp-23.
TEST(ModelStateMapping, LiteralColumnsInEachPrecision) {
  // The L suffixes matter: a quotient taken in double would already have lost the low bits that
  // the long double column of the table checks.
  const long double span = 10.0L / 3.0L;
  MandelModel<float> inFloat(640, 3, -0.7L, 0, span, 1);
  MandelModel<double> inDouble(640, 3, -0.7L, 0, span, 1);
  MandelModel<long double> inLongDouble(640, 3, -0.7L, 0, span, 1);
  struct Case {
    int column;
    float f;
    double d;
    long double l;
  };
  // Hexadecimal literals state the exact bits, with no decimal conversion in between. Column 0 is
  // 10/3 * (0 - 320) / 640 - 0.7, about -2.36667.
  const Case cases[] = {
      {0, -0x977777p-22f, -0x12eeeeeeeeeeefp-51, -0x9777777777777777p-62L},
      {72, -0xfeeeefp-23f, -0xfeeeeeeeeeeefp-51, -0x7f77777777777777p-62L},
      {639, 0x7b1111p-23f, 0x7b11111111111p-51, 0xf622222222222221p-64L},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBits(inFloat.cRe[c.column], c.f)) << c.column;
    EXPECT_TRUE(SameBits(inDouble.cRe[c.column], c.d)) << c.column;
    EXPECT_TRUE(SameBits(inLongDouble.cRe[c.column], c.l)) << c.column;
  }
}

// The same for an odd width (641 columns) and its rows (640) about -0.7 on both axes.
// Columns 1, 7 and 77 and rows 319, 517 and 528 come out otherwise when the arithmetic
// runs in float or double; column 320 and row 320 are the centre itself.
TEST(ModelStateMapping, LiteralColumnsAndRowsOfAnOddWidth) {
  const long double span = 10.0L / 3.0L;
  // Both axes share span and centre but divide by 641 and 640, so column 0 (about -2.36407) and
  // row 0 (about -2.36667) differ; a mix-up of width and height would show here.
  MandelModel<float> inFloat(641, 640, -0.7L, -0.7L, span, span);
  MandelModel<double> inDouble(641, 640, -0.7L, -0.7L, span, span);
  MandelModel<long double> inLongDouble(641, 640, -0.7L, -0.7L, span, span);
  struct Case {
    bool row;
    int index;
    float f;
    double d;
    long double l;
  };
  const Case cases[] = {
      {false, 0, -0x4ba66fp-21f, -0x12e99bbae19eedp-51, -0x974cddd70cf7666dp-62L},
      {false, 1, -0x96f7abp-22f, -0x12def552c6fee9p-51, -0x12def552c6fee88bp-59L},
      {false, 7, -0x94f877p-22f, -0x129f0ee2273ecfp-51, -0x94f8771139f677ddp-62L},
      {false, 77, -0xfb58e7p-23f, -0xfb58e6adf7da5p-51, -0x7dac7356fbed2643p-62L},
      {false, 320, -0xb33333p-24f, -0xb333333333333p-52, -0xb333333333333333p-64L},
      {false, 321, -0x58ef33p-23f, -0x163bccc5fbe655p-53, -0xb1de662fdf32aae1p-64L},
      {false, 640, 0xf6cd11p-24f, 0xf6cd10f5cd773p-52, 0xf6cd10f5cd77334dp-64L},
      {true, 0, -0x977777p-22f, -0x12eeeeeeeeeeefp-51, -0x9777777777777777p-62L},
      {true, 319, -0xb48889p-24f, -0x16911111111111p-53, -0x1691111111111111p-61L},
      {true, 320, -0xb33333p-24f, -0xb333333333333p-52, -0xb333333333333333p-64L},
      {true, 517, 0xa6eeefp-25f, 0xa6eeeeeeeeeefp-53, 0x5377777777777777p-64L},
      {true, 528, 0x311111p-23f, 0x18888888888889p-54, 0x6222222222222221p-64L},
      {true, 639, 0x7b1111p-23f, 0x7b11111111111p-51, 0xf622222222222221p-64L},
  };
  for (const Case& c : cases) {
    const char* axis = c.row ? "row " : "column ";
    EXPECT_TRUE(SameBits(c.row ? inFloat.cIm[c.index] : inFloat.cRe[c.index], c.f)) << axis << c.index;
    EXPECT_TRUE(SameBits(c.row ? inDouble.cIm[c.index] : inDouble.cRe[c.index], c.d)) << axis << c.index;
    EXPECT_TRUE(SameBits(c.row ? inLongDouble.cIm[c.index] : inLongDouble.cRe[c.index], c.l)) << axis << c.index;
  }
}

TEST(ModelStateFloat, DiffersFromArithmeticInFloat) {
  // Rounding once from long double is not the same as computing in float: some columns differ.
  const long double span = 10.0L / 3.0L;
  const long double center = -0.7L;
  MandelModel<float> model(640, 480, center, center, span, span);
  int differing = 0;
  for (int k = 0; k < 640; ++k) {
    // The same formula with every operation rounded to float, so the errors add up instead of
    // occurring once at the end.
    const float inFloat = static_cast<float>(span) * static_cast<float>(k - 320) / 640.0f + static_cast<float>(center);
    if (!SameBits(model.cRe[k], inFloat)) ++differing;
  }
  EXPECT_GT(differing, 0);
}

TYPED_TEST(ModelState, ClearRestoresThePixelsAndKeepsViewColourAndRepaintFlag) {
  using T = TypeParam;
  MandelModel<T> model(9, 7, -0.5L, 0.25L, 3.0L, 2.0L);
  MandelModel<T> fresh(9, 7, -0.5L, 0.25L, 3.0L, 2.0L);
  // Values unlike the cleared ones go into nearly every pixel, so an array that Clear skipped
  // would fail the comparisons below.
  for (int i = 0; i < 9 * 7; ++i) {
    model.zRe[i] = T(i);
    model.zIm[i] = T(-i);
    model.alive[i] = static_cast<uint8_t>(i % 2);
    model.dirty[i] = 0;
    model.iterCount[i] = i * 3;
  }
  // The view itself is unchanged, so this entry only comes right if Clear recomputes the column
  // coordinates.
  model.cRe[2] = 99;
  model.curIter = 40;
  model.targetIter = 12;
  // Construction leaves this flag at 0, so finding 1 afterwards shows that Clear does not touch
  // it.
  model.forceRepaint = 1;
  model.colorIndex = 3;
  model.colorFunc = model.palette[3];
  model.Clear();
  EXPECT_EQ(model.curIter, 0);
  EXPECT_EQ(model.targetIter, 0);
  EXPECT_EQ(model.forceRepaint, 1);
  EXPECT_EQ(model.colorIndex, 3);
  EXPECT_EQ(model.colorFunc, model.palette[3]);
  // The view is compared with long double constants in every precision, since it is not narrowed
  // to T.
  EXPECT_TRUE(SameBits(model.centerRe, -0.5L));
  EXPECT_TRUE(SameBits(model.spanIm, 2.0L));
  const size_t pixels = 9 * 7;
  EXPECT_EQ(std::memcmp(model.alive, fresh.alive, pixels), 0);
  EXPECT_EQ(std::memcmp(model.dirty, fresh.dirty, pixels), 0);
  // The length is in bytes: 63 counts of 4 bytes each, against one byte per pixel for the two flag
  // arrays.
  EXPECT_EQ(std::memcmp(model.iterCount, fresh.iterCount, pixels * sizeof(int32_t)), 0);
  // Orbit values are compared one by one because memcmp would also read the padding bytes of a
  // long double.
  for (size_t i = 0; i < pixels; ++i) {
    EXPECT_TRUE(SameBits(model.zRe[i], T(0)));
    EXPECT_TRUE(SameBits(model.zIm[i], T(0)));
  }
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(SameBits(model.cRe[k], fresh.cRe[k]));
  for (int r = 0; r < 7; ++r) EXPECT_TRUE(SameBits(model.cIm[r], fresh.cIm[r]));
}

}  // namespace
