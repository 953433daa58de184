#pragma once
// Shared pieces of the engine tests: the three precisions, bit-exact comparison of
// engine state, and a plain pixel-by-pixel reference of the iteration and the probe
// against which the engine's parallel, chunked kernels are checked to the bit.

#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <omp.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/lane_kernels.h"
#include "engine/mandel_model.h"
#include "support/same_bits.h"

namespace engine_test {

using Precisions = ::testing::Types<float, double, long double>;

using ::kValueBytes;
using ::SameBits;

template <typename T>
std::unique_ptr<MandelModel<T>> MakeEngine(int width, int height, long double centerRe,
                                           long double centerIm, long double spanRe,
                                           long double spanIm) {
  return std::make_unique<MandelModel<T>>(width, height, centerRe, centerIm, spanRe, spanIm);
}

// A copy of everything the engine's operations can change.
template <typename T>
struct Snapshot {
  int curIter, targetIter;
  long double centerRe, centerIm, spanRe, spanIm;
  uint8_t forceRepaint;
  std::vector<T> zRe, zIm, cRe, cIm;
  std::vector<uint8_t> alive, dirty;
  std::vector<int32_t> iterCount;

  explicit Snapshot(const MandelModel<T>& e)
      : curIter(e.curIter),
        targetIter(e.targetIter),
        centerRe(e.centerRe),
        centerIm(e.centerIm),
        spanRe(e.spanRe),
        spanIm(e.spanIm),
        forceRepaint(e.forceRepaint),
        zRe(e.zRe, e.zRe + e.PixelCount()),
        zIm(e.zIm, e.zIm + e.PixelCount()),
        cRe(e.cRe, e.cRe + e.width),
        cIm(e.cIm, e.cIm + e.height),
        alive(e.alive, e.alive + e.PixelCount()),
        dirty(e.dirty, e.dirty + e.PixelCount()),
        iterCount(e.iterCount, e.iterCount + e.PixelCount()) {}
};

template <typename T>
::testing::AssertionResult SameValues(const char* what, const std::vector<T>& a,
                                      const std::vector<T>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << what << ": sizes differ";
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameBits(a[i], b[i])) {
      return ::testing::AssertionFailure()
             << what << "[" << i << "] differs: " << static_cast<long double>(a[i]) << " vs "
             << static_cast<long double>(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult SameState(const Snapshot<T>& a, const Snapshot<T>& b) {
  if (a.curIter != b.curIter || a.targetIter != b.targetIter)
    return ::testing::AssertionFailure() << "counters differ: " << a.curIter << "/"
                                         << a.targetIter << " vs " << b.curIter << "/"
                                         << b.targetIter;
  if (!SameBits(a.centerRe, b.centerRe) || !SameBits(a.centerIm, b.centerIm) ||
      !SameBits(a.spanRe, b.spanRe) || !SameBits(a.spanIm, b.spanIm))
    return ::testing::AssertionFailure() << "views differ";
  if (a.forceRepaint != b.forceRepaint) return ::testing::AssertionFailure() << "forceRepaint";
  for (auto result : {SameValues("zRe", a.zRe, b.zRe), SameValues("zIm", a.zIm, b.zIm),
                      SameValues("cRe", a.cRe, b.cRe), SameValues("cIm", a.cIm, b.cIm),
                      SameValues("alive", a.alive, b.alive),
                      SameValues("dirty", a.dirty, b.dirty),
                      SameValues("iterCount", a.iterCount, b.iterCount)}) {
    if (!result) return result;
  }
  return ::testing::AssertionSuccess();
}

template <typename T>
::testing::AssertionResult SameState(const MandelModel<T>& a, const MandelModel<T>& b) {
  return SameState(Snapshot<T>(a), Snapshot<T>(b));
}

// c exactly as a fresh engine on the same view maps it.
template <typename T>
void ExpectMappedLikeAFreshEngine(const MandelModel<T>& e) {
  auto fresh = MakeEngine<T>(e.width, e.height, e.centerRe, e.centerIm, e.spanRe, e.spanIm);
  EXPECT_TRUE(SameValues("cRe", Snapshot<T>(e).cRe, Snapshot<T>(*fresh).cRe));
  EXPECT_TRUE(SameValues("cIm", Snapshot<T>(e).cIm, Snapshot<T>(*fresh).cIm));
}

// What a move that keeps work leaves: the view restarts at 0 with target remembered, and
// the next pass repaints everything.
template <typename T>
void ExpectMovedBookkeeping(const MandelModel<T>& e, int expectedTarget) {
  EXPECT_EQ(e.curIter, 0);
  EXPECT_EQ(e.targetIter, expectedTarget);
  EXPECT_EQ(e.forceRepaint, 1);
  for (int i = 0; i < e.PixelCount(); ++i) ASSERT_EQ(e.dirty[i], 1) << i;
}

// Plain reference kernels, written straight from the rules, one pixel at a time.
// Pixel i holds exactly what Clear gives a pixel.
template <typename T>
bool IsReset(const MandelModel<T>& e, int i) {
  return SameBits(e.zRe[i], T(0)) && SameBits(e.zIm[i], T(0)) && e.alive[i] == 1 &&
         e.iterCount[i] == 0;
}

// Pixel i of e holds the state that pixel j of the snapshot had.
template <typename T>
bool SamePixel(const MandelModel<T>& e, int i, const Snapshot<T>& old, int j) {
  return SameBits(e.zRe[i], old.zRe[j]) && SameBits(e.zIm[i], old.zIm[j]) &&
         e.alive[i] == old.alive[j] && e.iterCount[i] == old.iterCount[j];
}

namespace reference {

template <typename T>
bool Outside(T zr, T zi, T bailout) {
  const T modulus = zi * zi + zr * zr;
  return modulus > bailout;
}

template <typename T>
void Iterate(T& zr, T& zi, T cr, T ci) {
  const T oldRe = zr;
  const T oldIm = zi;
  zi = oldIm * (oldRe + oldRe) + ci;
  zr = (oldRe * oldRe - oldIm * oldIm) + cr;
}

template <typename T>
int VisIter(const MandelModel<T>& e, int limit) {
  int best = limit;
  for (int i = 0; i < e.PixelCount(); ++i)
    if (e.alive[i] == 0 && e.iterCount[i] < best) best = e.iterCount[i];
  std::vector<int> rows;
  for (int r = 0;;) {
    rows.push_back(r);
    if (r == e.height - 1) break;
    r = r + 8 >= e.height ? e.height - 1 : r + 8;
  }
  std::vector<int> fullColumns;
  for (int c = 0;;) {
    fullColumns.push_back(c);
    if (c >= e.width - 1) break;
    c = c + 8 < e.width ? c + 8 : e.width - 1;
  }
  std::vector<int> edgeColumns{0};
  if (e.width > 1) edgeColumns.push_back(e.width - 1);
  for (int r : rows) {
    const bool full = r == 0 || r == e.height - 1;
    for (int k : full ? fullColumns : edgeColumns) {
      const int i = r * e.width + k;
      T zr = e.zRe[i], zi = e.zIm[i];
      for (int j = e.iterCount[i]; j < best; ++j) {
        if (Outside(zr, zi, e.bailout)) {
          best = j;
          break;
        }
        Iterate(zr, zi, e.cRe[k], e.cIm[r]);
      }
    }
  }
  return best == limit ? 0 : best;
}

template <typename T>
void Step(MandelModel<T>& e) {
  for (int r = 0; r < e.height; ++r) {
    for (int k = 0; k < e.width; ++k) {
      const int i = r * e.width + k;
      if (e.alive[i] == 0 || e.iterCount[i] > e.curIter) continue;
      if (Outside(e.zRe[i], e.zIm[i], e.bailout)) {
        e.alive[i] = 0;
        continue;
      }
      Iterate(e.zRe[i], e.zIm[i], e.cRe[k], e.cIm[r]);
      e.iterCount[i] += 1;
    }
  }
  if (!(e.targetIter > e.curIter)) e.targetIter = 0;
  e.curIter += 1;
}

// Jump with the probe's answer given, and the overflow mend: a run that ends in a NaN
// modulus is dropped and the pixel finishes with tested iterations from the count before
// that run.
template <typename T>
void JumpWithProbe(MandelModel<T>& e, int n, int probe) {
  const long long bound = probe < n ? probe : n;
  for (int r = 0; r < e.height; ++r) {
    for (int k = 0; k < e.width; ++k) {
      const int i = r * e.width + k;
      if (e.alive[i] == 0) continue;
      T zr = e.zRe[i], zi = e.zIm[i];
      int count = e.iterCount[i];
      while (count < bound - 16) {
        T wr = zr, wi = zi;
        for (int step = 0; step < 16; ++step) Iterate(wr, wi, e.cRe[k], e.cIm[r]);
        if (std::isnan(wi * wi + wr * wr)) break;
        zr = wr;
        zi = wi;
        count += 16;
      }
      while (true) {
        if (count >= n) break;
        if (Outside(zr, zi, e.bailout)) {
          e.alive[i] = 0;
          break;
        }
        Iterate(zr, zi, e.cRe[k], e.cIm[r]);
        ++count;
      }
      e.iterCount[i] = count;
      e.zRe[i] = zr;
      e.zIm[i] = zi;
    }
  }
  e.curIter = n;
}

template <typename T>
void Jump(MandelModel<T>& e, int n) {
  JumpWithProbe(e, n, VisIter(e, 10000));
}

}  // namespace reference

// Runs body with the default OpenMP team set to threads, restoring it afterwards.
template <typename Body>
void WithTeamSize(int threads, Body body) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  body();
  omp_set_num_threads(saved);
}

// Runs body once on every vector unit that this processor has and the dispatched kernels
// were built for (Highway's targets: AVX3 is AVX-512), naming the unit.
template <typename Body>
void OnEveryVectorUnit(Body body) {
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    const std::string name = hwy::TargetName(target);
    EXPECT_EQ(LaneTargetName(), name) << "the kernels did not switch to " << name;
    body(name);
  }
  hwy::SetSupportedTargetsForTest(0);
}

// The same for the engine of precision T; long double has no vector kernels and runs once.
template <typename T, typename Body>
void OnEveryVectorUnit(Body body) {
  if (std::is_same<T, long double>::value) {
    body(std::string("x87"));
  } else {
    OnEveryVectorUnit(body);
  }
}

}  // namespace engine_test
