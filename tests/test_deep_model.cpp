// The explorer's deep engine, driven through the facade: its counts and values against the
// renderer's deep pixels, its view changes keeping pixels to the bit, its probe, its team
// invariance and the switches into and out of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deep/reference.h"
#include "engine/deep_model.h"
#include "engine/view_change_team.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "renderer/deep_source.h"
#include "support/deep_stress.h"
#include "support/deep_stress_run.h"
#include "support/deep_test_support.h"
#include "support/deep_views.h"
#include "support/engine_test_support.h"

namespace {

using engine_test::SameBits;

constexpr int kWidth = 64, kHeight = 48;

// A view beside the period-83 mini-brot at 1e-60, with double deltas, and one beside
// the preperiodic point i at 1e-400, below double's exponent (long double deltas).
struct DeepCase {
  const char* name;
  std::string centerRe;
  std::string centerIm;
  long double scale;
  int iterations;
};

DeepCase Beside(const char* name, const char* re, const char* im, long double shiftRe, long double shiftIm,
                long double scale, int iterations) {
  const long bits = 1500;
  return {name, deep_test::Shifted(re, shiftRe * scale, bits), deep_test::Shifted(im, shiftIm * scale, bits), scale,
          iterations};
}

const DeepCase kCases[] = {
    Beside("MiniBrot83At1e60", deep_views::kNucleus83Re, deep_views::kNucleus83Im, 0.2L, 0.1L, 1e-60L, 3000),
    Beside("PreperiodicPointAt1e400", "0", "1", 0.3L, 0.2L, 1e-400L, 1500),
};

// What the renderer computes for the case's view: counts (-1 inside), values.
struct RendererPixels {
  std::vector<int32_t> counts;
  std::vector<long double> re, im;
};

template <typename T>
RendererPixels RendererJump(const DeepCase& c, const Position& view, int iterations) {
  const ReferenceOrbit reference =
      ComputeReference(c.centerRe, c.centerIm, DeepReferenceBits(view, kWidth, kHeight), iterations);
  const DeepFrame frame = FrameAtScale(kWidth, kHeight, c.scale, iterations);
  const DeltaOrbit<T> orbit(reference);
  const SkipTable<T> skips(orbit.data(), orbit.length, static_cast<T>(LargestOffset(frame)));
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<int32_t> counts(pixels);
  std::vector<T> re(pixels), im(pixels);
  PerturbRows(orbit, &skips, frame, 0, kHeight, counts.data(), re.data(), im.data());
  return {counts, std::vector<long double>(re.begin(), re.end()), std::vector<long double>(im.begin(), im.end())};
}

Position ViewOf(const DeepCase& c) {
  return ViewAt(std::strtold(c.centerRe.c_str(), nullptr), std::strtold(c.centerIm.c_str(), nullptr), c.scale, kWidth, kHeight);
}

// The facade's deep engine of delta type T, or null.
template <typename T>
DeepModel<T>* DeepOf(AbstractModel& model);
template <>
DeepModel<double>* DeepOf(AbstractModel& model) {
  return model.deepDoubleModel;
}
template <>
DeepModel<long double>* DeepOf(AbstractModel& model) {
  return model.deepLongDoubleModel;
}

// The counts the window holds: an escaped pixel's count, -1 for one still inside.
template <typename T>
std::vector<int32_t> WindowCounts(const MandelModel<T>& picture) {
  std::vector<int32_t> counts(static_cast<size_t>(picture.PixelCount()));
  for (int i = 0; i < picture.PixelCount(); ++i) counts[i] = picture.alive[i] ? -1 : picture.iterCount[i];
  return counts;
}

// What a pixel of the deep engine holds: its value, delta, derivative and the largest
// |D'|^2 of its orbit (in the plane's units, which a zoom by two leaves alone), count,
// reference index, certification and alive flags.
template <typename T>
struct DeepPixel {
  T re, im, deltaRe, deltaIm, slopeRe, slopeIm, peak;
  int32_t count, m, certification;
  uint8_t alive, slopeAlive;
  bool operator==(const DeepPixel& o) const {
    return SameBits(re, o.re) && SameBits(im, o.im) && SameBits(deltaRe, o.deltaRe) &&
           SameBits(deltaIm, o.deltaIm) && SameBits(slopeRe, o.slopeRe) && SameBits(slopeIm, o.slopeIm) &&
           SameBits(peak, o.peak) && count == o.count && m == o.m && certification == o.certification &&
           alive == o.alive && slopeAlive == o.slopeAlive;
  }
};

template <typename T>
DeepPixel<T> PixelAt(const DeepModel<T>& e, int x, int y) {
  const int i = y * e.picture.width + x;
  const int unit = -std::ilogb(e.DerivativeUnitNow());
  return {e.picture.zRe[i],
          e.picture.zIm[i],
          e.deltas.zRe[i],
          e.deltas.zIm[i],
          std::ldexp(e.slopes.zRe[i], unit),
          std::ldexp(e.slopes.zIm[i], unit),
          std::ldexp(e.peaks.zRe[i], 2 * unit),
          e.picture.iterCount[i],
          e.deltas.iterCount[i],
          e.slopes.iterCount[i],
          e.picture.alive[i],
          e.slopes.alive[i]};
}

template <typename T>
std::vector<DeepPixel<T>> PixelsOf(const DeepModel<T>& e) {
  std::vector<DeepPixel<T>> pixels;
  for (int y = 0; y < e.picture.height; ++y) {
    for (int x = 0; x < e.picture.width; ++x) pixels.push_back(PixelAt(e, x, y));
  }
  return pixels;
}

template <typename T>
void ExpectSameAsTheRenderer(const DeepCase& c) {
  SCOPED_TRACE(c.name);
  const Position view = ViewOf(c);
  const int n = c.iterations;
  const RendererPixels renderer = RendererJump<T>(c, view, n);

  // A jump from a fresh view is the renderer's own computation: counts and values agree
  // to the bit.
  AbstractModel jumped(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
  ASSERT_EQ(jumped.precision, kDeepLetter);
  ASSERT_NE(DeepOf<T>(jumped), nullptr);
  jumped.Jump(n);
  const MandelModel<T>& picture = DeepOf<T>(jumped)->picture;
  EXPECT_EQ(WindowCounts(picture), renderer.counts);
  for (int i = 0; i < picture.PixelCount(); ++i) {
    ASSERT_TRUE(SameBits(static_cast<long double>(picture.zRe[i]), renderer.re[i])) << i;
    ASSERT_TRUE(SameBits(static_cast<long double>(picture.zIm[i]), renderer.im[i])) << i;
    if (picture.alive[i]) {
      ASSERT_EQ(picture.iterCount[i], n) << i;
    }
  }

  // A jump made in bands between frames is the jump.
  AbstractModel banded(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
  const JumpPlan plan = banded.BeginJump(n);
  for (int row = 0; row < kHeight; row += 5) banded.JumpBand(plan, row, row + 5);
  banded.FinishJump(plan);
  EXPECT_EQ(banded.GetCurIter(), n);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_TRUE(PixelAt(*DeepOf<T>(banded), x, y) == PixelAt(*DeepOf<T>(jumped), x, y)) << x << "," << y;
    }
  }

  // Step by step, and in jumps with steps between, the path differs (no linear skips,
  // or skips cut at other counts) but the counts do not.
  AbstractModel stepped(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
  for (int k = 0; k < n; ++k) stepped.Step();
  EXPECT_EQ(stepped.GetCurIter(), n);
  EXPECT_EQ(WindowCounts(DeepOf<T>(stepped)->picture), renderer.counts);

  AbstractModel mixed(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
  mixed.Jump(n / 3);
  for (int k = 0; k < 25; ++k) mixed.Step();
  mixed.Jump(n);
  EXPECT_EQ(WindowCounts(DeepOf<T>(mixed)->picture), renderer.counts);

  // The view has structure: a flat or all-inside picture proves nothing.
  const int inside = static_cast<int>(std::count(renderer.counts.begin(), renderer.counts.end(), -1));
  EXPECT_LT(inside, kWidth * kHeight / 2);
  std::vector<int32_t> distinct = renderer.counts;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 20);
}

TEST(DeepWindow, CountsAreTheRenderersStepwiseAndInJumps) {
  ExpectSameAsTheRenderer<double>(kCases[0]);
  ExpectSameAsTheRenderer<long double>(kCases[1]);
}

// A pixel marked for the ladder that has not seen it since (slopes.iterCount).
constexpr int32_t kUncheckedState = -1;

// Certify at rest in slices of the given length until nothing is left, as the paused
// window does; the calls that changed pixels.
int CertifyInSlices(AbstractModel& model, double seconds) {
  int calls = 0;
  for (;;) {
    if (model.Certify(seconds, true)) {
      ++calls;
    } else if (!DeepOf<double>(model)->CertifyWaits()) {
      return calls;
    }
  }
}

// Random views (tests/support/deep_stress.h) whose perturbed counts are wrong on some
// pixels: once certified, the window's counts are the renderer's certified counts, and
// the truth of a direct MPFR iteration at two precisions on every pixel where the two
// agree, whether the pixels jump or step, are certified on the way (some then move on by
// the ladder alone) or at the end, at once or in many short slices, on a team of one or
// of five. Where every call has all the time it needs, the teams leave the same bits.
TEST(DeepWindow, CertifiedCountsAreTheRenderersStepwiseAndInJumps) {
  constexpr double kAll = 1e9;
  size_t wrongBefore = 0, recomputed = 0;
  for (const uint64_t seed : {11u, 12u}) {
    SCOPED_TRACE(seed);
    const deep_stress::StressView view =
        deep_stress::RandomView(seed, 16 / deep_test::kShrink, 12 / deep_test::kShrink, 20, 30);
    const deep_stress::Judged judged = deep_stress::Judge(view);
    ASSERT_EQ(judged.wrong, 0u);
    ASSERT_GE(judged.determinate, judged.pixels * 9 / 10);
    const Position position = ViewAt(std::strtold(view.re.c_str(), nullptr), std::strtold(view.im.c_str(), nullptr),
                                     view.scale, view.width, view.height);
    const int n = view.iterations;
    const auto expectTruth = [&](AbstractModel& model, const std::string& how) {
      const std::vector<int32_t> counts = WindowCounts(DeepOf<double>(model)->picture);
      for (size_t i = 0; i < counts.size(); ++i) {
        if (judged.truth[i] == deep_stress::kIndeterminate) continue;
        ASSERT_EQ(counts[i], judged.truth[i]) << how << ", pixel " << i;
        ASSERT_EQ(counts[i], judged.counts[i]) << how << ", pixel " << i;
      }
    };
    const auto wrong = [&](AbstractModel& model) {
      const std::vector<int32_t> counts = WindowCounts(DeepOf<double>(model)->picture);
      size_t count = 0;
      for (size_t i = 0; i < counts.size(); ++i) {
        count += judged.truth[i] != deep_stress::kIndeterminate && counts[i] != judged.truth[i];
      }
      return count;
    };
    const auto fresh = [&] { return AbstractModel(view.width, view.height, position, DecimalPoint{view.re, view.im}); };

    std::vector<DeepPixel<double>> firstTeams[3];
    for (const int team : {1, 5}) {
      const std::string on = " on a team of " + std::to_string(team);
      engine_test::WithTeamSize(team, [&] {
        AbstractModel jumped = fresh();
        ASSERT_EQ(jumped.precision, kDeepLetter);
        ASSERT_NE(DeepOf<double>(jumped), nullptr);
        jumped.Jump(n);
        wrongBefore += wrong(jumped);
        EXPECT_TRUE(jumped.Certify(kAll, true));
        expectTruth(jumped, "jumped" + on);
        // A jump from a fresh view is the renderer's computation, ladder included: the
        // same counts on every pixel, determinate or not.
        EXPECT_EQ(WindowCounts(DeepOf<double>(jumped)->picture), judged.counts) << "jumped" << on;
        // Nothing is left: another call at rest finds nothing to do.
        EXPECT_FALSE(jumped.Certify(kAll, true));

        // The reference is computed again with more bits on the way, which restarts the pixels.
        AbstractModel stepped = fresh();
        while (stepped.GetCurIter() < n) stepped.Step();
        stepped.Certify(kAll, true);
        expectTruth(stepped, "stepped" + on);

        // Certified on the way: pixels whose perturbed orbit escaped where the ladder's did
        // not, and pixels found alive, are taken further at the end.
        AbstractModel mixed = fresh();
        for (const int depth : {n / 5, n / 3, n / 2}) {
          mixed.Jump(depth);
          mixed.Certify(kAll, false);
          for (int k = 0; k < 25; ++k) mixed.Step();
          mixed.Certify(kAll, false);
        }
        mixed.Jump(n);
        mixed.Certify(kAll, true);
        expectTruth(mixed, "certified on the way" + on);

        const std::vector<DeepPixel<double>> pixels[3] = {PixelsOf(*DeepOf<double>(jumped)),
                                                         PixelsOf(*DeepOf<double>(stepped)),
                                                         PixelsOf(*DeepOf<double>(mixed))};
        for (int k = 0; k < 3; ++k) {
          if (team == 1) {
            firstTeams[k] = pixels[k];
          } else {
            EXPECT_TRUE(pixels[k] == firstTeams[k]) << "path " << k << on;
          }
        }

        // As the window's loop drives it: a slice of no time after each step, which
        // finds the ladder built or not as the clocks fall, then short slices at rest.
        AbstractModel looped = fresh();
        looped.Jump(n / 4);
        // A pan forth and back while the ladder is being built lets that build go; three
        // columns restart and catch up.
        looped.Certify(0, false);
        looped.PanPixels(3, 0);
        looped.PanPixels(-3, 0);
        looped.Jump(n / 4);
        // A slice that finds the ladder still being built leaves the marked pixels due:
        // the next one takes them, at rest or not.
        looped.Certify(0, false);
        if (DeepOf<double>(looped)->CertifyWaits()) {
          looped.Certify(kAll, false);
          for (const DeepPixel<double>& pixel : PixelsOf(*DeepOf<double>(looped))) {
            ASSERT_NE(pixel.certification, kUncheckedState) << on;
          }
        }
        while (looped.GetCurIter() < n) {
          looped.Step();
          looped.Certify(0, false);
        }
        CertifyInSlices(looped, 0.001);
        expectTruth(looped, "in the loop's slices" + on);

        // No time at all: each call finishes the pixels it begins, one a thread, and the
        // slices leave what one call leaves.
        AbstractModel sliced = fresh();
        sliced.Jump(n);
        const int calls = CertifyInSlices(sliced, 0);
        expectTruth(sliced, "sliced" + on);
        EXPECT_TRUE(PixelsOf(*DeepOf<double>(sliced)) == firstTeams[0]) << on;
        if (team == 1) recomputed += static_cast<size_t>(calls);
      });
    }
  }
  // The views show the fault: perturbed counts alone are wrong on some pixels.
  EXPECT_GT(wrongBefore, 0u);
  EXPECT_GT(recomputed, 2u);
}

// Past kMeasuredSteps a count's margin shrinks as it grows, so a count is judged on the
// largest |D'| of its whole orbit however many advances that orbit took. Stepped one
// iteration a frame, each pixel keeps the path of the renderer's plain pixel (no skips)
// taken in one piece: the same largest, to the bit, and the same certification. In
// jumps cut at other counts the path differs but, on this view, no certification does.
// The view beside the mini-brot holds pixels that stay inside past the depth, whose
// derivative there lies far below the largest their orbit had.
TEST(DeepWindow, CountsAreJudgedOnTheWholeOrbitsLargestDerivative) {
  const DeepCase& c = kCases[0];
  constexpr int width = 16, height = 12;
  const int n = static_cast<int>(kMeasuredSteps) + 3000;
  const Position view =
      ViewAt(std::strtold(c.centerRe.c_str(), nullptr), std::strtold(c.centerIm.c_str(), nullptr), c.scale, width, height);
  const auto fresh = [&] { return AbstractModel(width, height, view, DecimalPoint{c.centerRe, c.centerIm}); };
  AbstractModel stepped = fresh();
  ASSERT_NE(stepped.deepDoubleModel, nullptr);
  while (stepped.GetCurIter() < n) stepped.Step();
  const DeepModel<double>& e = *stepped.deepDoubleModel;
  const ReferenceOrbit reference = ComputeReference(c.centerRe, c.centerIm, e.ReferenceBits(), n);
  const DeltaOrbit<double> orbit(reference);
  const long double unit = e.DerivativeUnitNow();
  int inside = 0, earlyPeak = 0, deep = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      const long double cr = view.spanRe * (x - width / 2) / width, ci = view.spanIm * (y - height / 2) / height;
      const DeepPixel<double> window = PixelAt(e, x, y);
      const ::DeepPixel<double> plain = PerturbPixelAt<double>(orbit, nullptr, cr, ci, n, unit);
      ASSERT_EQ(window.alive ? -1 : window.count, plain.count) << x << "," << y;
      ASSERT_TRUE(SameBits(e.peaks.zRe[i], plain.maxSquared)) << x << "," << y;
      ASSERT_EQ(window.certification == 0, plain.certain) << x << "," << y;
      inside += window.alive;
      deep += window.count > kMeasuredSteps;
      const double dr = e.slopes.zRe[i], di = e.slopes.zIm[i];
      earlyPeak += window.alive && 4 * (dr * dr + di * di) < plain.maxSquared;
    }
  }
  // Pixels past the measured steps, and some whose largest lies far behind them.
  EXPECT_GT(deep, width * height / 10);
  EXPECT_GT(inside, 0);
  EXPECT_GT(earlyPeak, 0);

