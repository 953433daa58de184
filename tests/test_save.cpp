// Saving the window: the file's name and texts, its pixels exactly the window's, failures
// that say why and leave nothing behind, and the renderer reading the view back with
// --from, its own options overriding the file's.

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/loop.h"
#include "app/save.h"
#include "files/png_file.h"
#include "files/png_text.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "model/view_text.h"
#include "renderer/render_options.h"
#include "support/png_read.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

// mandelscope-YYYYMMDD-HHMMSS.png: '#' stands for any digit.
bool IsDatedName(const std::string& name) {
  const std::string pattern = "mandelscope-########-######.png";
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (pattern[i] == '#' ? !digit : name[i] != pattern[i]) return false;
  }
  return true;
}

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The surface's pixels as 0xRRGGBB words, as a PNG of it holds them.
std::vector<uint32_t> ScreenWords(SDL_Surface* screen) {
  std::vector<uint32_t> words;
  SDL_LockSurface(screen);
  for (int y = 0; y < screen->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(screen->pixels) + y * screen->pitch);
    for (int x = 0; x < screen->w; ++x) {
      Uint8 r, g, b;
      SDL_GetRGB(row[x], screen->format, &r, &g, &b);
      words.push_back(uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
  }
  SDL_UnlockSurface(screen);
  return words;
}

std::string TextOf(const std::string& path, const std::string& key) {
  PngTexts texts;
  std::string error;
  if (!ReadPngTexts(path, texts, error)) return "unreadable: " + error;
  for (const auto& text : texts) {
    if (text.first == key) return text.second;
  }
  return "missing";
}

// Runs the current folder's save to its end, a few rows at a time as the loop does.
bool FinishSave(PictureSave& save) {
  bool ok = true;
  while (save.Active()) ok = save.Continue(5) && ok;
  return ok;
}

TEST(SaveTexts, NameTheViewForBothPrograms) {
  const ViewState state{ViewAt(-0.75L, -0.125L, 0.25L, 320, 240), 320, 240, 1234, 'd', 2};
  const PngTexts texts = SaveTexts(state);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].first, "mandelscope");
  EXPECT_EQ(texts[0].second, "mandelscope -r -0.75 -i 0.125 -z 0.25 -x 320 -y 240");
  EXPECT_EQ(texts[1].first, "mandelscope-render");
  EXPECT_EQ(texts[1].second,
            "mandelscope-render --re -0.75 --im 0.125 --scale 0.25 --width 320 --height 240 --iterations 1234 "
            "--colors blue_ice --precision window");
  // A deep centre's digits go to the renderer as they are, the imaginary part negated.
  const PngTexts deep = SaveTexts(state, "-0.7500000000000000000000000001", "0.1250000000000000000000000003");
  EXPECT_EQ(deep[1].second.rfind("mandelscope-render --re -0.7500000000000000000000000001 --im "
                                 "-0.1250000000000000000000000003 --scale 0.25 ",
                                 0),
            0u)
      << deep[1].second;
  EXPECT_NE(SaveTexts(state, "-1", "-0.5")[1].second.find("--im 0.5 "), std::string::npos);
  // A count below 0 (a step back past the start) renders as 0 iterations.
  const ViewState below{ViewAt(-0.5L, 0, 1, 640, 480), 640, 480, -17, 'f', 0};
  EXPECT_NE(SaveTexts(below)[1].second.find("--iterations 0 "), std::string::npos);

  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 18;
  noon.tm_hour = 23;
  noon.tm_min = 5;
  noon.tm_sec = 9;
  noon.tm_isdst = -1;
  EXPECT_EQ(SaveFileName(std::mktime(&noon)), "mandelscope-20261218-230509.png");
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = SDL_SetVideoMode(kWidth, kHeight, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }

  Folder folder;
  char previous[4096] = {};
  SDL_Surface* screen = nullptr;
};

// The s key: the window's pixels exactly, under the dated name, complete only at the end,
// and the renderer's --from paints the same picture again.
TEST_F(SaveTest, TheKeySavesTheWindowAndTheRendererPaintsItAgain) {
  AbstractModel model(kWidth, kHeight, ViewAt(-0.75L, -0.1L, 0.5L, kWidth, kHeight));
  model.Jump(60);
  model.ChangeColors();
  model.Draw(screen);
  LoopState state;
  float frameRate = 30;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_s;
  HandleEvent(key, state, frameRate, screen, model);
  ASSERT_TRUE(state.save.Active()) << state.save.Error();
  const std::string name = state.save.Path();
  EXPECT_TRUE(IsDatedName(name)) << name;
  EXPECT_EQ(state.notice, "mandelscope: saving " + name);
  ASSERT_TRUE(state.save.Continue(1));
  EXPECT_EQ(access(name.c_str(), F_OK), -1) << "only a complete picture has its name";
  // A second key while the first is written is dropped, not queued.
  HandleEvent(key, state, frameRate, screen, model);
  EXPECT_EQ(state.save.Path(), name);
  ASSERT_TRUE(FinishSave(state.save)) << state.save.Error();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{name});

  const Picture saved = ReadPng(name);
  EXPECT_EQ(saved.width, kWidth);
  EXPECT_EQ(saved.height, kHeight);
  EXPECT_EQ(saved.words, ScreenWords(screen));
  const ViewState view{model.GetPos(), kWidth, kHeight, 60, model.precision, 1};
  EXPECT_EQ(TextOf(name, "mandelscope"), ExplorerCommand(view));
  EXPECT_EQ(TextOf(name, "mandelscope-render"), RendererCommand(view));

  const ProcessResult render = RunProcess(RENDER_BINARY, {"--from", name, "-o", "again.png", "--quiet"});
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(ReadPng("again.png").words, saved.words);
  // Saved again within the same second, the picture takes the next free name.
  EXPECT_NE(SaveFileName(std::time(nullptr)), name);
}

