// The five colour functions, arctan2, the safe conversions and the palette.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/colors.h"
#include "render/convert.h"
#include "render/paint_lanes.h"
#include "render/palette.h"
#include "support/engine_test_support.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct NamedColor {
  const char* name;
  ColorFunc function;
};
const NamedColor kFunctions[] = {{"realHSVtoRGB", realHSVtoRGB},
                                 {"rainbow_sherbet", rainbow_sherbet},
                                 {"yellow_custard", yellow_custard},
                                 {"circus", circus},
                                 {"blue_ice", blue_ice}};

TEST(ColorFunctions, HueOneTenthAtHalfSaturation) {
  // p = 127, q = 178, t = 204, V = 255 in sextant 0.
  const Uint32 expected[] = {0xB2FFCC7F, 0x00FFCCFF, 0x00FFFE7F, 0x00FFFE7F, 0x0003FCFF};
  for (int f = 0; f < 5; ++f)
    EXPECT_EQ(kFunctions[f].function(nullptr, 0.1f, 0.5f, 1.0f), expected[f]) << kFunctions[f].name;
}

TEST(ColorFunctions, ListedCases) {
  struct Case {
    ColorFunc function;
    float hue, saturation, value;
    Uint32 expected;
  };
  const Case cases[] = {
      {realHSVtoRGB, 0.0f, 1.0f, 1.0f, 0xFFFF0000},  // red, q = 255 in byte 3
      {realHSVtoRGB, 0.5f, 1.0f, 1.0f, 0x0000FFFF},
      {rainbow_sherbet, 0.5f, 1.0f, 1.0f, 0x0000FFFF},  // a fresh engine's first Draw
      {realHSVtoRGB, 0.0f, 2.0f, 1.0f, 0xFFFF0101},     // p = t = -255 wrap to 1
      {blue_ice, 0.0f, 2.0f, 1.0f, 0x0003FCFF},         // negatives raised to 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.function(nullptr, c.hue, c.saturation, c.value), c.expected)
        << c.hue << " " << c.saturation << " " << c.value;
  for (const NamedColor& f : kFunctions)
    EXPECT_EQ(f.function(nullptr, 1.0f, 1.0f, 1.0f), 0x000000FFu) << f.name << " at hue 1";
}

// The colour functions written from the placement tables, sextant by sextant, to check
// the packed constants against them over a grid of hues, saturations and values.
namespace table {

// Bytes receiving p, q, t, V per sextant, for the four byte-placing functions.
const int kBytes[4][7][4] = {
    {{0, 3, 1, 2}, {0, 2, 3, 1}, {2, 3, 0, 1}, {2, 1, 3, 0}, {1, 3, 2, 0}, {1, 0, 3, 2}, {0, 0, 0, 0}},
    {{0, 0, 1, 2}, {0, 2, 0, 1}, {2, 0, 0, 1}, {2, 1, 0, 0}, {1, 0, 2, 0}, {1, 0, 0, 2}, {0, 0, 0, 0}},
    {{0, 1, 1, 2}, {0, 2, 1, 1}, {2, 1, 1, 1}, {2, 1, 0, 0}, {1, 1, 2, 0}, {1, 0, 1, 2}, {0, 0, 0, 0}},
    {{0, 1, 1, 2}, {0, 1, 0, 1}, {2, 1, 0, 1}, {2, 2, 0, 0}, {1, 1, 2, 0}, {1, 0, 0, 2}, {0, 0, 0, 0}},
};
// blue_ice's shifts in bits for p, q, t, V per sextant.
const int kBlueShifts[7][4] = {{0, 0, 0, 10}, {0, 2, 0, 8}, {2, 8, 0, 0}, {10, 0, 0, 0},
                               {8, 0, 2, 0},  {0, 0, 0, 2}, {0, 0, 0, 0}};

struct Values {
  float v[4];  // p, q, t, V
  int sextant;
};

Values Compute(float h, float s, float v) {
  const float h6 = 6.0f * h;
  const float f = h6 - std::floor(h6);
  const float V = 255.0f * v;
  return Values{{(1.0f - s) * V, (1.0f - s * f) * V, (1.0f - (1.0f - f) * s) * V, V},
                static_cast<int>(h6)};
}

Uint32 ByteColor(int function, float h, float s, float v) {
  const Values values = Compute(h, s, v);
  Uint32 pixel = 0;
  for (int j = 0; j < 4; ++j) {
    const Uint32 byte = static_cast<Uint32>(static_cast<int>(values.v[j])) & 0xFFu;
    pixel |= byte << (8 * kBytes[function][values.sextant][j]);
  }
  return pixel;
}

Uint32 BlueIce(float h, float s, float v) {
  const Values values = Compute(h, s, v);
  Uint32 pixel = 0;
  for (int j = 0; j < 3; ++j) {
    const float raised = values.v[j] < 0.0f ? 0.0f : values.v[j];
    pixel |= static_cast<Uint32>(raised) << kBlueShifts[values.sextant][j];
  }
  const Uint32 vByte = static_cast<Uint32>(static_cast<int>(values.v[3])) & 0xFFu;
  return pixel | vByte << kBlueShifts[values.sextant][3];
}

}  // namespace table

TEST(ColorFunctions, PackedConstantsMatchThePlacementTables) {
  std::vector<float> hues;
  for (int i = 0; i <= 48; ++i) hues.push_back(static_cast<float>(i) / 48.0f);
  hues.push_back(0.99999994f);
  const float saturations[] = {-1.5f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f, 3.0f};
  const float values[] = {-1.0f, 0.0f, 0.2f, 0.75f, 1.0f, 1.7f};
  for (float h : hues) {
    for (float s : saturations) {
      for (float v : values) {
        for (int f = 0; f < 4; ++f)
          ASSERT_EQ(kFunctions[f].function(nullptr, h, s, v), table::ByteColor(f, h, s, v))
              << kFunctions[f].name << " h=" << h << " s=" << s << " v=" << v;
        ASSERT_EQ(blue_ice(nullptr, h, s, v), table::BlueIce(h, s, v))
            << "blue_ice h=" << h << " s=" << s << " v=" << v;
      }
    }
  }
}

TEST(ColorFunctions, NonFiniteAndOutOfRangeInputsAreDeterministic) {
  struct Case {
    ColorFunc function;
    float hue, saturation, value;
    Uint32 expected;
  };
  const Case cases[] = {
      // A sextant outside 0..6 shifts the constants by 3 * sextant modulo 32: hue 2
      // (sextant 12) reads from bit 4, putting q in byte 1 and V in byte 0; hue -1
      // (sextant -6) reads from bit 14, both in byte 0. Here q = V = 127, p = t = 0.
      {realHSVtoRGB, 2.0f, 1.0f, 0.5f, 0x00007F7F},
      {realHSVtoRGB, -1.0f, 1.0f, 0.5f, 0x0000007F},
      {realHSVtoRGB, 0.0f, 1.0f, 0.5f, 0x7F7F0000},  // the in-range contrast
      // An infinite hue truncates like NaN to sextant 0; its fraction is NaN, so q and t are 0.
      {realHSVtoRGB, kInf, 1.0f, 0.5f, 0x007F0000},
      // An escaped pixel whose z overflowed: infinite and NaN p, q, t convert to 0.
      {rainbow_sherbet, 0.5f, -kInf, 1.0f, 0x000000FF},
      {realHSVtoRGB, 0.5f, -kInf, 1.0f, 0x000000FF},
      {blue_ice, 0.5f, -kInf, 1.0f, 0x000000FF},
      {circus, kNaN, kNaN, kNaN, 0x00000000},
      {yellow_custard, 0.1f, 0.5f, 1e30f, 0x00000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.function(nullptr, c.hue, c.saturation, c.value), c.expected)
        << c.hue << " " << c.saturation << " " << c.value;
}

TEST(ColorFunctions, NaNHueTakesSextantZerosFields) {
  // The sextant truncates to 0x80000000, three times that is 0x80000000 again, and the
  // shift by 0 bits reads sextant 0. The NaN fraction makes q and t NaN, which convert to
  // 0; p = 127 and V = 255 land where sextant 0 puts them (blue_ice: V shifted by 10).
  const Uint32 expected[] = {0x00FF007F, 0x00FF007F, 0x00FF007F, 0x00FF007F, 0x0003FC7F};
  for (int f = 0; f < 5; ++f) {
    EXPECT_EQ(kFunctions[f].function(nullptr, kNaN, 0.5f, 1.0f), expected[f]) << kFunctions[f].name;
    EXPECT_EQ(kFunctions[f].function(nullptr, -kNaN, 0.5f, 1.0f), expected[f]) << kFunctions[f].name;
  }
}

TEST(ColorFunctions, LanesMatchTheScalarFunctionsOnEveryVectorUnit) {
  // Hues from every kind of point, saturations and values from every range the byte and
  // bit placements treat apart (negative, 2^31, 2^32, 2^63 and beyond, infinite, NaN),
  // then random bit patterns.
  const float special[] = {0.0f, -0.0f, 0.1f, 0.5f, 1.0f, -1.0f, 2.0f, -7.0f, 1e-9f, -1e-9f,
                           1e-40f, 255.5f, 2147483520.0f, 2147483648.0f, 4294968320.0f,
                           -2147483904.0f, 9223371487098961920.0f, 9223372036854775808.0f,
                           1e30f, std::numeric_limits<float>::max(), kInf, -kInf, kNaN, -kNaN};
  const size_t kinds = sizeof special / sizeof special[0];
  std::vector<float> y, x, s, v;
  const auto add = [&](float yi, float xi, float si, float vi) {
    y.push_back(yi);
    x.push_back(xi);
    s.push_back(si);
    v.push_back(vi);
  };
  for (size_t i = 0; i < kinds * kinds; ++i) {
    add(special[i % kinds], special[i / kinds], special[(i * 7 + 3) % kinds], special[i / kinds]);
    add(special[(i * 5) % kinds], -1.0f, special[i % kinds], special[i / kinds]);
  }
  std::mt19937 random(7);
  const auto anyFloat = [&random] {
    const uint32_t bits = static_cast<uint32_t>(random());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  std::uniform_real_distribution<float> near(-3.0f, 3.0f);
  for (int i = 0; i < 20000; ++i) {
    const float yi = i % 2 ? anyFloat() : near(random);
    const float xi = i % 3 ? anyFloat() : near(random);
    const float si = i % 5 ? anyFloat() : near(random);
    add(yi, xi, si, i % 7 ? anyFloat() : near(random));
  }
  const size_t n = y.size() - 3;  // a part-vector tail too
  std::vector<Uint32> got(n);
  engine_test::OnEveryVectorUnit([&](const std::string& unit) {
    SCOPED_TRACE(unit);
    ASSERT_EQ(PaintLaneTargetName(), unit) << "the painting lanes did not switch";
    for (int f = 0; f < 5; ++f) {
      const ColorScheme* const scheme = SchemeOf(kFunctions[f].function);
      ASSERT_NE(scheme, nullptr);
      ShadeLanes(*scheme, y.data(), x.data(), s.data(), v.data(), got.data(), n);
      for (size_t i = 0; i < n; ++i) {
        const Uint32 expected = kFunctions[f].function(nullptr, arctan2(y[i], x[i]), s[i], v[i]);
        ASSERT_EQ(got[i], expected) << kFunctions[f].name << " y=" << y[i] << " x=" << x[i]
                                    << " s=" << s[i] << " v=" << v[i];
      }
    }
  });
  EXPECT_EQ(SchemeOf(nullptr), nullptr);
}

TEST(Conversions, OutOfRangeGivesTheHardwareResult) {
  struct Case {
    float x;
    int32_t toInt32;
    int64_t toInt64;
    uint32_t toUint32;
  };
  const Case cases[] = {
      {0.0f, 0, 0, 0u},
      {-0.0f, 0, 0, 0u},
      {0.9f, 0, 0, 0u},
      {-0.9f, 0, 0, 0u},
      {255.5f, 255, 255, 255u},
      {-1.5f, -1, -1, 0xFFFFFFFFu},
      {2147483520.0f, 2147483520, 2147483520, 2147483520u},
      {2147483648.0f, INT32_MIN, 2147483648LL, 0x80000000u},
      {-2147483648.0f, INT32_MIN, -2147483648LL, 0x80000000u},
      {-2147483904.0f, INT32_MIN, -2147483904LL, 0x7FFFFF00u},
      {4294968320.0f, INT32_MIN, 4294968320LL, 1024u},  // 2^32 + 2^10 keeps its low bits
      {9223371487098961920.0f, INT32_MIN, 9223371487098961920LL, 0u},
      {9223372036854775808.0f, INT32_MIN, INT64_MIN, 0u},
      {-9223372036854775808.0f, INT32_MIN, INT64_MIN, 0u},
      {1e19f, INT32_MIN, INT64_MIN, 0u},
      {-1e19f, INT32_MIN, INT64_MIN, 0u},
      {kInf, INT32_MIN, INT64_MIN, 0u},
      {-kInf, INT32_MIN, INT64_MIN, 0u},
      {kNaN, INT32_MIN, INT64_MIN, 0u},
      {-kNaN, INT32_MIN, INT64_MIN, 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToInt32(c.x), c.toInt32) << c.x;
    EXPECT_EQ(TruncateToInt64(c.x), c.toInt64) << c.x;
    EXPECT_EQ(TruncateToUint32(c.x), c.toUint32) << c.x;
    EXPECT_EQ(portable::TruncateToInt32(c.x), c.toInt32) << c.x;
    EXPECT_EQ(portable::TruncateToInt64(c.x), c.toInt64) << c.x;
  }
}

TEST(Arctan2, ListedAngles) {
  struct Case {
    float y, x, expected;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 0.5f},    {0.0f, -1.0f, 0.0f},    {0.0f, 0.0f, 0.5f},
      {-0.0f, -1.0f, 0.0f},  {-0.0f, 0.0f, 0.5f},    {1.0f, 0.0f, 0.75f},
      {-1.0f, 0.0f, 0.25f},  {1.0f, 1.0f, 0.625f},   {1.0f, -1.0f, 0.875f},
      {-1.0f, -1.0f, 0.125f}, {-1.0f, 1.0f, 0.375f},
      // Near the negative real axis the double step rounds to the ends exactly.
      {1e-9f, -1.0f, 1.0f},  {-1e-9f, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float got = arctan2(c.y, c.x);
    EXPECT_TRUE(engine_test::SameBits(got, c.expected))
        << "arctan2(" << c.y << ", " << c.x << ") = " << got;
  }
}

TEST(Arctan2, RisesMonotonicallyAroundTheCircleWithinFourDegrees) {
  float previous = -1.0f;
  for (int step = -1799; step <= 1800; ++step) {
    const double angle = step * M_PI / 1800.0;
    const float got = arctan2(static_cast<float>(std::sin(angle)), static_cast<float>(std::cos(angle)));
    EXPECT_GE(got, previous) << step;
    EXPECT_NEAR(got, angle / (2 * M_PI) + 0.5, 4.2 / 360.0) << step;
    previous = got;
  }
}

template <typename T>
class Palette : public ::testing::Test {};
TYPED_TEST_SUITE(Palette, engine_test::Precisions);

TYPED_TEST(Palette, StartsAtRainbowSherbetAndCyclesInOrder) {
  MandelModel<TypeParam> engine(3, 2, -0.5L, 0.0L, 3.0L, 2.0L);
  ASSERT_EQ(engine.colorCount, 5);
  EXPECT_EQ(engine.colorIndex, 0);
  EXPECT_EQ(engine.colorFunc, &rainbow_sherbet);
  const ColorFunc order[] = {rainbow_sherbet, circus, blue_ice, yellow_custard, realHSVtoRGB};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(engine.palette[i], order[i]) << i;
  for (int i = 1; i <= 6; ++i) {
    ChangeColors(engine);
    EXPECT_EQ(engine.colorIndex, i % 5);
    EXPECT_EQ(engine.colorFunc, order[i % 5]);
  }
  SetColors(engine, 7);
  EXPECT_EQ(engine.colorIndex, 2);
  EXPECT_EQ(engine.colorFunc, &blue_ice);
  SetColors(engine, 4);
  ChangeColors(engine);  // from 4 back to 0
  EXPECT_EQ(engine.colorIndex, 0);
  EXPECT_EQ(engine.colorFunc, &rainbow_sherbet);
}

}  // namespace