  AbstractModel whole = fresh();
  whole.Jump(n);
  const std::vector<DeepPixel<double>> wholePixels = PixelsOf(*whole.deepDoubleModel);
  struct Pieces {
    const char* name;
    std::vector<int> depths;  // jumps, a step between each two
  };
  const Pieces cuts[] = {{"quarters", {n / 4, n / 2, 3 * n / 4, n}}, {"before and after the measured steps",
                                                                      {4096, static_cast<int>(kMeasuredSteps), n}}};
  for (const Pieces& cut : cuts) {
    SCOPED_TRACE(cut.name);
    AbstractModel pieces = fresh();
    for (const int depth : cut.depths) {
      pieces.Jump(depth);
      if (depth < n) pieces.Step();
    }
    const std::vector<DeepPixel<double>> pixels = PixelsOf(*pieces.deepDoubleModel);
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(pixels[i].count, wholePixels[i].count) << i;
      ASSERT_EQ(pixels[i].certification, wholePixels[i].certification) << i;
    }
  }
}

// A kept pixel keeps its state and its c; stepping on from there (steps take no skips,
// so their path depends on nothing but the pixel) gives what the unmoved view gives.
TEST(DeepWindow, PanAndZoomKeepPixelsToTheBit) {
  const DeepCase& c = kCases[0];
  const Position view = ViewOf(c);
  const int n = 800, steps = 40;
  AbstractModel still(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
  still.Jump(n);
  const DeepModel<double>& before = *still.deepDoubleModel;
  std::vector<DeepPixel<double>> atN;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) atN.push_back(PixelAt(before, x, y));
  }
  for (int k = 0; k < steps; ++k) still.Step();

  struct Move {
    const char* name;
    float dx, dy, factor;  // a pan, or a zoom when factor is not 0, or whole pixels when
                           // factor is -1 (the mouse's pan)
    int sx, sy;            // new pixel (x, y) holds old pixel (x + sx, y + sy)...
    int scale;             // ...or, zooming out, (w/4 + x, h/4 + y) holds (2x, 2y)
  };
  const Move moves[] = {
      {"pan right and up", 0.125f, -0.125f, 0, 8, -6, 1},
      {"pan left", -0.125f, 0, 0, -8, 0, 1},
      {"zoom out", 0, 0, 2.0f, 0, 0, 2},
      {"pan by pixels", 0, 0, -1, 5, -3, 1},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    AbstractModel moved(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
    moved.Jump(n);
    if (move.factor < 0) {
      moved.PanPixels(move.sx, move.sy);
    } else if (move.factor != 0) {
      moved.Zoom(move.factor);
    } else {
      moved.Pan(move.dx, move.dy);
    }
    ASSERT_EQ(moved.precision, kDeepLetter);
    const DeepModel<double>& after = *moved.deepDoubleModel;
    // The old pixel whose place new pixel (x, y) took, if any.
    const auto source = [&](int x, int y, int& ox, int& oy) {
      if (move.scale == 2) {
        ox = 2 * (x - kWidth / 4), oy = 2 * (y - kHeight / 4);
        return x >= kWidth / 4 && x < 3 * kWidth / 4 && y >= kHeight / 4 && y < 3 * kHeight / 4;
      }
      ox = x + move.sx, oy = y + move.sy;
      return ox >= 0 && ox < kWidth && oy >= 0 && oy < kHeight;
    };
    int kept = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int ox, oy;
        if (!source(x, y, ox, oy)) continue;
        ++kept;
        ASSERT_TRUE(PixelAt(after, x, y) == atN[static_cast<size_t>(oy * kWidth + ox)]) << x << "," << y;
        ASSERT_TRUE(SameBits(after.deltas.cRe[x], before.deltas.cRe[ox])) << x;
        ASSERT_TRUE(SameBits(after.deltas.cIm[y], before.deltas.cIm[oy])) << y;
      }
    }
    EXPECT_GT(kept, kWidth * kHeight / 5);
    moved.CatchUp();
    for (int k = 0; k < steps; ++k) moved.Step();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int ox, oy;
        if (source(x, y, ox, oy)) {
          ASSERT_TRUE(PixelAt(after, x, y) == PixelAt(before, ox, oy)) << x << "," << y;
        }
      }
    }
  }
}

