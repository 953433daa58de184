// Deep counts on random views against the truth: mandelscope_deep_stress --seed S makes
// the view of seed S, renders it with certified deep counts and compares every
// determinate pixel. Prints one line about the view, then the view as a renderer command,
// and on failure the command that reproduces it; status 1 when a count is wrong.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/deep_stress_run.h"

int main(int argc, char** argv) {
  unsigned long long seed = 1;
  int width = 48, height = 36;
  double minDecades = 20, maxDecades = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--seed") {
      seed = std::strtoull(value, nullptr, 10);
    } else if (name == "--width") {
      width = std::atoi(value);
    } else if (name == "--height") {
      height = std::atoi(value);
    } else if (name == "--min-decades") {
      minDecades = std::atof(value);
    } else if (name == "--max-decades") {
      maxDecades = std::atof(value);
    } else {
      std::fprintf(stderr, "usage: %s [--seed S] [--width W] [--height H] [--min-decades D] [--max-decades D]\n",
                   argv[0]);
      return 2;
    }
  }
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || !(minDecades <= maxDecades)) {
    std::fprintf(stderr, "%s: bad size or depth range\n", argv[0]);
    return 2;
  }
  const deep_stress::StressView view = deep_stress::RandomView(seed, width, height, minDecades, maxDecades);
  const deep_stress::Judged judged = deep_stress::Judge(view);
  std::printf(
      "seed %llu: scale %.3Le, %d iterations, reference %d long at %ld bits; %zu of %zu pixels determinate, "
      "%zu wrong; first pass %zu wrong (least error estimate %.2Le, largest right one below the bound %.2Le); "
      "recomputed %lld with long double deltas, %lld with double-double, %lld with quad-double, %lld in MPFR "
      "(%ld to %ld bits)\n",
      seed, view.scale, view.iterations, judged.referenceLength, judged.referenceBits, judged.determinate,
      judged.pixels, judged.wrong, judged.wrongUncertified, judged.leastWrongError, judged.mostRightError,
      judged.summary.longDouble, judged.summary.doubleDouble, judged.summary.quadDouble,
      judged.summary.multiPrecision, judged.summary.minBits, judged.summary.maxBits);
  // Each multi-double rung alone on the first pass's uncertain pixels: how the bound
  // separates its wrong counts from its right ones.
  for (const auto& [name, margins] : {std::pair{"double-double", &judged.doubleDouble},
                                      std::pair{"quad-double", &judged.quadDouble}}) {
    if (margins->tried == 0) continue;
    std::printf("  %s alone: %zu tried, %zu wrong (%zu called certain; least error estimate %.2Le), largest right "
                "one below the bound %.2Le\n",
                name, margins->tried, margins->wrong, margins->wrongCertain, margins->leastWrongError,
                margins->mostRightError);
  }
  // The renderer's --im grows downwards: the centre's imaginary part negated.
  const std::string im = view.im[0] == '-' ? view.im.substr(1) : "-" + view.im;
  std::printf("  view: mandelscope-render --re %s --im %s --scale %.20Le --iterations %d --width %d --height %d\n",
              view.re.c_str(), im.c_str(), view.scale, view.iterations, width, height);
  if (judged.wrong > 0 || judged.doubleDouble.wrongCertain > 0 || judged.quadDouble.wrongCertain > 0) {
    std::printf("FAILED: %s --seed %llu --width %d --height %d --min-decades %g --max-decades %g\n", argv[0], seed,
                width, height, minDecades, maxDecades);
    return 1;
  }
  return 0;
}
