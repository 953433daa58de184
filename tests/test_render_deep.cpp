// Deep zoom in the renderer: the precision rule that picks it, escape counts for every
// precision, the shared reference orbit and its file, films, and refused requests.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "deep/reference_file.h"
#include "engine/mandel_model.h"
#include "model/view.h"
#include "renderer/deep_source.h"
#include "renderer/frame.h"
#include "renderer/progress.h"
#include "support/deep_stress.h"
#include "support/deep_test_support.h"
#include "support/deep_views.h"
#include "support/png_read.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using namespace deep_test;

ProcessResult Render(const std::vector<std::string>& args) { return RunProcess(RENDER_BINARY, args); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Counts {
  std::string header;
  std::vector<int32_t> values;
};

// A counts file: its first line and the little-endian values after it.
Counts ReadCounts(const std::string& path) {
  const std::string bytes = Bytes(path);
  Counts counts;
  const size_t newline = bytes.find('\n');
  if (newline == std::string::npos) return counts;
  counts.header = bytes.substr(0, newline);
  for (size_t at = newline + 1; at + 4 <= bytes.size(); at += 4) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word |= uint32_t{static_cast<unsigned char>(bytes[at + b])} << (8 * b);
    counts.values.push_back(static_cast<int32_t>(word));
  }
  EXPECT_EQ((bytes.size() - newline - 1) % 4, 0u) << path;
  return counts;
}

std::string Negated(const std::string& text) { return text[0] == '-' ? text.substr(1) : "-" + text; }