TEST(DeepWindow, ZoomInKeepsTheEscapedPixelsAndTheReferenceFollowsTheDepth) {
  const DeepCase& c = kCases[0];
  AbstractModel model(kWidth, kHeight, ViewOf(c), DecimalPoint{c.centerRe, c.centerIm});
  model.Jump(1200);
  std::vector<DeepPixel<double>> old;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) old.push_back(PixelAt(*model.deepDoubleModel, x, y));
  }
  const long bits = model.GetReferenceBits();
  // Thirty-three zooms by two: the depth outgrows the reference's spare bits.
  for (int zoom = 0; zoom < 33; ++zoom) {
    model.Zoom(0.5f);
    if (zoom == 0) {
      const DeepModel<double>& e = *model.deepDoubleModel;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const DeepPixel<double>& was = old[static_cast<size_t>((kHeight / 4 + y / 2) * kWidth + kWidth / 4 + x / 2)];
          const DeepPixel<double> now = PixelAt(e, x, y);
          if (x % 2 == 0 && y % 2 == 0 && !was.alive) {
            EXPECT_EQ(now.count, was.count);
            EXPECT_TRUE(SameBits(now.re, was.re) && SameBits(now.im, was.im));
          } else {
            EXPECT_TRUE(now.alive && now.count == 0) << x << "," << y;
          }
        }
      }
    }
  }
  EXPECT_GT(model.GetReferenceBits(), bits);
  EXPECT_EQ(model.GetReferenceBits(),
            DeepReferenceBits(model.GetPos(), kWidth, kHeight) + (bits - DeepReferenceBits(ViewOf(c), kWidth, kHeight)));
}

