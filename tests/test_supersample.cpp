// Supersampling and the continuous colourings in the renderer: K = 1 is the picture as it
// always was, K = 3 the average in linear light of nine pictures moved by thirds of a
// pixel, in bands and deep too; the counts are the middle sample's; bad palettes fail.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "deep/reference.h"
#include "model/view.h"
#include "renderer/deep_source.h"
#include "renderer/frame.h"
#include "support/deep_views.h"
#include "support/png_read.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

ProcessResult Render(const std::vector<std::string>& args) { return RunProcess(RENDER_BINARY, args); }

// Reads the file whole and unconverted, for byte-for-byte comparison. A file that cannot be opened
// gives an empty string, so two absent files would compare equal; the renderer's status is checked
// as well.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Rows first to first + count - 1, three bytes a pixel with no padding between rows, so the
// results of adjoining bands can be joined end to end.
std::vector<uint8_t> Produced(BandSource& source, const FrameSpec& spec, int first, int count) {
  std::vector<uint8_t> rgb(static_cast<size_t>(spec.width) * count * 3);
  source.Produce(first, count, rgb.data(), nullptr);
  return rgb;
}

// The sRGB transfer both ways, as the standard gives it.
double Linear(int byte) {
  // The curve has a straight piece near black: byte 10 is 0.0392 and is divided by 12.92, byte 11
  // is 0.0431 and takes the power.
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The inverse of Linear. The value is clamped to 0..255 before rounding, so the caller's cast to a
// byte cannot wrap.
int Encoded(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(std::fmin(std::fmax(v * 255, 0.0), 255.0)));
}

// The average in linear light of pictures, summed in the order given.
std::vector<uint8_t> Average(const std::vector<std::vector<uint8_t>>& pictures) {
  // Needs at least one picture, and all of the first one's size. Black and white average to 0.5 in
  // linear light, which encodes as 188, where averaging the bytes themselves would give about 128.
  std::vector<uint8_t> out(pictures[0].size());
  for (size_t i = 0; i < out.size(); ++i) {
    double sum = 0;
    // Floating-point sums depend on their order and the tests compare exact bytes, so callers list
    // the pictures row by row of the samples.
    for (const std::vector<uint8_t>& picture : pictures) sum += Linear(picture[i]);
    out[i] = static_cast<uint8_t>(Encoded(sum / static_cast<double>(pictures.size())));
  }
  return out;
}

// Continuous colours over the built-in fire gradient, with distance shading on request. The result
// is shared and const, so copies of a FrameSpec can all point at the same one.
std::shared_ptr<const ContinuousColors> Smooth(bool distance) {
  auto colors = std::make_shared<ContinuousColors>();
  colors->smooth = true;
  colors->distance = distance;
  BuiltInGradient("fire", colors->gradient);
  colors->scale = 0.1;
  return colors;
}

// Builds the expected picture from nine separate plain renders, then asks one supersampled source
// for the same view and demands equal bytes.
TEST(Supersample, NineSamplesAreTheAverageOfNineMovedPictures) {
  constexpr int kWidth = 23, kHeight = 17, kIterations = 400;
  const Position view = ViewAt(-0.745L, 0.112L, 0.004L, kWidth, kHeight);
  struct Case {
    Precision precision;
    int colorIndex;
    std::shared_ptr<const ContinuousColors> colors;
  };
  // A null colors pointer leaves the colouring to the numbered scheme; the two smooth cases run
  // with and without distance shading.
  const Case cases[] = {{Precision::kFloat, 2, nullptr},
                        {Precision::kDouble, 0, Smooth(false)},
                        {Precision::kLongDouble, 4, nullptr},
                        {Precision::kDouble, 0, Smooth(true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(PrecisionName(c.precision));
    const FrameSpec one{view, kWidth, kHeight, kIterations, c.colorIndex, c.precision, 1, c.colors};
    // The nine pictures, each a plain one of the view moved by -1/3, 0 or 1/3 of a pixel,
    // row by row of the samples.
    std::vector<std::vector<uint8_t>> moved;
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        FrameSpec shifted = one;
        // spanRe / kWidth is one pixel, so at width 23 the step is spanRe / 69: column 0 moves the
        // centre by minus a third of a pixel, column 1 not at all, column 2 by plus a third.
        shifted.view.centerRe += view.spanRe * (column - 1) / (3.0L * kWidth);
        shifted.view.centerIm += view.spanIm * (row - 1) / (3.0L * kHeight);
        moved.push_back(Produced(*MakeEngineSource(shifted), shifted, 0, kHeight));
      }
    }
    FrameSpec nine = one;
    nine.supersample = 3;
    const std::unique_ptr<BandSource> source = MakeSupersampledSource(nine, MakeEngineSource(nine));
    const std::vector<uint8_t> whole = Produced(*source, nine, 0, kHeight);
    EXPECT_TRUE(whole == Average(moved));
    // moved[4] is row 1, column 1, the picture that was not moved. A source that ignored
    // supersample would return just that.
    EXPECT_FALSE(whole == moved[4]);
    // In bands, the same rows.
    std::vector<uint8_t> banded = Produced(*source, nine, 0, 5);
    // The same source is asked again, now for rows 0 to 4 and then 5 to 16, so a band must not
    // depend on what was produced before it.
    const std::vector<uint8_t> rest = Produced(*source, nine, 5, kHeight - 5);
    banded.insert(banded.end(), rest.begin(), rest.end());
    EXPECT_TRUE(banded == whole);
  }
}