// The period-83 mini-brot at 1e-60, as the renderer is asked for it (--im is negated).
std::vector<std::string> DeepView(int width, int height, const std::string& iterations = "2000") {
  return {"--re", deep_views::kNucleus83Re, "--im", Negated(deep_views::kNucleus83Im), "--scale", "1e-60",
          "--width", std::to_string(width), "--height", std::to_string(height), "--iterations", iterations};
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(DeepRender, CountsAreTheDeepPixelsAndAutoChoosesDeep) {
  Folder folder;
  constexpr int kWidth = 33, kHeight = 21;
  for (const char* precision : {"deep", "auto"}) {
    const ProcessResult run = Render(With(DeepView(kWidth, kHeight), {"--precision", precision, "-o",
                                                                      folder / "deep.png", "--counts",
                                                                      folder / (std::string(precision) + ".counts")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "mandelscope-render: deep counts: 693 pixels, 0 recomputed with long double deltas, 0 with "
                       "double-double, 0 with quad-double, 0 in MPFR\n");
  }
  const Counts counts = ReadCounts(folder / "deep.counts");
  EXPECT_EQ(counts.header, "mandelscope-counts 33 21 2000");
  EXPECT_EQ(Bytes(folder / "auto.counts"), Bytes(folder / "deep.counts"));

  const DeepFrame frame = Frame(kWidth, kHeight, 1e-60L, 2000);
  const ReferenceOrbit reference = ComputeReference(deep_views::kNucleus83Re, deep_views::kNucleus83Im,
                                                    ReferenceBits(Spacing(frame), 1), 2000);
  EXPECT_EQ(counts.values, PerturbedCounts<double>(reference, frame, true));
  const Picture picture = ReadPng(folder / "deep.png");
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_EQ(picture.height, kHeight);
}

// On a random view whose perturbed counts are not all right, the renderer writes the
// truth on every determinate pixel, says what it recomputed, and nothing with --quiet.
TEST(DeepRender, CountsAreTheTruthOnARandomView) {
  Folder folder;
  const deep_stress::StressView view = deep_stress::RandomView(12, 16, 12, 20, 30);
  char scale[64];
  std::snprintf(scale, sizeof scale, "%.20Le", view.scale);
  const std::vector<std::string> args = {"--re", view.re, "--im", Negated(view.im), "--scale", scale,
                                         "--width", "16", "--height", "12", "--iterations",
                                         std::to_string(view.iterations), "-o", folder / "view.png",
                                         "--counts", folder / "view.counts"};
  const ProcessResult run = Render(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("mandelscope-render: deep counts: 192 pixels, "), 0u) << run.err;
  EXPECT_EQ(run.err.find(" 0 with double-double"), std::string::npos) << run.err;
  const std::vector<int32_t> truth = deep_stress::Truth(view);
  const std::vector<int32_t> counts = ReadCounts(folder / "view.counts").values;
  ASSERT_EQ(counts.size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i) {
    if (truth[i] != deep_stress::kIndeterminate) {
      EXPECT_EQ(counts[i], truth[i]) << i;
    }
  }
  const ProcessResult quiet = Render(With(args, {"--quiet"}));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// Where long double resolves the view, deep counts are the long double engine's and the
// picture is painted alike (the view is the one the deep tests compare with the engine).
TEST(DeepRender, PictureAndCountsAreTheLongDoubleEnginesWhereItResolves) {
  Folder folder;
  const std::vector<std::string> view = {"--re", "0.00000090723698568241472", "--im", "-0.99999640924027617747034",
                                         "--scale", "1e-12", "--width", "64", "--height", "48",
                                         "--iterations", "300", "--colors", "2"};
  for (const char* precision : {"l", "deep"}) {
    const ProcessResult run = Render(With(view, {"--precision", precision, "-o", folder / (std::string(precision) + ".png"),
                                                 "--counts", folder / (std::string(precision) + ".counts")}));
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_EQ(ReadCounts(folder / "deep.counts").values, ReadCounts(folder / "l.counts").values);
  const Picture deep = ReadPng(folder / "deep.png"), engine = ReadPng(folder / "l.png");
  ASSERT_EQ(deep.words.size(), 64u * 48u);
  // The colours come from z's last bits too, where long double's rounding of c already
  // shows (the engine's z is good to about 1e-6 here): a few pixels may differ.
  size_t differing = 0;
  for (size_t i = 0; i < deep.words.size(); ++i) differing += deep.words[i] != engine.words[i];
  EXPECT_LE(differing, deep.words.size() / 100);
}

TEST(DeepRender, CountsOfTheEngineAreWhatJumpFound) {
  Folder folder;
  // The wide view is cut into tiles of kTileColumns; every column of it has its own
  // counts, from the escaping left end to the set on the right.
  const struct {
    const char *re, *im, *scale;
    int width, height, iterations;
  } cases[] = {
      {"-0.75", "-0.1", "0.05", 37, 23, 300},
      {"-0.5", "-0.55", "0.00025", kTileColumns + 104, 3, 60},
  };
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.width) + " " + std::to_string(c.height);
    const ProcessResult run =
        Render({"--re", c.re, "--im", c.im, "--scale", c.scale, "--width", std::to_string(c.width), "--height",
                std::to_string(c.height), "--iterations", std::to_string(c.iterations), "--precision", "d", "-o",
                folder / "view.png", "--counts", folder / "view.counts"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Position view = ViewAt(std::strtold(c.re, nullptr), -std::strtold(c.im, nullptr),
                                 std::strtold(c.scale, nullptr), c.width, c.height);
    MandelModel<double> engine(c.width, c.height, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
    engine.Jump(c.iterations);
    std::vector<int32_t> expected;
    for (int i = 0; i < engine.PixelCount(); ++i) expected.push_back(engine.alive[i] ? -1 : engine.iterCount[i]);
    const Counts counts = ReadCounts(folder / "view.counts");
    EXPECT_EQ(counts.header, "mandelscope-counts " + size + " " + std::to_string(c.iterations));
    EXPECT_TRUE(counts.values == expected) << size;
  }
}

TEST(DeepRender, ReferenceFileIsReusedAndRefusedForAnotherView) {
  Folder folder;
  const std::string reference = folder / "reference.txt";
  const std::vector<std::string> view = With(DeepView(24, 16), {"--reference", reference});
  ASSERT_EQ(Render(With(view, {"-o", folder / "first.png"})).status, 0);
  std::ifstream saved(reference);
  std::string magic, bitsLine;
  std::getline(saved, magic);
  std::getline(saved, bitsLine);
  EXPECT_EQ(magic, "mandelscope-reference 2");
  EXPECT_EQ(bitsLine, "bits " + std::to_string(ReferenceBits(Spacing(Frame(24, 16, 1e-60L, 2000)), 1)));

  ASSERT_EQ(Render(With(view, {"-o", folder / "again.png"})).status, 0);
  EXPECT_EQ(Bytes(folder / "again.png"), Bytes(folder / "first.png"));

  const struct {
    const char* name;
    std::vector<std::string> args;
  } others[] = {
      {"other limit", With(With(DeepView(24, 16, "2001"), {"--reference", reference}), {})},
      {"other depth", {"--re", deep_views::kNucleus83Re, "--im", Negated(deep_views::kNucleus83Im), "--scale",
                       "1e-70", "--width", "24", "--height", "16", "--iterations", "2000", "--reference", reference}},
      {"other centre", {"--re", "0.0000000000000000000000000000007503922853057276546933065", "--im", "-1",
                        "--scale", "1e-60", "--width", "24", "--height", "16", "--iterations", "2000",
                        "--reference", reference}},
  };
  for (const auto& other : others) {
    const ProcessResult run = Render(With(other.args, {"-o", folder / "other.png"}));
    EXPECT_EQ(run.status, 1) << other.name;
    EXPECT_NE(run.err.find("was made for another view"), std::string::npos) << other.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << other.name;
  }
  std::ofstream(reference) << "not an orbit\n";
  const ProcessResult garbage = Render(With(view, {"-o", folder / "other.png"}));
  EXPECT_EQ(garbage.status, 1);
  EXPECT_NE(garbage.err.find("is not a reference orbit"), std::string::npos) << garbage.err;
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"again.png", "first.png", "reference.txt"}));
}

// A saved reference is input: damaged or replaced by something else, it is refused with
// one line before any work, and nothing is written.
TEST(DeepRender, DamagedOrSpecialReferencesAreRefusedWithOneLine) {
  Folder folder;
  const std::string good = folder / "good.ref";
  ASSERT_EQ(Render(With(DeepView(24, 16), {"--reference", good, "-o", folder / "good.png"})).status, 0);
  const std::string saved = Bytes(good);
  std::remove((folder / "good.png").c_str());
  // The start of value line n (from 1 for the first value, after the six header lines).
  const auto line = [&](int n) {
    size_t at = 0;
    for (int i = 0; i < 6 + n - 1; ++i) at = saved.find('\n', at) + 1;
    return at;
  };
  const auto writeFile = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
  const std::string path = folder / "damaged.ref";
  // What is at a path, without following a link: 0 for nothing.
  const auto kindOf = [](const std::string& at) {
    struct stat info;
    return lstat(at.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
  };
  const struct {
    const char* name;
    std::function<void()> make;
    std::string reference;
    int status;
    const char* reason;
  } cases[] = {
      {"a value changed to zero",
       [&] {
         const size_t at = line(40);
         writeFile(path, saved.substr(0, at) + "0x0p+0 0x0p+0" + saved.substr(saved.find('\n', at)));
       },
       path, 1, "checksum does not match"},
      {"a flipped bit",
       [&] {
         std::string text = saved;
         text[line(40) + 6] ^= 0x02;
         writeFile(path, text);
       },
       path, 1, "is damaged"},
      {"a huge length",
       [&] { writeFile(path, "mandelscope-reference 2\nbits 300\niterations 100000000\nlength 100000001\n"); },
       path, 1, kReferenceForAnotherView},
      {"a pipe with no writer", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, path, 1, "is not a regular file"},
      {"a device", [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, path, 1, "is not a regular file"},
      {"a directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }, path, 1, "is a directory"},
      {"a loop of links",
       [&] {
         ASSERT_EQ(symlink("loop.ref", path.c_str()), 0);
         ASSERT_EQ(symlink("damaged.ref", (folder / "loop.ref").c_str()), 0);
       },
       path, 1, "Too many levels of symbolic links"},
      {"a path through a file", [&] { writeFile(path, "x"); }, path + "/orbit.ref", 1, "Not a directory"},
      {"a missing folder", [] {}, folder / "missing/orbit.ref", 4, "No such file or directory"},
  };
  for (const auto& c : cases) {
    c.make();
    const std::vector<std::string> before = folder.Names();
    const auto kind = kindOf(path);
    const ProcessResult run = RunProcess(
        RENDER_BINARY, With(DeepView(24, 16), {"--reference", c.reference, "-o", folder / "out.png"}), "dummy", 0, 30);
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.reference), std::string::npos) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    // Nothing written, and a link, a pipe or a folder in the reference's place stays so.
    EXPECT_EQ(folder.Names(), before) << c.name;
    EXPECT_EQ(kindOf(path), kind) << c.name;
    std::system(("rm -rf '" + path + "' '" + (folder / "loop.ref") + "'").c_str());
  }
}

// A reference saved through a link that names a file yet to be made: the file is made,
// the link stays. And outputs that cannot be written are found before the orbit is
// computed, so no reference is saved for a run that cannot finish.
TEST(DeepRender, ReferencePathsAreCheckedBeforeTheOrbit) {
  Folder folder;
  ASSERT_EQ(symlink("orbit.ref", (folder / "link.ref").c_str()), 0);
  const ProcessResult linked = Render(With(DeepView(24, 16), {"--reference", folder / "link.ref", "-o",
                                                              folder / "linked.png"}));
  ASSERT_EQ(linked.status, 0) << linked.err;
  struct stat link;
  ASSERT_EQ(lstat((folder / "link.ref").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(Bytes(folder / "orbit.ref").substr(0, 24), "mandelscope-reference 2\n");

  for (const auto& [output, counts] : {std::pair{folder / "missing/out.png", std::string()},
                                       std::pair{folder / "out.png", folder / "missing/out.counts"}}) {
    std::vector<std::string> args = With(DeepView(24, 16), {"--reference", folder / "new.ref", "-o", output});
    if (!counts.empty()) args = With(args, {"--counts", counts});
    const ProcessResult run = Render(args);
    EXPECT_EQ(run.status, 4) << output;
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.ref", "linked.png", "orbit.ref"})) << output;
  }
}

// Frames of a film that dives past long double: rendered in two processes that share one
// saved reference, they are byte for byte those of a single process.
TEST(DeepRender, FilmFramesAreTheSameWhicheverProcessRendersThem) {
  Folder one, two;
  const std::vector<std::string> film = {"--re", "-0.7436438870371587047521915061", "--im",
                                         "-0.1318259042053119704931320564", "--scale", "1e-10", "--zoom-to",
                                         "1e-28", "--frames", "4", "--width", "20", "--height", "14",
                                         "--iterations", "3000"};
  ASSERT_EQ(Render(With(film, {"-o", one / "frame-%d.png", "--counts", one / "counts-%d"})).status, 0);
  const std::string reference = two / "reference.txt";
  ASSERT_EQ(Render(With(film, {"-o", two / "frame-%d.png", "--counts", two / "counts-%d", "--frame-range", "2:3",
                               "--reference", reference})).status, 0);
  ASSERT_EQ(Render(With(film, {"-o", two / "frame-%d.png", "--counts", two / "counts-%d", "--frame-range", "0:1",
                               "--reference", reference})).status, 0);
  for (int frame = 0; frame < 4; ++frame) {
    const std::string name = "frame-" + std::to_string(frame) + ".png";
    EXPECT_EQ(Bytes(two / name), Bytes(one / name)) << name;
    const std::string counts = "counts-" + std::to_string(frame);
    EXPECT_EQ(Bytes(two / counts), Bytes(one / counts)) << counts;
  }
  // The reference has the deepest frame's precision.
  std::ifstream saved(reference);
  std::string line;
  std::getline(saved, line);
  std::getline(saved, line);
  const Position deepest = ViewAt(-0.7436438870371587047521915061L, 0.1318259042053119704931320564L, 1e-28L, 20, 14);
  EXPECT_EQ(line, "bits " + std::to_string(DeepReferenceBits(deepest, 20, 14)));
}

// A band's rows show on the progress line before the band is counted: half once computed
// (a deep band's rows as they are done), the other half as they are written; the line is
// not rewritten more than ten times a second.
TEST(DeepRender, ProgressMovesWithinABand) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    Progress progress(200, stream);
    progress.ShowWithin(100);
    progress.ShowWithin(120);  // too soon after the last line: not shown
    progress.Advance(100);
    usleep(150000);
    progress.ShowWritten(100, 50);
    progress.Finish();
  }
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  std::fclose(stream);
  EXPECT_NE(text.find(" 25% done"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 30% done"), std::string::npos) << text;
  EXPECT_NE(text.find(" 50% done"), std::string::npos) << text;
  EXPECT_NE(text.find(" 87% done"), std::string::npos) << text;
}

TEST(DeepRender, BadRequestsFailWithOneLine) {
  Folder folder;
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"centre not a number", {"--re", "-0.7x", "--precision", "deep"}},
      {"centre not decimal", {"--re", "0x1p-3", "--precision", "deep"}},
      {"imaginary part not decimal", {"--im", "1e", "--precision", "deep"}},
      {"scale 0", {"--scale", "0", "--precision", "deep"}},
      {"beyond the deepest scale", {"--scale", "1e-4901", "--precision", "deep"}},
      {"reference beyond the budget", {"--scale", "1e-30", "--iterations", "10000000", "--memory", "100"}},
      {"counts of a film without a pattern", {"--scale", "1e-20", "--zoom-to", "1e-21", "--frames", "2",
                                              "--counts", folder / "counts"}},
  };
  for (const auto& c : cases) {
    const ProcessResult run =
        Render(With(c.args, {"--width", "8", "--height", "6", "-o", folder / "frame-%d.png"}));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
  }
  EXPECT_TRUE(folder.Names().empty());

  // The deepest scale itself renders.
  const ProcessResult deepest = Render({"--re", "0", "--im", "-1", "--scale", "1e-4900", "--width", "8", "--height",
                                        "6", "--iterations", "200", "-o", folder / "deepest.png"});
  EXPECT_EQ(deepest.status, 0) << deepest.err;
}

}  // namespace