// The reference's bits follow its own derivative as the renderer's do: on a view whose
// orbit at the depth's bits is another orbit, the window's reference ends up the trusted
// one, whether the pixels step there or jump.
TEST(DeepWindow, ReferenceBitsFollowItsOwnDerivative) {
  const deep_stress::StressView view = deep_stress::RandomView(11, 16, 12, 20, 30);
  const Position position = ViewAt(std::strtold(view.re.c_str(), nullptr), std::strtold(view.im.c_str(), nullptr),
                                   view.scale, view.width, view.height);
  const long minBits = DeepReferenceBits(position, view.width, view.height);
  const ReferenceOrbit trusted = ComputeTrustedReference(view.re, view.im, minBits, view.iterations);
  ASSERT_FALSE(ReferenceTrusted(ComputeReference(view.re, view.im, minBits + 32, view.iterations)));
  for (const bool stepped : {false, true}) {
    AbstractModel model(view.width, view.height, position, DecimalPoint{view.re, view.im});
    ASSERT_EQ(model.precision, kDeepLetter);
    if (stepped) {
      for (int k = 0; k < view.iterations; ++k) model.Step();
      model.GetVisIter(view.iterations);  // the probe checks the orbit it extends
    } else {
      model.Jump(view.iterations);
    }
    EXPECT_GE(model.GetReferenceBits(), BitsForSensitivity(Log2Sensitivity(trusted))) << stepped;
    EXPECT_GE(model.deepDoubleModel->ReferenceLength(), std::min(trusted.Length(), view.iterations + 1)) << stepped;
  }
}