TEST(Supersample, DeepSamplesAreAveragedLikeTheEngines) {
  // A deep view's samples are the deep pictures of the offsets moved by the sample.
  constexpr int kWidth = 19, kHeight = 13, kIterations = 3000;
  const char* re = deep_views::kNucleus83Re;
  const char* im = deep_views::kNucleus83Im;
  // At a scale of 1e-60 a long double cannot hold the centre's digits. The view carries only the
  // rounded centre and the spans; the full digits reach the reference orbit as text.
  FrameSpec spec{ViewAt(std::strtold(re, nullptr), std::strtold(im, nullptr), 1e-60L, kWidth, kHeight),
                 kWidth, kHeight, kIterations, 1, Precision::kDeep, 2, Smooth(false)};
  // The bits are asked for the grid of samples, 38 by 26, not of pixels, because neighbouring
  // samples lie closer together than neighbouring pixels.
  const long bits = DeepReferenceBits(spec.view, kWidth * 2, kHeight * 2);
  const ReferenceOrbit reference = ComputeReference(re, im, bits, kIterations);
  std::vector<std::vector<uint8_t>> samples;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
      // Each sample picture comes from a fresh source on the same reference orbit, so the
      // comparison below differs only in who does the averaging.
      MakeDeepSource(spec, reference)->ProduceSample(0, kHeight, SubPixel{column, row, 2}, rgb.data(), nullptr);
      samples.push_back(rgb);
    }
  }
  const std::unique_ptr<BandSource> source = MakeSupersampledSource(spec, MakeDeepSource(spec, reference));
  const std::vector<uint8_t> whole = Produced(*source, spec, 0, kHeight);
  EXPECT_TRUE(whole == Average(samples));
  // Opposite corner samples must differ; if the sub-pixel were ignored, all four would be equal
  // and their average would match trivially.
  EXPECT_FALSE(samples[0] == samples[3]);
}

TEST(Supersample, OneIsTodaysPictureAndCountsAreTheMiddleSamples) {
  Folder folder;
  const std::vector<std::string> view = {"--re", "-0.7436", "--im", "-0.1318", "--scale", "0.002", "--width",
                                         "41", "--height", "27", "--iterations", "600", "--precision", "d",
                                         "--quiet"};
  // Appends the extra arguments to the common view, so the runs differ only in what each call
  // names.
  auto run = [&](const std::vector<std::string>& more) {
    std::vector<std::string> args = view;
    args.insert(args.end(), more.begin(), more.end());
    const ProcessResult result = Render(args);
    EXPECT_EQ(result.status, 0) << result.err;
  };
  run({"-o", folder / "plain.png", "--counts", folder / "plain.counts"});
  run({"--supersample", "1", "-o", folder / "one.png"});
  run({"--supersample", "3", "-o", folder / "three.png", "--counts", folder / "three.counts"});
  EXPECT_EQ(Bytes(folder / "one.png"), Bytes(folder / "plain.png"));
  // With K = 3 the middle sample lies on the pixel's own centre, where the plain picture takes its
  // only one, so the two counts files match byte for byte.
  EXPECT_EQ(Bytes(folder / "three.counts"), Bytes(folder / "plain.counts"));
  // The same picture in bands of 4 rows (a budget that small is below what the program
  // itself holds, so the bands are asked for directly).
  FrameSpec spec{ViewAt(-0.7436L, 0.1318L, 0.002L, 41, 27), 41, 27, 600, 0, Precision::kDouble};
  spec.supersample = 3;
  const std::unique_ptr<BandSource> source = MakeSupersampledSource(spec, MakeEngineSource(spec));
  std::string error;
  // 27 rows in bands of 4 make six full bands and a last one of 3.
  ASSERT_TRUE(RenderFrame(spec, *source, 4, folder / "banded.png", nullptr, error)) << error;
  EXPECT_EQ(Bytes(folder / "banded.png"), Bytes(folder / "three.png"));
  EXPECT_NE(Bytes(folder / "three.png"), Bytes(folder / "plain.png"));
}

