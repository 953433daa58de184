// The renderer: its pictures are the explorer's engine's painted surfaces, whole or in
// bands, its films are the same whichever processes render them, and it fails cleanly.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mandel_model.h"
#include "engine/pixel_mapping.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "render/palette.h"
#include "renderer/film.h"
#include "renderer/frame.h"
#include "renderer/progress.h"
#include "renderer/render_plan.h"
#include "renderer/vector_units.h"
#include "renderer/view_probe.h"
#include "support/png_read.h"
#include "support/process.h"
#include "support/render_test_support.h"
#include "support/temp_folder.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

ProcessResult Render(const std::vector<std::string>& args) { return RunProcess(RENDER_BINARY, args); }

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The three low bytes of every word: what a 24-bit display, and the PNG, show.
std::vector<uint32_t> Shown(const SDL_Surface* surface) {
  std::vector<uint32_t> words = render_test::Pixels(surface);
  for (uint32_t& word : words) word &= 0xffffff;
  return words;
}

// What the explorer's engine paints for the view after Jump(n) and Draw.
template <typename T>
std::vector<uint32_t> EnginePicture(const Position& view, int width, int height, int n, int color) {
  MandelModel<T> engine(width, height, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
  engine.Jump(n);
  SetColors(engine, color);
  render_test::Surface surface = render_test::MakeSurface(width, height);
  SDL_Surface* target = surface.get();
  engine.Draw(target);
  return Shown(target);
}

std::vector<uint32_t> EnginePicture(Precision precision, const Position& view, int width, int height, int n,
                                    int color) {
  switch (precision) {
    case Precision::kFloat:
      return EnginePicture<float>(view, width, height, n, color);
    case Precision::kDouble:
      return EnginePicture<double>(view, width, height, n, color);
    default:
      return EnginePicture<long double>(view, width, height, n, color);
  }
}

Precision OfLetter(char letter) {
  return letter == 'f' ? Precision::kFloat : letter == 'd' ? Precision::kDouble : Precision::kLongDouble;
}

// The same through the facade, which picks the precision the view needs.
std::vector<uint32_t> FacadePicture(const Position& view, int width, int height, int n, int color) {
  AbstractModel model(width, height, view);
  model.Jump(n);
  model.SetColors(color);
  render_test::Surface surface = render_test::MakeSurface(width, height);
  SDL_Surface* target = surface.get();
  model.Draw(target);
  return Shown(target);
}

long double Number(const std::string& text) { return std::strtold(text.c_str(), nullptr); }

// The program chooses its vector unit from this answer instead of Highway's library: a
// unit claimed that the processor lacks would stop it, one missed would slow it.
TEST(Renderer, VectorUnitsAreHighwaysOwnAnswer) {
  EXPECT_EQ(DetectedVectorUnits(), hwy::SupportedTargets());
}

TEST(Renderer, PictureIsTheEnginesPaintedSurfaceInEveryPrecision) {
  struct Case {
    const char* precision;
    std::string re, im, scale;
    int width, height, iterations;
    const char* colors;
    int colorIndex;
    char engine;  // the engine whose picture it is: 'f', 'd', 'l', or 'w' for the facade's
  };
  // Odd sizes; views near the boundary, where Jump's untested blocks and the escape test
  // both decide pixels. window lets the facade's rule choose 'f' and 'd'; auto takes the
  // fastest type that tells the pixels apart, where the facade's would take long double
  // for a centre with a negative coordinate.
  const Case cases[] = {
      {"f", "-0.75", "-0.1", "0.05", 37, 23, 300, "1", 1, 'f'},
      {"d", "-0.75", "-0.1", "0.05", 41, 29, 300, "circus", 1, 'd'},
      {"l", "-0.745", "-0.113", "0.01", 33, 31, 500, "hsv", 4, 'l'},
      {"window", "0.3", "-0.5", "0.2", 45, 27, 200, "blue_ice", 2, 'w'},
      {"window", "0.3", "-0.5", "2e-7", 31, 19, 200, "3", 3, 'w'},
      {"window", "-0.75", "-0.1", "0.05", 37, 23, 300, "1", 1, 'w'},
      {"auto", "-0.75", "-0.1", "0.05", 37, 23, 300, "1", 1, 'f'},
      {"auto", "-0.743643887037151", "-0.131825904205330", "1e-7", 33, 31, 2000, "hsv", 4, 'd'},
      {"auto", "-0.743643887037151", "-0.131825904205330", "1e-14", 33, 31, 3000, "hsv", 4, 'l'},
      // Long enough for the jump to go in several slices.
      {"f", "-0.745", "-0.113", "0.01", 23, 17, 40000, "2", 2, 'f'},
      {"d", "-0.745", "-0.113", "0.01", 23, 17, 40000, "2", 2, 'd'},
      {"l", "-0.745", "-0.113", "0.01", 23, 17, 40000, "2", 2, 'l'},
  };
  Folder folder;
  for (const Case& c : cases) {
    const std::string out = folder / "view.png";
    const ProcessResult run = Render({"--re", c.re, "--im", c.im, "--scale", c.scale, "--width",
                                      std::to_string(c.width), "--height", std::to_string(c.height), "--iterations",
                                      std::to_string(c.iterations), "--colors", c.colors, "--precision", c.precision,
                                      "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Position view = ViewAt(Number(c.re), -Number(c.im), Number(c.scale), c.width, c.height);
    const std::vector<uint32_t> expected =
        c.engine == 'w' ? FacadePicture(view, c.width, c.height, c.iterations, c.colorIndex)
                        : EnginePicture(OfLetter(c.engine), view, c.width, c.height, c.iterations, c.colorIndex);
    const Picture picture = ReadPng(out);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_TRUE(picture.words == expected) << c.precision << " " << c.re << " " << c.scale;
  }
}

// Near the boundary, a band's own border probe would give Jump another bound than the
// whole view's, and some pixels would escape inside other untested blocks.
const Position kBandView = ViewAt(-0.75L, 0.1L, 0.05L, 37, 29);

TEST(Renderer, BandsAndTilesPaintTheWholePicture) {
  constexpr int kWidth = 37, kHeight = 29, kIterations = 300;
  Folder folder;
  for (const Precision precision : {Precision::kFloat, Precision::kDouble, Precision::kLongDouble}) {
    const FrameSpec spec{kBandView, kWidth, kHeight, kIterations, 2, precision, 1, nullptr};
    const std::vector<uint32_t> whole = EnginePicture(precision, kBandView, kWidth, kHeight, kIterations, 2);
    struct Split {
      int rows, columns;
    };
    for (const Split split : {Split{kHeight, kWidth}, Split{3, kWidth}, Split{7, 5}, Split{1, 11}}) {
      std::string error;
      const std::unique_ptr<BandSource> source = MakeEngineSource(spec, split.columns);
      ASSERT_TRUE(RenderFrame(spec, *source, split.rows, folder / "band.png", nullptr, error)) << error;
      EXPECT_TRUE(ReadPng(folder / "band.png").words == whole)
          << PrecisionName(precision) << " in bands of " << split.rows << " rows and " << split.columns << " columns";
    }
  }

  // The fixture matters: bands jumped with their own probe come out differently.
  MandelModel<double> reference(kWidth, kHeight, kBandView.centerRe, kBandView.centerIm, kBandView.spanRe,
                                kBandView.spanIm);
  reference.Jump(kIterations);
  int differing = 0;
  for (int first = 0; first < kHeight; first += 3) {
    const int rows = std::min(3, kHeight - first);
    MandelModel<double> band(kWidth, rows, kBandView.centerRe, kBandView.centerIm, kBandView.spanRe,
                             kBandView.spanIm);
    for (int r = 0; r < rows; ++r) band.cIm[r] = MapLine<double>(kBandView.spanIm, first + r, kHeight, kBandView.centerIm);
    band.Jump(kIterations);
    for (int i = 0; i < kWidth * rows; ++i) differing += band.iterCount[i] != reference.iterCount[first * kWidth + i];
  }
  EXPECT_GT(differing, 0);
}

// The budget a refusal names as the smallest that works, or 0.
int SmallestBudget(const ProcessResult& refused) {
  const std::string key = "the smallest budget that works is ";
  const size_t at = refused.err.find(key);
  return at == std::string::npos ? 0 : std::atoi(refused.err.c_str() + at + key.size());
}

// A band of pixels that never escape is one long jump: it goes in slices, each shown on
// the progress line, and its pixels are those of one jump to the limit.
TEST(Renderer, ALongJumpShowsProgressAndKeepsItsPixels) {
  Folder folder;
  const Position view = ViewAt(-0.1L, 0.02L, 0.001L, 8, 6);  // inside the main cardioid
  constexpr int kIterations = 10000000;
  const FrameSpec spec{view, 8, 6, kIterations, 1, Precision::kDouble};
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    Progress progress(6, stream);
    const std::unique_ptr<BandSource> source = MakeEngineSource(spec, kTileColumns, &progress);
    std::string error;
    ASSERT_TRUE(RenderFrame(spec, *source, 6, folder / "long.png", &progress, error)) << error;
    progress.Finish();
  }
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  std::fclose(stream);
  EXPECT_NE(text.find("  0% done"), std::string::npos) << text;
  EXPECT_TRUE(ReadPng(folder / "long.png").words == EnginePicture(Precision::kDouble, view, 8, 6, kIterations, 1));
}

TEST(Renderer, MemoryBudgetSplitsIntoBandsWithTheSamePicture) {
  Folder folder;
  const std::vector<std::string> view = {"--re", "-0.75", "--im", "-0.1", "--scale", "0.05", "--width", "3001",
                                         "--height", "97", "--iterations", "300", "--precision", "l"};
  ASSERT_EQ(Render(With(view, {"-o", folder / "whole.png"})).status, 0);
  EXPECT_EQ(ReadPng(folder / "whole.png").words.size(), 3001u * 97u);

  // Too small a budget is refused at once, naming the smallest that works; that one
  // leaves the bands a few rows of 3001 long double pixels, and the process keeps within it.
  const ProcessResult refused = Render(With(view, {"--memory", "1", "-o", folder / "banded.png"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  const int smallest = SmallestBudget(refused);
  ASSERT_GT(smallest, 1) << refused.err;
  const ProcessResult banded = Render(With(view, {"--memory", std::to_string(smallest), "-o", folder / "banded.png"}));
  ASSERT_EQ(banded.status, 0) << banded.err;
  EXPECT_TRUE(ReadPng(folder / "whole.png").words == ReadPng(folder / "banded.png").words);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(banded.peakKiB, smallest * 1024L);
#endif

  // A row that fits the budget in float but not in long double: judged per precision.
  RenderOptions wide;
  wide.width = 33000;
  wide.height = 1;
  wide.iterations = 10;
  wide.memoryMiB = 1;
  wide.output = folder / "wide.png";
  constexpr size_t kProgram = 512 << 10;
  RenderPlan plan;
  wide.precision = Precision::kFloat;
  EXPECT_EQ(plan.Make(wide, kProgram), "");
  wide.precision = Precision::kLongDouble;
  const std::string tooWide = plan.Make(wide, kProgram);
  EXPECT_NE(tooWide.find("cannot hold one row of 33000 pixels"), std::string::npos) << tooWide;
  EXPECT_NE(tooWide.find("the smallest budget that works is 2 MiB"), std::string::npos) << tooWide;
}

TEST(Renderer, WholeViewProbeIsTheEnginesAnswer) {
  // Every c is 0 (inside, never escapes) but one row's and one column's: a c of 3 there
  // escapes at count 1, so the answer says whether the probe samples that line.
  constexpr int kProbeStripRows = 8 * 512;  // tall views, sampled rows on either side of it
  struct Case {
    int width, height, row, column;
  };
  const Case cases[] = {
      {1, 1, 0, 0},   {9, 1, 0, 5},     {1, 9, 8, 0},   {1, 9, 4, 0},     {2, 17, 16, 0},  {2, 17, 9, 1},
      {641, 5, 4, 633}, {641, 5, 2, 640}, {641, 5, 2, 7}, {12, 30, 24, 11}, {12, 30, 29, 3}, {12, 30, 27, 0},
      {3, kProbeStripRows + 9, kProbeStripRows, 2}, {3, kProbeStripRows + 9, kProbeStripRows + 8, 1},
      {3, kProbeStripRows + 9, kProbeStripRows + 1, 0}, {3, kProbeStripRows + 9, kProbeStripRows - 1, 0},
      {3, 2 * kProbeStripRows + 2, 2 * kProbeStripRows + 1, 0},
  };
  for (const Case& c : cases) {
    for (const bool byRow : {true, false}) {
      auto columnC = [&](int k) { return !byRow && k == c.column ? 3.0 : 0.0; };
      auto rowC = [&](int r) { return byRow && r == c.row ? 3.0 : 0.0; };
      MandelModel<double> whole(c.width, c.height, 0, 0, 1, 1);
      for (int k = 0; k < c.width; ++k) whole.cRe[k] = columnC(k);
      for (int r = 0; r < c.height; ++r) whole.cIm[r] = rowC(r);
      EXPECT_EQ(FreshViewVisIter(c.width, c.height, whole.cRe, whole.cIm, kProbeLimit),
                whole.GetVisIter(kProbeLimit))
          << c.width << "x" << c.height << (byRow ? " row " : " column ") << (byRow ? c.row : c.column);
    }
  }
  // And through the view's own mapping, in float and long double.
  const Position view = ViewAt(-0.75L, 0.1L, 0.05L, 37, 29);
  MandelModel<float> f(37, 29, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
  MandelModel<long double> l(37, 29, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
  EXPECT_EQ(ProbeWholeView<float>(view, 37, 29, kProbeLimit), f.GetVisIter(kProbeLimit));
  EXPECT_EQ(ProbeWholeView<long double>(view, 37, 29, kProbeLimit), l.GetVisIter(kProbeLimit));
}

TEST(Renderer, FilmFramesAreTheSameWhicheverProcessRendersThem) {
  Folder one, two;
  const std::vector<std::string> film = {"--re", "-0.745", "--im", "-0.113", "--scale", "0.5", "--zoom-to", "0.005",
                                         "--frames", "5", "--width", "33", "--height", "21", "--iterations", "400"};
  std::vector<std::string> whole = film;
  whole.insert(whole.end(), {"-o", one / "frame-%03d.png"});
  ASSERT_EQ(Render(whole).status, 0);

  // Two processes through GNU parallel, each with its own part of the film.
  std::vector<std::string> split = {"parallel", "--halt", "now,fail=1", RENDER_BINARY};
  split.insert(split.end(), film.begin(), film.end());
  split.insert(split.end(), {"-o", two / "frame-%03d.png", "--frame-range", "{}", ":::", "0:1", "2:4"});
  const ProcessResult parallel = RunProcess("/usr/bin/env", split);
  ASSERT_EQ(parallel.status, 0) << parallel.err;

  const std::vector<std::string> names = {"frame-000.png", "frame-001.png", "frame-002.png", "frame-003.png",
                                          "frame-004.png"};
  ASSERT_EQ(one.Names(), names);
  ASSERT_EQ(two.Names(), names);
  for (const std::string& name : names) EXPECT_EQ(Bytes(one / name), Bytes(two / name)) << name;

  // The first and last frames are the start view and the view at the end scale.
  for (const auto& [scale, name] : {std::pair{"0.5", "frame-000.png"}, std::pair{"0.005", "frame-004.png"}}) {
    std::vector<std::string> single = {"--re", "-0.745", "--im", "-0.113", "--scale", scale, "--width", "33",
                                       "--height", "21", "--iterations", "400", "-o", one / "single.png"};
    ASSERT_EQ(Render(single).status, 0);
    EXPECT_EQ(Bytes(one / "single.png"), Bytes(one / name)) << name;
  }
}

TEST(Renderer, FrameScalesZoomAtAConstantRate) {
  EXPECT_EQ(FrameScale(1.0L, 1e-4L, 5, 0), 1.0L);
  EXPECT_EQ(FrameScale(1.0L, 1e-4L, 5, 4), 1e-4L);
  EXPECT_EQ(FrameScale(2.0L, 1e-4L, 1, 0), 2.0L);
  for (int i = 1; i < 4; ++i) {
    const long double ratio = FrameScale(1.0L, 1e-4L, 5, i) / FrameScale(1.0L, 1e-4L, 5, i - 1);
    EXPECT_NEAR(static_cast<double>(ratio), 0.1, 1e-15) << i;
  }
  // The first and last frames are exactly the scales asked for; start * (end / start)
  // misses the last by an ulp for these.
  const struct {
    long double start, end;
  } films[] = {{0.3L, 1e-28L}, {0.7L, 1e-4L}, {1e-10L, 1e-28L}};
  for (const auto& film : films) {
    for (const int frames : {2, 7}) {
      EXPECT_EQ(FrameScale(film.start, film.end, frames, 0), film.start) << film.start << " in " << frames;
      EXPECT_EQ(FrameScale(film.start, film.end, frames, frames - 1), film.end) << film.end << " in " << frames;
    }
  }
}

TEST(Renderer, FramePatternsHoldExactlyOneIntegerConversion) {
  struct Case {
    const char* pattern;
    const char* name7;  // frame 7's name, or null when the pattern is refused
  };
  const Case cases[] = {
      {"frame-%05d.png", "frame-00007.png"}, {"f%d", "f7"}, {"%i.png", "7.png"}, {"a/%-3u|.png", "a/7  |.png"},
      {"frame.png", nullptr},  {"%s.png", nullptr}, {"%d-%d.png", nullptr}, {"%%d.png", nullptr},
      {"%05ld.png", nullptr},  {"%n", nullptr},     {"%.3d", nullptr},      {"%99d", nullptr},
      {"%d%", nullptr},
      // Only the flags 0 and - are documented; # is undefined for d.
      {"%#d", nullptr},        {"%+d", nullptr},    {"% 5d", nullptr},      {"%'d", nullptr},
  };
  for (const Case& c : cases) {
    FramePattern pattern;
    std::string error;
    const bool ok = pattern.Parse(c.pattern, error);
    EXPECT_EQ(ok, c.name7 != nullptr) << c.pattern;
    if (ok) {
      EXPECT_EQ(pattern.Name(7), c.name7);
    } else {
      EXPECT_NE(error, "") << c.pattern;
    }
  }
}

// Whether two outputs can be the same file: a pattern against another or a fixed name, for
// the frames rendered, including names of two different frames.
TEST(Renderer, CommonNamesOfPatternsAreFoundForTheFramesRendered) {
  auto pattern = [](const char* text, int first, int last) {
    FramePattern parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(text, error)) << text;
    return parsed.Names(first, last);
  };
  auto fixed = [](const char* name) {
    FrameNames names;
    names.prefix = name;
    return names;
  };
  struct Case {
    FrameNames a, b;
    const char* common;  // "" when the names never meet
  };
  const Case cases[] = {
      {pattern("f%d.png", 0, 19), pattern("f%d.png", 0, 19), "f0.png"},
      {pattern("f%d.png", 5, 19), pattern("f%03d.png", 0, 19), ""},
      {pattern("f%d.png", 0, 199), pattern("f%03d.png", 0, 199), "f100.png"},
      {pattern("%d.png", 0, 9), pattern("1%d.png", 0, 9), ""},
      {pattern("%d.png", 0, 10), pattern("1%d.png", 0, 10), "10.png"},
      {pattern("f%d.png", 1000000, 1999999), pattern("f1%d.png", 1000000, 1999999), ""},
      {pattern("f%d.png", 1000000, 1999999999), pattern("f1%d.png", 1000000, 1999999999), "f11000000.png"},
      {pattern("f%-3d.png", 0, 99), pattern("f%d.png", 0, 99), ""},
      {pattern("f%-3d.png", 0, 100), pattern("f%d.png", 0, 100), "f100.png"},
      {pattern("f%5d", 0, 9), pattern("f%05d", 0, 9), ""},
      {pattern("a%d.png", 0, 9), pattern("%d.png", 0, 9), ""},
      {pattern("f%d.png", 0, 19), fixed("f7.png"), "f7.png"},
      {pattern("f%d.png", 0, 19), fixed("f70.png"), ""},
      {pattern("f%d.png", 0, 19), fixed("f07.png"), ""},
      {fixed("f%d.png"), pattern("f%d.png", 0, 3), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommonName(c.a, c.b), c.common) << c.a.prefix << " " << c.b.prefix << " " << c.b.last;
    EXPECT_EQ(CommonName(c.b, c.a).empty(), std::string(c.common).empty()) << c.b.prefix << " " << c.a.prefix;
  }
}

TEST(Renderer, OutputsThatNameTheSameFileAreRefusedBeforeAnyWork) {
  Folder folder;
  mkdir((folder / "sub").c_str(), 0777);
  ASSERT_EQ(symlink("sub", (folder / "link").c_str()), 0);
  std::ofstream(folder / "real.png") << "keep";
  ASSERT_EQ(link((folder / "real.png").c_str(), (folder / "hard.png").c_str()), 0);
  ASSERT_EQ(symlink("real.png", (folder / "soft.png").c_str()), 0);
  ASSERT_EQ(symlink("made.png", (folder / "dangling.png").c_str()), 0);
  const std::vector<std::string> film = {"--zoom-to", "0.5", "--frames", "12"};
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-o", folder / "x.png", "--counts", folder / "x.png"}, "both name"},
      {{"-o", folder / "x.png", "--counts", folder / "sub/../x.png"}, "both name"},
      {{"-o", folder / "sub/x.png", "--counts", folder / "link/x.png"}, "both name"},
      {{"-o", folder / "real.png", "--counts", folder / "soft.png"}, "both name"},
      {{"-o", folder / "real.png", "--counts", folder / "hard.png"}, "both name"},
      {{"-o", folder / "x.png", "--reference", folder / "./x.png"}, "both name"},
      {{"-o", folder / "dangling.png", "--counts", folder / "made.png"}, "both name"},
      {With(film, {"-o", folder / "f%d.png", "--counts", folder / "f%d.png"}), "f0.png"},
      {With(film, {"-o", folder / "%d.png", "--counts", folder / "1%d.png"}), "10.png"},
      {With(film, {"-o", folder / "f%d.png", "--reference", folder / "link/../f11.png"}), "f11.png"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = Render(With({"--width", "8", "--height", "6", "--iterations", "10"}, c.args));
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"dangling.png", "hard.png", "link", "real.png", "soft.png", "sub"}));
    EXPECT_EQ(Bytes(folder / "real.png"), "keep");
  }
}

TEST(Renderer, BadRequestsAndUnwritableOutputsFailCleanly) {
  Folder folder;
  const std::string out = folder / "out.png";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--width", "0", "-o", out}, 1, "--width"},
      {{"--height", "x", "-o", out}, 1, "--height"},
      {{"--width", "50000", "--height", "50000", "-o", out}, 1, "indexed"},
      {{"--re", "nan", "-o", out}, 1, "--re"},
      {{"--im", "1e5000", "-o", out}, 1, "--im"},
      {{"--scale", "0", "-o", out}, 1, "--scale"},
      {{"--scale", "1e4930", "-o", out}, 1, "out of range"},
      {{"--scale", "1.5x", "-o", out}, 1, "--scale"},
      {{"--iterations", "-1", "-o", out}, 1, "--iterations"},
      {{"--colors", "5", "-o", out}, 1, "--colors"},
      {{"--colors", "plaid", "-o", out}, 1, "--colors"},
      {{"--precision", "q", "-o", out}, 1, "--precision"},
      {{"--bogus", "-o", out}, 1, "--bogus"},
      {{}, 1, "--output"},
      {{"--zoom-to", "0.1", "-o", out}, 1, "--frames"},
      {{"--zoom-to", "0.1", "--frames", "3", "-o", out}, 1, "frame number"},
      {{"--zoom-to", "0.1", "--frames", "3", "-o", folder / "f%d%s.png"}, 1, "exactly one"},
      {{"--zoom-to", "-0.1", "--frames", "3", "-o", folder / "f%d.png"}, 1, "--zoom-to"},
      {{"--zoom-to", "0.1", "--frames", "3", "--frame-range", "2:3", "-o", folder / "f%d.png"}, 1, "--frame-range"},
      {{"--zoom-to", "0.1", "--frames", "3", "--frame-range", "1", "-o", folder / "f%d.png"}, 1, "--frame-range"},
      {{"--zoom-to", "0.1", "--frames", "3", "--frame-range", "0:99999999999999999999", "-o", folder / "f%d.png"},
       1, "--frame-range"},
      {{"--zoom-to", "0.1", "--frames", "3", "--frame-range", "-1:1", "-o", folder / "f%d.png"}, 1, "--frame-range"},
      // A budget the process cannot keep within, refused at once with the one that works.
      {{"--memory", "1", "--width", "400000", "--height", "2", "-o", out}, 1,
       "--memory 1 MiB cannot hold one row of 400000 pixels besides the program: the smallest budget that works is"},
      {{"--memory", "1", "--width", "8", "--height", "8", "-o", out}, 1, "the smallest budget that works is"},
      {{"--memory", "20", "--scale", "1e-30", "--iterations", "1000000", "-o", out}, 1,
       "--memory 20 MiB cannot hold the reference orbit of 1000000 iterations besides the program: the smallest"},
      // Whole numbers are decimal digits; numbers are decimal text at every depth.
      {{"--width", "0x10", "-o", out}, 1, "--width: not a whole number in decimal digits"},
      {{"--width", "1e3", "-o", out}, 1, "--width: not a whole number in decimal digits"},
      {{"--frames", "+3", "--zoom-to", "0.1", "-o", folder / "f%d.png"}, 1, "--frames: not a whole number"},
      {{"--re", "0x1p-3", "-o", out}, 1, "--re: not a decimal number: 0x1p-3 (hex floats"},
      {{"--re", "0x1p-3", "--scale", "1e-30", "-o", out}, 1, "--re: not a decimal number: 0x1p-3 (hex floats"},
      {{"--scale", "0x1p-100", "-o", out}, 1, "--scale: not a decimal number"},
      // Deeper than any view: named as the option that asks for it.
      {{"--scale", "1e-99999", "-o", out}, 1, "--scale 1e-99999: the deepest scale is 1e-4900"},
      {{"--scale", "0e-99999", "-o", out}, 1, "--scale: the scale must not be 0"},
      {{"--zoom-to", "1e-4950", "--frames", "3", "-o", folder / "f%d.png"}, 1,
       "--zoom-to 1e-4950: the deepest scale is 1e-4900"},
      {{"--zoom-to", "1e-99999", "--frames", "3", "-o", folder / "f%d.png"}, 1,
       "--zoom-to 1e-99999: the deepest scale is 1e-4900"},
      {{"--zoom-to", "0.1", "--frames", "3", "-o", folder / "f%d.png", "--counts", folder / "c.bin"}, 1,
       "such as " + folder / "c-%05d.bin"},
      {{"--zoom-to", "0.1", "--frames", "3", "-o", folder / "f%#d.png"}, 1, "exactly one frame number"},
      {{"--width", "8", "--height", "8", "-o", folder.path()}, 4, "Is a directory"},
      {{"--width", "8", "--height", "8", "-o", folder / "missing/out.png"}, 4, "No such file or directory"},
      {{"--width", "8", "--height", "8", "-o", "/dev/full"}, 4, "No space left on device"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = Render(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.front();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // One line, and nothing left behind.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(folder.Names().empty()) << c.args.front();
  }
  // Leading zeros are decimal too, not octal.
  ASSERT_EQ(Render({"--width", "010", "--height", "03", "--iterations", "9", "-o", out}).status, 0);
  EXPECT_EQ(ReadPng(out).width, 10);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Renderer, ABudgetBeyondTheMemoryThereIsEndsWithOneLine) {
  // A 4 GiB budget with the address space capped at 1 GiB: the first band cannot be had.
  Folder folder;
  const ProcessResult run = RunProcess(RENDER_BINARY,
                                       {"--width", "20000", "--height", "20000", "--memory", "4096", "--iterations",
                                        "10", "-o", folder / "poster.png"},
                                       "dummy", rlim_t{1} << 30);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "mandelscope-render: not enough memory for a 20000x20000 picture in bands of 4096 MiB\n");
  EXPECT_TRUE(folder.Names().empty());
}
#endif

TEST(Renderer, AnInterruptedRenderLeavesNothing) {
  Folder folder;
  const std::string out = folder / "poster.png";
  const pid_t child = fork();
  if (child == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    signal(SIGTERM, SIG_DFL);  // a caller may have left it ignored
    // Minutes of work: the interior of the set at a hundred thousand iterations.
    execl(RENDER_BINARY, RENDER_BINARY, "--width", "3000", "--height", "3000", "--iterations", "100000", "-o",
          out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool writing = false;
  for (int poll = 0; poll < 500 && !writing; ++poll) {
    writing = !folder.Names().empty();
    if (!writing) usleep(20000);
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(writing);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(folder.Names().empty());
}

// A link is the user's name for the file it points to: the picture replaces that file,
// in its own folder, and the link stays.
TEST(Renderer, OutputThroughASymbolicLinkReplacesTheFileItNames) {
  Folder folder;
  ASSERT_EQ(mkdir((folder / "pictures").c_str(), 0755), 0);
  for (const std::string& target : {folder / "pictures/view.png", std::string("pictures/view.png")}) {
    std::ofstream(folder / "pictures/view.png") << "an older picture";
    std::remove((folder / "link.png").c_str());
    ASSERT_EQ(symlink(target.c_str(), (folder / "link.png").c_str()), 0);
    const ProcessResult run =
        Render({"--width", "9", "--height", "7", "--iterations", "50", "-o", folder / "link.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat link;
    ASSERT_EQ(lstat((folder / "link.png").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << target;
    EXPECT_EQ(ReadPng(folder / "pictures/view.png").width, 9) << target;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.png", "pictures"}));
    DIR* pictures = opendir((folder / "pictures").c_str());
    int entries = 0;
    while (const dirent* entry = readdir(pictures)) {
      const std::string name = entry->d_name;
      entries += name != "." && name != "..";
    }
    closedir(pictures);
    EXPECT_EQ(entries, 1) << "a temporary file left beside " << target;
  }
  // A link to a file yet to be made makes it; a loop of links is an error, not a free name.
  ASSERT_EQ(symlink("pictures/new.png", (folder / "new.png").c_str()), 0);
  const ProcessResult dangling = Render({"--width", "9", "--height", "7", "--iterations", "50", "-o", folder / "new.png"});
  ASSERT_EQ(dangling.status, 0) << dangling.err;
  EXPECT_EQ(ReadPng(folder / "pictures/new.png").width, 9);
  ASSERT_EQ(symlink("loop.png", (folder / "loop.png").c_str()), 0);
  const ProcessResult loop = Render({"--width", "9", "--height", "7", "-o", folder / "loop.png"});
  EXPECT_EQ(loop.status, 4);
  EXPECT_EQ(loop.err, "mandelscope-render: cannot write " + (folder / "loop.png") + ": Too many levels of symbolic links\n");
  for (const char* name : {"link.png", "new.png", "loop.png"}) {
    struct stat link;
    ASSERT_EQ(lstat((folder / name).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << name;
  }
}

TEST(Renderer, HelpNamesTheOptionsAndAFailedWriteOfItFails) {
  const ProcessResult help = Render({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--re", "--im", "--scale", "--width", "--height", "--iterations", "--colors",
                             "--precision", "--output", "--memory", "--quiet", "--zoom-to", "--frames",
                             "--frame-range"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ProcessResult full = RunProcess("/bin/sh", {"-c", std::string(RENDER_BINARY) + " --help > /dev/full"});
  EXPECT_EQ(full.status, 4);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// The renderer's threads sleep when idle unless the environment chose a policy; the
// runtime reads it as it loads, so only its own report tells what it took (a spin count
// of 0 is the passive policy's). The policy goes in by the shell's "_" entry, or by a
// second start when there is none.
TEST(Renderer, ThreadsSleepWhenIdleUnlessAPolicyIsChosen) {
  Folder folder;
  const struct {
    const char* variable;
    const char* value;  // null: left unset
    const char* shown;
  } cases[] = {{"_", "/usr/bin/mandelscope-render", "GOMP_SPINCOUNT = '0'"},
               {"_", nullptr, "GOMP_SPINCOUNT = '0'"},
               {"OMP_WAIT_POLICY", "active", "OMP_WAIT_POLICY = 'ACTIVE'"},
               {"GOMP_SPINCOUNT", "10", "GOMP_SPINCOUNT = '10'"}};
  // The test's own environment may hold these: they are set aside and put back.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT", "_"}) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    unsetenv(name);
  }
  setenv("OMP_DISPLAY_ENV", "verbose", 1);
  for (const auto& c : cases) {
    if (c.value != nullptr) setenv(c.variable, c.value, 1);
    const ProcessResult run = Render({"--width", "8", "--height", "8", "--quiet", "-o", folder / "p.png"});
    unsetenv(c.variable);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.shown), std::string::npos)
        << c.variable << "=" << (c.value != nullptr ? c.value : "(unset)") << ": " << run.err;
  }
  unsetenv("OMP_DISPLAY_ENV");
  for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