// The probe samples the border as the long double one does, so it finds the lowest
// escape count among those pixels of the renderer's picture.
TEST(DeepWindow, ProbeFindsTheBordersLowestEscape) {
  for (const DeepCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Position view = ViewOf(c);
    const int limit = 2000;
    const std::vector<int32_t> counts =
        c.scale < 1e-300L ? RendererJump<long double>(c, view, limit).counts : RendererJump<double>(c, view, limit).counts;
    int lowest = limit;
    const auto sample = [&](int x, int y) {
      const int count = counts[static_cast<size_t>(y * kWidth + x)];
      if (count >= 0) lowest = std::min(lowest, count);
    };
    for (int y = 0; y < kHeight; y += 8) {
      sample(0, y);
      sample(kWidth - 1, y);
    }
    for (int x = 0; x < kWidth; x += 8) {
      sample(x, 0);
      sample(x, kHeight - 1);
    }
    sample(0, kHeight - 1), sample(kWidth - 1, 0), sample(kWidth - 1, kHeight - 1);
    ASSERT_LT(lowest, limit);
    AbstractModel model(kWidth, kHeight, view, DecimalPoint{c.centerRe, c.centerIm});
    EXPECT_EQ(model.GetVisIter(limit), lowest);
    // With no escape known, the reference grows about as far as the answer, not to the
    // limit (where an orbit that never escapes would also raise its bits).
    const int length = model.deepDoubleModel != nullptr ? model.deepDoubleModel->ReferenceLength()
                                                        : model.deepLongDoubleModel->ReferenceLength();
    EXPECT_LE(length, 2 * lowest + 1);
    EXPECT_EQ(model.GetVisIter(lowest), 0);
    // A known escape bounds the answer.
    model.Jump(lowest + 1);
    EXPECT_EQ(model.GetVisIter(limit), lowest);
  }
}