TEST(Supersample, DeepDistanceShadingIsTheLongDoubleEnginesWhereBothResolve) {
  // The deep pixels' derivative comes from the perturbation, the engine's from iterating
  // again: two ways to the same estimate, so the shading agrees but for rounding.
  Folder folder;
  // At 1e-12 a pixel is still many orders of magnitude coarser than the long double's rounding, so
  // both engines can tell neighbouring pixels apart.
  const std::vector<std::string> view = {"--re", "0.00000090723698568241472", "--im", "-0.99999640924027617747034",
                                         "--scale", "1e-12", "--width", "64", "--height", "48",
                                         "--iterations", "300", "--distance", "--quiet"};
  for (const char* precision : {"l", "deep"}) {
    std::vector<std::string> args = view;
    args.insert(args.end(), {"--precision", precision, "-o", folder / (std::string(precision) + ".png")});
    const ProcessResult result = Render(args);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  const Picture engine = ReadPng(folder / "l.png"), deep = ReadPng(folder / "deep.png");
  ASSERT_EQ(engine.words.size(), deep.words.size());
  int differing = 0, shaded = 0;
  for (size_t i = 0; i < engine.words.size(); ++i) {
    // Only the lowest byte of each 0xRRGGBB word, the blue, is compared.
    const int a = static_cast<int>(engine.words[i] & 0xff), b = static_cast<int>(deep.words[i] & 0xff);
    // A difference of 4 levels still passes and 5 counts as differing; up to 10 of the 3072 pixels
    // may do so.
    if (std::abs(a - b) > 4) ++differing;
    // Counts the engine's mid-tones, since two blank pictures would also agree.
    if (a > 0 && a < 250) ++shaded;
  }
  EXPECT_GT(shaded, 20);  // the boundary is drawn
  EXPECT_LE(differing, 10) << "of " << engine.words.size();
}

TEST(Supersample, BadRequestsFailWithOneLine) {
  Folder folder;
  {
    std::ofstream(folder / "empty.gpl") << "GIMP Palette\nName: none\n";
    std::ofstream(folder / "bad.txt") << "ff0000\nnot a colour\n";
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The last case has 2000000000 pixels, which an int can count, but doubled across they make
  // 4000000000 samples, more than 2147483647.
  const Case cases[] = {
      {{"--colors", "smooth", "--palette", folder / "empty.gpl"},
       "--palette " + folder / "empty.gpl" + ": holds no colour"},
      {{"--colors", "smooth", "--palette", folder / "bad.txt"},
       "--palette " + folder / "bad.txt" + ": line 2 is not a colour RRGGBB or #RRGGBB"},
      {{"--colors", "smooth", "--palette", folder / "none.gpl"},
       "--palette " + folder / "none.gpl" + ": No such file or directory"},
      {{"--colors", "smooth", "--inside", "12345"}, "--inside 12345: not a colour RRGGBB"},
      {{"--colors", "2", "--distance"}, "--distance shades --colors smooth or draws alone, not the scheme 2"},
      {{"--palette", "fire"}, "--palette needs --colors smooth or --distance"},
      {{"--supersample", "17"}, "--supersample: Value 17 not in range 1 to 16"},
      {{"--width", "2000000000", "--height", "1", "--supersample", "2"},
       "--supersample 2 takes more samples across than can be indexed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The small default size is left out for the case that brings its own, which would otherwise
    // name width and height twice.
    if (c.args[0] != "--width") args.insert(args.end(), {"--width", "8", "--height", "8"});
    args.insert(args.end(), {"-o", folder / "out.png"});
    const ProcessResult result = Render(args);
    EXPECT_EQ(result.status, 1) << c.message;
    // Comparing the whole of standard error also rules out any further line.
    EXPECT_EQ(result.err, "mandelscope-render: " + c.message + "\n");
  }
  // Checked after all the cases: an out.png or partial file left by any of them would show up
  // here.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bad.txt", "empty.gpl"}));
}

}  // namespace