// An unwritable folder and a full disk: the reason in the error, nothing left behind.
TEST_F(SaveTest, FailuresSayWhyAndLeaveNoFile) {
  PictureSave save;
  const PngTexts texts{{"mandelscope", "mandelscope"}};
  EXPECT_FALSE(save.Start(screen, folder / "missing/picture.png", texts));
  EXPECT_NE(save.Error().find("cannot write " + (folder / "missing/picture.png")), std::string::npos) << save.Error();
  EXPECT_FALSE(save.Active());

  ASSERT_EQ(mkdir("locked", 0500), 0);
  if (access("locked", W_OK) != 0) {  // root may write anywhere
    EXPECT_FALSE(save.Start(screen, "locked/picture.png", texts));
    EXPECT_NE(save.Error().find("Permission denied"), std::string::npos) << save.Error();
  }

  if (access("/dev/full", W_OK) == 0) {
    bool ok = save.Start(screen, "/dev/full", texts);
    if (ok) ok = FinishSave(save);
    EXPECT_FALSE(ok);
    EXPECT_NE(save.Error().find("No space left on device"), std::string::npos) << save.Error();
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"locked"});

  // The key reports the failure in the title and on standard error: here the current
  // folder has been removed.
  ASSERT_EQ(mkdir("gone", 0700), 0);
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir((folder / "gone").c_str()), 0);
  AbstractModel model(kWidth, kHeight, ViewAt(-0.5L, 0, 1, kWidth, kHeight));
  LoopState state;
  float frameRate = 30;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_s;
  ::testing::internal::CaptureStderr();
  HandleEvent(key, state, frameRate, screen, model);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(state.save.Active());
  EXPECT_EQ(state.notice.rfind("mandelscope: cannot write mandelscope-", 0), 0u) << state.notice;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
}

// A PNG with the given texts and no other content of note.
void WritePng(const std::string& path, const PngTexts& texts) {
  PngFile png;
  ASSERT_TRUE(png.Open(path, 2, 1, texts));
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(png.WriteRow(row));
  ASSERT_TRUE(png.Finish());
}

ParseOutcome Parse(std::vector<std::string> args, RenderOptions& options, int& status) {
  args.insert(args.begin(), "mandelscope-render");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  return ParseRenderOptions(static_cast<int>(argv.size()), argv.data(), options, status);
}

TEST_F(SaveTest, FromReadsTheViewAndTheCommandLineOverridesIt) {
  const std::string command =
      "mandelscope-render --re -0.75 --im 0.125 --scale 0.25 --width 320 --height 240 --iterations 1234 "
      "--colors blue_ice --precision window";
  WritePng("saved.png", {{"mandelscope", "mandelscope -r -0.75"}, {"mandelscope-render", command}});
  RenderOptions read;
  int status = -1;
  ASSERT_EQ(Parse({"--from", "saved.png", "-o", "x.png"}, read, status), ParseOutcome::kRender);
  EXPECT_EQ(read.centerRe, -0.75L);
  EXPECT_EQ(read.centerIm, -0.125L);
  EXPECT_EQ(read.scale, 0.25L);
  EXPECT_EQ(read.width, 320);
  EXPECT_EQ(read.height, 240);
  EXPECT_EQ(read.iterations, 1234);
  EXPECT_EQ(read.colorIndex, 2);
  EXPECT_EQ(read.precisionRule, PrecisionRule::kWindow);

  RenderOptions overridden;
  ASSERT_EQ(Parse({"--width", "20", "--from=saved.png", "--height", "10", "--iterations", "5", "--colors", "0",
                   "--precision", "l", "-o", "x.png"},
                  overridden, status),
            ParseOutcome::kRender);
  EXPECT_EQ(overridden.width, 20);
  EXPECT_EQ(overridden.height, 10);
  EXPECT_EQ(overridden.iterations, 5);
  EXPECT_EQ(overridden.colorIndex, 0);
  EXPECT_EQ(overridden.precision, Precision::kLongDouble);
  EXPECT_EQ(overridden.centerRe, -0.75L) << "what the command line leaves alone comes from the file";
}

// Files that hold no view of the explorer's are refused in one line with status 1.
TEST_F(SaveTest, FromRefusesFilesWithoutAView) {
  WritePng("plain.png", {});
  WritePng("other.png", {{"mandelscope-render", "mandelscope-render --output elsewhere.png"}});
  WritePng("foreign.png", {{"mandelscope-render", "rm -rf /"}});
  WritePng("bad-number.png", {{"mandelscope-render", "mandelscope-render --re nonsense"}});
  std::FILE* text = std::fopen("text.png", "w");
  ASSERT_NE(text, nullptr);
  std::fputs("not a picture\n", text);
  std::fclose(text);
  struct Case {
    std::string file, reason;
  };
  const Case cases[] = {
      {"absent.png", "cannot open"},
      {"text.png", "not a PNG file"},
      {"plain.png", "no view saved by mandelscope"},
      {"other.png", "cannot be read"},
      {"foreign.png", "not a mandelscope-render command"},
      {"bad-number.png", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult run = RunProcess(RENDER_BINARY, {"--from", c.file, "-o", "out.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("mandelscope-render: --from " + c.file + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(access("out.png", F_OK), -1);
  }
}

}  // namespace