// The pixels of the view centred on (re, im) at scale and width x height on a team of
// threads, after a jump, steps with certification between them, and certification at rest.
template <typename T>
std::vector<DeepPixel<T>> AfterStepsOnATeam(const std::string& re, const std::string& im, long double scale, int width,
                                            int height, int jump, int threads) {
  std::vector<DeepPixel<T>> pixels;
  engine_test::WithTeamSize(threads, [&] {
    const Position view =
        ViewAt(std::strtold(re.c_str(), nullptr), std::strtold(im.c_str(), nullptr), scale, width, height);
    AbstractModel model(width, height, view, DecimalPoint{re, im});
    model.Jump(jump);
    for (int k = 1; k <= 30; ++k) {
      model.Step();
      if (k % 10 == 0) model.Certify(1e9, false);
    }
    model.Certify(1e9, true);
    pixels = PixelsOf(*DeepOf<T>(model));
  });
  return pixels;
}

// 64x48 steps on the calling thread; 129x128 is past kParallelViewChangePixels, where
// Step shares its rows among the team too. The random view has uncertain pixels, which
// certification shares out.
TEST(DeepWindow, ResultsDoNotDependOnTheTeamSize) {
  const DeepCase& c = kCases[1];
  const auto one = AfterStepsOnATeam<long double>(c.centerRe, c.centerIm, c.scale, kWidth, kHeight, 700, 1);
  EXPECT_TRUE(one == AfterStepsOnATeam<long double>(c.centerRe, c.centerIm, c.scale, kWidth, kHeight, 700, 3));
  EXPECT_TRUE(one == AfterStepsOnATeam<long double>(c.centerRe, c.centerIm, c.scale, kWidth, kHeight, 700, 16));
  static_assert(129 * 128 >= kParallelViewChangePixels, "the large view must step on the team");
  const deep_stress::StressView random = deep_stress::RandomView(12, 129, 128, 20, 30);
  const int n = random.iterations * 3 / 4;
  const auto large = AfterStepsOnATeam<double>(random.re, random.im, random.scale, 129, 128, n, 1);
  EXPECT_TRUE(large == AfterStepsOnATeam<double>(random.re, random.im, random.scale, 129, 128, n, 5));
}

