// The continuous colourings' pieces: gradient palettes and their files, the smooth escape
// value across count boundaries, and the distance estimate against the escape potential.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "engine/mandel_model.h"
#include "render/continuous_colors.h"
#include "render/gradient.h"
#include "render/smooth.h"
#include "renderer/continuous_paint.h"
#include "support/render_test_support.h"
#include "support/temp_folder.h"

namespace {

TEST(Gradient, StopsSitEvenlyRoundTheCycleAndBlendBetween) {
  const Gradient gradient({{0, 0, 0}, {200, 100, 50}});
  struct Case {
    double t;
    Rgb expected;
  };
  const Case cases[] = {
      {0.0, {0, 0, 0}},    {0.5, {200, 100, 50}}, {0.25, {100, 50, 25}},
      {0.75, {100, 50, 25}},  // back towards the first stop: the gradient is a cycle
      {1.25, {100, 50, 25}},  {-0.75, {100, 50, 25}},  {std::nan(""), {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(gradient.At(c.t), c.expected) << c.t;
  // Just below a whole number the position is the last stretch's end, not past it.
  EXPECT_EQ(gradient.At(std::nextafter(1.0, 0.0)), (Rgb{0, 0, 0}));
}

TEST(Gradient, PaletteTextGoodAndBad) {
  struct Case {
    const char* text;
    bool good;
    size_t stops;
    const char* error;
  };
  const Case cases[] = {
      {"GIMP Palette\nName: two\nColumns: 2\n# a comment\n255 0 0 red\n  0 128 255\tblue\n", true, 2, ""},
      {"GIMP Palette\r\n10 20 30\r\n", true, 1, ""},
      {"#ff0000\n\n00FF7f\n  #0000ff  \n", true, 3, ""},
      {"", false, 0, "holds no colour"},
      {"GIMP Palette\nName: empty\n# nothing\n", false, 0, "holds no colour"},
      {"GIMP Palette\n255 0\n", false, 0, "line 2 is not a colour \"R G B\" with each 0 to 255"},
      {"GIMP Palette\n256 0 0\n", false, 0, "line 2 is not a colour \"R G B\" with each 0 to 255"},
      {"GIMP Palette\n1 2 3x\n", false, 0, "line 2 is not a colour \"R G B\" with each 0 to 255"},
      {"ff0000\nff00\n", false, 0, "line 2 is not a colour RRGGBB or #RRGGBB"},
      {"ff0000\n#gg0000\n", false, 0, "line 2 is not a colour RRGGBB or #RRGGBB"},
      {"255 0 0\n", false, 0, "line 1 is not a colour RRGGBB or #RRGGBB"},  // no GIMP header
  };
  for (const Case& c : cases) {
    Gradient gradient;
    std::string error;
    EXPECT_EQ(ParseGradient(c.text, gradient, error), c.good) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    if (c.good) {
      EXPECT_EQ(gradient.Stops().size(), c.stops) << c.text;
    }
  }
  Gradient gradient;
  std::string error;
  ASSERT_TRUE(ParseGradient("GIMP Palette\n255 0 0 red\n0 128 255 blue\n", gradient, error));
  EXPECT_EQ(gradient.Stops()[1], (Rgb{0, 128, 255}));
}

TEST(Gradient, PaletteFilesHugeMissingAndBuiltIn) {
  Folder folder;
  std::string error;
  Gradient gradient;
  {
    std::ofstream big(folder / "big.txt");
    for (size_t i = 0; i <= kMaxGradientStops; ++i) big << "123456\n";
  }
  EXPECT_FALSE(ReadGradientFile(folder / "big.txt", gradient, error));
  EXPECT_EQ(error, "holds more than 65536 colours");
  {
    std::ofstream huge(folder / "huge.txt");
    const std::string line(1 << 20, ' ');
    for (int i = 0; i < 5; ++i) huge << line << "\n";
  }
  EXPECT_FALSE(ReadGradientFile(folder / "huge.txt", gradient, error));
  EXPECT_EQ(error, "is larger than 4 MiB");
  EXPECT_FALSE(ReadGradientFile(folder / "missing.gpl", gradient, error));
  EXPECT_EQ(error, "No such file or directory");
  {
    std::ofstream good(folder / "good.gpl");
    good << "GIMP Palette\nName: g\n0 0 0\n255 255 255\n";
  }
  ASSERT_TRUE(ReadGradientFile(folder / "good.gpl", gradient, error)) << error;
  EXPECT_EQ(gradient.At(0.5), (Rgb{255, 255, 255}));
  EXPECT_TRUE(BuiltInGradient("ocean", gradient));
  EXPECT_FALSE(BuiltInGradient("good.gpl", gradient));
}

// The first count with |z|^2 > 4, and z there, in long double.
struct Orbit {
  int count;
  long double zr, zi;
};
Orbit Escape(long double cr, long double ci) {
  long double zr = 0, zi = 0;
  for (int n = 0; n < 100000; ++n) {
    if (zr * zr + zi * zi > 4) return {n, zr, zi};
    const long double r = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = r;
  }
  return {-1, zr, zi};
}

double Nu(long double cr, long double ci) {
  const Orbit orbit = Escape(cr, ci);
  return ContinueEscape(orbit.count, orbit.zr, orbit.zi, cr, ci).nu;
}

TEST(SmoothValue, ContinuousAcrossCountBoundaries) {
  // Walking from a towards b, the count changes somewhere; bisected down to neighbours
  // 1e-15 apart, the counts on the two sides differ but nu does not jump.
  struct Case {
    long double ar, ai, br, bi;
  };
  const Case cases[] = {{0.30L, 0, 0.26L, 0}, {-0.75L, 0.3L, -0.75L, 0.05L}, {0, 1.2L, 0, 1.05L},
                        {0.4L, 0.4L, 0.35L, 0.45L}};
  for (const Case& c : cases) {
    long double ar = c.ar, ai = c.ai, br = c.br, bi = c.bi;
    const int first = Escape(ar, ai).count;
    ASSERT_NE(first, Escape(br, bi).count);
    for (int i = 0; i < 60; ++i) {
      const long double mr = (ar + br) / 2, mi = (ai + bi) / 2;
      if (Escape(mr, mi).count == first) {
        ar = mr, ai = mi;
      } else {
        br = mr, bi = mi;
      }
    }
    SCOPED_TRACE(testing::Message() << "near " << static_cast<double>(ar) << " " << static_cast<double>(ai));
    EXPECT_NE(Escape(ar, ai).count, Escape(br, bi).count);
    EXPECT_NEAR(Nu(ar, ai), Nu(br, bi), 1e-6);
    // And it is a fractional count between them.
    EXPECT_GT(Nu(ar, ai), std::min(Escape(ar, ai).count, Escape(br, bi).count) - 1);
  }
}

// The escape potential G(c) = lim log|z_n| / 2^n, read at a radius far beyond the one
// the colouring uses.
long double Potential(long double cr, long double ci) {
  long double zr = 0, zi = 0;
  for (int n = 0; n < 100000; ++n) {
    const long double m = zr * zr + zi * zi;
    if (m > 1e200L) return 0.5L * std::log(m) / std::ldexp(1.0L, n);
    const long double r = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = r;
  }
  return 0;
}

TEST(DistanceEstimate, IsThePotentialOverItsGradient) {
  // G / |grad G| from central differences of G, against the estimate from the derivative
  // iterated beside the orbit in double, as the engine's pixels have it.
  struct Case {
    long double cr, ci;
  };
  const Case cases[] = {{0.26L, 0}, {0.3L, 0.6L}, {-0.7454L, 0.1130L}, {-1.8L, 0.01L}, {-0.1L, 0.9L},
                        {0.4L, 0.35L}, {-0.7435L, 0.1318L}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<double>(c.cr) << " " << static_cast<double>(c.ci));
    const Orbit orbit = Escape(c.cr, c.ci);
    ASSERT_GT(orbit.count, 0);
    const double estimate =
        ReiteratedEscape<double>(orbit.count, static_cast<double>(c.cr), static_cast<double>(c.ci)).distance;
    const long double h = estimate * 1e-4;
    const long double gx = (Potential(c.cr + h, c.ci) - Potential(c.cr - h, c.ci)) / (2 * h);
    const long double gy = (Potential(c.cr, c.ci + h) - Potential(c.cr, c.ci - h)) / (2 * h);
    const double expected = static_cast<double>(Potential(c.cr, c.ci) / std::hypot(gx, gy));
    EXPECT_NEAR(estimate / expected, 1.0, 1e-3) << estimate << " " << expected;
  }
}

TEST(ContinuousColors, SmoothDistanceAndInside) {
  ContinuousColors colors;
  colors.gradient = Gradient({{0, 0, 0}, {200, 100, 40}});
  colors.smooth = true;
  colors.logarithmic = false;
  colors.scale = 0.25;
  colors.offset = 0.5;
  // nu 2 is a position of 1: the first stop; nu 0 the second.
  EXPECT_EQ(colors.Escaped({2.0, std::nan("")}, 1.0), (Rgb{0, 0, 0}));
  EXPECT_EQ(colors.Escaped({0.0, std::nan("")}, 1.0), (Rgb{200, 100, 40}));
  colors.distance = true;
  // A quarter of a pixel from the set: half as bright; a pixel or more away: as it is.
  EXPECT_EQ(colors.Escaped({0.0, 0.25}, 1.0), (Rgb{100, 50, 20}));
  EXPECT_EQ(colors.Escaped({0.0, 3.0}, 2.0), (Rgb{200, 100, 40}));
  EXPECT_EQ(colors.Escaped({0.0, 0.0}, 2.0), (Rgb{0, 0, 0}));
  colors.smooth = false;  // distance alone draws on white
  EXPECT_EQ(colors.Escaped({0.0, 0.25}, 1.0), (Rgb{128, 128, 128}));
  colors.logarithmic = true;
  EXPECT_DOUBLE_EQ(colors.Position(std::exp(2.0) - 1), 2.0 * 0.25 + 0.5);
}

TEST(ContinuousColors, TheWindowsPaintColoursEscapedPixelsOnceAndInsideOnesPlainly) {
  // c = 3 escapes at count 1 with z = 3; c = 0 stays inside.
  MandelModel<double> engine(2, 1, 0, 0, 1, 1);
  engine.cRe[0] = 3;
  engine.cRe[1] = 0;
  engine.cIm[0] = 0;
  engine.Jump(5);
  ContinuousColors colors;
  colors.smooth = true;
  colors.gradient = Gradient({{10, 20, 30}, {250, 150, 50}});
  colors.inside = Rgb{1, 2, 3};
  engine.continuous = &colors;
  render_test::Surface surface = render_test::MakeSurface(2, 1);
  SDL_Surface* target = surface.get();
  engine.Draw(target);
  const std::vector<Uint32> pixels = render_test::Pixels(target);
  // nu from z = 3 at count 1: 12, 147, 21612, 467078547, then beyond 1e10 at count 6.
  const long double z6 = 467078547.0L * 467078547.0L + 3;
  const double nu = static_cast<double>(7 - std::log2(std::log(z6) / std::log(1e10L)));
  const Rgb expected = colors.gradient.At(std::log1p(nu));
  EXPECT_EQ(pixels[0], Uint32{expected.r} << 16 | Uint32{expected.g} << 8 | expected.b);
  EXPECT_EQ(pixels[1], 0x010203u);
  EXPECT_EQ(engine.dirty[0], 0);
  EXPECT_EQ(engine.dirty[1], 1);
}

}  // namespace
