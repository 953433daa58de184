// The window caption: the command that reopens the view, read back by the explorer's own
// option parser and by the renderer's, and set only when what it shows has changed.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/caption.h"
#include "app/options.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "model/view_text.h"
#include "renderer/render_options.h"
#include "support/same_bits.h"

namespace {

// The words of the caption before " - iteration", as a command line.
std::vector<std::string> CommandWords(const std::string& caption) {
  std::istringstream in(caption.substr(0, caption.find(" - iteration")));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

Settings ParseWords(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  Settings settings;
  EXPECT_EQ(ParseOptions(static_cast<int>(words.size()), argv.data(), settings), ParseResult::kOk);
  return settings;
}

// The value that follows option in the command.
std::string ValueOf(const std::vector<std::string>& words, const std::string& option) {
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == option) return words[i + 1];
  return "";
}

TEST(Caption, ShowsTheCommandAndTheState) {
  struct Case {
    Position view;
    int width, height, iteration;
    char precision;
    int colorIndex;
    const char* text;
  };
  const Case cases[] = {
      {ViewAt(-0.5L, 0.0L, 1, 640, 480), 640, 480, 0, 'l', 0,
       "mandelscope -r -0.5 -i -0 -z 1 - iteration 0, long double, rainbow_sherbet"},
      {ViewAt(0.3, -0.5L, 0.25L, 640, 480), 640, 480, 1234, 'f', 1,
       "mandelscope -r 0.2999999999999999889 -i 0.5 -z 0.25 - iteration 1234, float, circus"},
      {ViewAt(0.375L, -0.0L, 0.0078125L, 800, 600), 800, 600, 7, 'd', 4,
       "mandelscope -r 0.375 -i 0 -z 0.0078125 -x 800 -y 600 - iteration 7, double, hsv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Caption({c.view, c.width, c.height, c.iteration, c.precision, c.colorIndex}), c.text);
  }
}

// A deep view shows its centre's text, which the options read back to every digit, and its
// reference's bits; the renderer's command takes the same text.
TEST(Caption, DeepViewsShowTheirCentresTextAndTheReference) {
  ViewState state{ViewAt(-0.75L, 0.1L, 1e-100L, 640, 480), 640, 480, 42, kDeepLetter, 1};
  state.centerReText = "-0.7500000000000000000000000000000000000001";
  state.centerImText = "0.1000000000000000000000000000000000000003";
  state.referenceBits = 430;
  EXPECT_EQ(Caption(state),
            "mandelscope -r -0.7500000000000000000000000000000000000001 -i "
            "-0.1000000000000000000000000000000000000003 -z 1e-100 - iteration 42, deep, 430-bit reference, circus");
  EXPECT_EQ(RendererCommand(state).substr(0, 116),
            "mandelscope-render --re -0.7500000000000000000000000000000000000001 --im "
            "-0.1000000000000000000000000000000000000003");
}

TEST(Caption, NumbersReadBackThroughBothParsers) {
  // Start views as the explorer builds them, one zoomed in by keys, and one whose centre
  // has bits beyond a double, as pans leave it.
  const Position start = ViewAt(-0.74364388703715, 0.13182590420533, 1.5e-05, 640, 480);
  Position zoomed = ViewAt(0.3, -0.0L, 1, 1024, 768);
  for (int press = 0; press < 30; ++press) {
    zoomed.spanRe *= 0.5f;
    zoomed.spanIm *= 0.5f;
  }
  Position panned = ViewAt(-0.5L, 0.0L, 1, 641, 479);
  panned.centerRe += panned.spanRe * 3 / 641;
  panned.centerIm -= panned.spanIm * 7 / 479;

  struct Case {
    Position view;
    int width, height;
    bool doubleCentre;  // whether atof carries the centre exactly
  };
  for (const Case& c : {Case{start, 640, 480, true}, Case{zoomed, 1024, 768, true}, Case{panned, 641, 479, false}}) {
    const std::string caption = Caption({c.view, c.width, c.height, 1, 'l', 0});
    const std::vector<std::string> words = CommandWords(caption);

    // The explorer: the same Position, the centre as far as atof carries it.
    const Settings settings = ParseWords(words);
    EXPECT_EQ(settings.width, c.width) << caption;
    EXPECT_EQ(settings.height, c.height) << caption;
    const Position reopened = StartPosition(settings);
    const long double re = c.doubleCentre ? c.view.centerRe : static_cast<double>(c.view.centerRe);
    const long double im = c.doubleCentre ? c.view.centerIm : static_cast<double>(c.view.centerIm);
    EXPECT_TRUE(SameBits(reopened.centerRe, re)) << caption;
    EXPECT_TRUE(SameBits(reopened.centerIm, im)) << caption;
    EXPECT_TRUE(SameBits(reopened.spanRe, c.view.spanRe)) << caption;
    EXPECT_TRUE(SameBits(reopened.spanIm, c.view.spanIm)) << caption;

    // The renderer reads long double text: the centre exactly, always.
    long double readRe = 0, readIm = 0, readScale = 0;
    ASSERT_TRUE(ReadNumber(ValueOf(words, "-r"), readRe));
    ASSERT_TRUE(ReadNumber(ValueOf(words, "-i"), readIm));
    ASSERT_TRUE(ReadNumber(ValueOf(words, "-z"), readScale));
    const Position rendered = ViewAt(readRe, -readIm, readScale, c.width, c.height);
    EXPECT_TRUE(SameBits(rendered.centerRe, c.view.centerRe)) << caption;
    EXPECT_TRUE(SameBits(rendered.centerIm, c.view.centerIm)) << caption;
    EXPECT_TRUE(SameBits(rendered.spanIm, c.view.spanIm)) << caption;
  }
}

TEST(Caption, ExactNumbersAreShortAndExact) {
  EXPECT_EQ(ExactNumber(0.5L), "0.5");
  EXPECT_EQ(ExactNumber(-0.0L), "-0");
  EXPECT_EQ(ExactNumber(1e-300L), "1e-300");
  const long double third = 1.0L / 3;
  EXPECT_EQ(ExactNumber(third), "0.33333333333333333334");
  EXPECT_TRUE(SameBits(std::strtold(ExactNumber(third).c_str(), nullptr), third));
  // About one long double in a hundred needs all 21 digits: 20 read back as a neighbour.
  for (const char* text : {"0.111840497100900438103", "-1.33120974494666314926e-17"}) {
    const long double value = std::strtold(text, nullptr);
    EXPECT_EQ(ExactNumber(value), text);
    EXPECT_TRUE(SameBits(std::strtold(ExactNumber(value).c_str(), nullptr), value)) << text;
  }
}

std::vector<std::string> captions;
double fakeNow = 0;
void Record(const char* caption) { captions.push_back(caption); }
double FakeNow() { return fakeNow; }

TEST(Caption, SetOnlyWhenWhatItShowsChanges) {
  captions.clear();
  fakeNow = 100;
  AbstractModel model(16, 12, ViewAt(-0.5L, 0.0L, 1, 16, 12));
  CaptionKeeper keeper(Record, FakeNow);
  keeper.Update(model);
  keeper.Update(model);
  ASSERT_EQ(captions.size(), 1u);

  // A new scheme or view shows at once; the iteration alone at most every interval.
  model.ChangeColors();
  keeper.Update(model);
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_NE(captions.back().find("circus"), std::string::npos);
  model.Step();
  keeper.Update(model);
  EXPECT_EQ(captions.size(), 2u) << captions.back();
  fakeNow += 2 * kCaptionInterval;
  keeper.Update(model);
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_NE(captions.back().find("iteration 1,"), std::string::npos);
  model.Zoom(0.5f);
  keeper.Update(model);
  ASSERT_EQ(captions.size(), 4u);
  EXPECT_NE(captions.back().find("-z 0.5 "), std::string::npos) << captions.back();
}

}  // namespace