// Deep begins where long double can no longer tell neighbouring pixels apart, and a
// zoom back out returns to long double; the centre's digits survive both ways.
TEST(DeepWindow, FacadeSwitchesIntoAndOutOfDeep) {
  const std::string re = "-0.74364388703715870475219150611477", im = "0.13182590420531197049659053519";
  const long double centerRe = std::strtold(re.c_str(), nullptr), centerIm = std::strtold(im.c_str(), nullptr);
  long double scale = 1e-14L;
  while (!AbstractModel::NeedsDeep(640, 480, ViewAt(centerRe, centerIm, scale / 2, 640, 480))) scale /= 2;
  AbstractModel model(640, 480, ViewAt(centerRe, centerIm, scale, 640, 480), DecimalPoint{re, im});
  EXPECT_EQ(model.precision, 'l');
  model.Zoom(0.5f);
  EXPECT_EQ(model.precision, 'l');  // the old engine zooms; the next call switches
  model.Jump(10);
  EXPECT_EQ(model.precision, kDeepLetter);
  EXPECT_EQ(model.GetCentre().re, re);
  EXPECT_EQ(model.GetCentre().im, im);
  EXPECT_GT(model.GetReferenceBits(), 64);
  model.Zoom(2);
  model.Jump(10);
  EXPECT_EQ(model.precision, 'l');
  EXPECT_EQ(model.GetReferenceBits(), 0);
  EXPECT_EQ(model.GetCentre().re, re);
}

// The centre shown after pans is the reference's plus the pixels moved, to the depth's
// digits; once the view is a whole view away the reference moves there and pixels restart.
TEST(DeepWindow, PansMoveTheExactCentreAndFarPansMoveTheReference) {
  const DeepCase& c = kCases[0];
  AbstractModel model(kWidth, kHeight, ViewOf(c), DecimalPoint{c.centerRe, c.centerIm});
  model.Jump(300);
  model.Pan(0.125f, 0);  // 8 columns right
  const DecimalPoint moved = model.GetCentre();
  const long bits = 600;
  BigFloat expected(bits), shown(bits), error(bits);
  ParseDecimal(deep_test::Shifted(c.centerRe, 8 * ViewOf(c).spanRe / kWidth, bits), expected);
  ASSERT_TRUE(ParseDecimal(moved.re, shown)) << moved.re;
  mpfr_sub(error.get(), shown.get(), expected.get(), MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_ld(error.get(), MPFR_RNDN)), 1e-3L * ViewOf(c).spanRe / kWidth);
  EXPECT_EQ(std::strtold(moved.im.c_str(), nullptr), std::strtold(c.centerIm.c_str(), nullptr));
  EXPECT_EQ(model.deepDoubleModel->ReferenceCentre().re, c.centerRe);

  // Zooms keep the centre, whether they keep pixels (by two) or restart them (by four),
  // to well within a pixel of the deepest view on the way.
  const auto gap = [&](const std::string& a, const std::string& b) {
    BigFloat x(bits), y(bits);
    ParseDecimal(a, x);
    ParseDecimal(b, y);
    mpfr_sub(x.get(), x.get(), y.get(), MPFR_RNDN);
    return std::fabs(mpfr_get_ld(x.get(), MPFR_RNDN));
  };
  const long double pixel = ViewOf(c).spanIm / kHeight;
  for (const float factor : {2.0f, 0.5f, 0.25f, 4.0f}) {
    const DecimalPoint before = model.GetCentre();
    model.Zoom(factor);
    EXPECT_LT(gap(model.GetCentre().re, before.re), 1e-3L * pixel / 4) << factor;
    EXPECT_LT(gap(model.GetCentre().im, before.im), 1e-3L * pixel / 4) << factor;
  }
  EXPECT_LT(gap(model.deepDoubleModel->ReferenceCentre().re, moved.re), 1e-3L * pixel / 4);

  model.Jump(200);
  for (int pan = 0; pan < 9; ++pan) model.Pan(0.125f, 0);  // 72 columns: more than the width
  const DeepModel<double>& e = *model.deepDoubleModel;
  EXPECT_EQ(e.ReferenceCentre().re, model.GetCentre().re);
  EXPECT_EQ(e.picture.curIter, 0);
  EXPECT_EQ(e.picture.targetIter, 200);
  for (int i = 0; i < e.picture.PixelCount(); ++i) ASSERT_TRUE(e.picture.alive[i] && e.picture.iterCount[i] == 0);
}

}  // namespace
