// The key bindings: each key with its modifiers, the pan and zoom follow-ups, step back,
// single step, steps per frame, the frame-rate steps and quit.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/loop.h"
#include "app/options.h"
#include "app/settings.h"
#include "model/abstract_model.h"
#include "support/render_test_support.h"
#include "support/same_bits.h"
#include "support/shell_events.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// No colour function paints this, so a pixel still holding it was not drawn.
constexpr Uint32 kUnpainted = 0x00abcdef;

Position SmallView() { return SmallStartView(kWidth, kHeight); }



// Each test gets a fresh fixture, so the model, loop state and frame rate start over. Press builds
// a key event and Handle runs it through HandleEvent, FinishQueue and FinishWork in that order, so
// assertions see the settled result and not a half-done jump. Several tests move a second model,
// the twin, by direct calls and compare the two.
class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = SDL_SetVideoMode(kWidth, kHeight, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
  }

  // A key and the jump it may start, made to its end as the passes after it would.
  void Press(SDLKey sym, int mod = KMOD_NONE) { Handle(KeyEvent(sym, mod), state, model); }
  // The loop state and model are parameters so that a test can bring its own, while frameRate,
  // screen and clock are the fixture's. A fatal assertion in here leaves just this helper; the
  // calling test goes on.
  void Handle(const SDL_Event& event, LoopState& loop, AbstractModel& target) {
    HandleEvent(event, loop, frameRate, screen, target);
    FinishQueue(loop, screen, target);
    ASSERT_TRUE(FinishWork(loop, screen, target, clock, 0));
  }

  void FillScreen(Uint32 value) {
    ASSERT_EQ(SDL_LockSurface(screen), 0);
    auto* pixels = static_cast<Uint32*>(screen->pixels);
    // The pitch is in bytes and a pixel takes 4, so this also fills any padding at the row ends.
    for (int i = 0; i < screen->h * screen->pitch / 4; ++i) pixels[i] = value;
    SDL_UnlockSurface(screen);
  }

  int UnpaintedPixels() {
    int count = 0;
    SDL_LockSurface(screen);
    const auto* pixels = static_cast<const Uint32*>(screen->pixels);
    // Rows are read back to back without the pitch, which is right as long as a row is exactly 64
    // * 4 = 256 bytes.
    for (int i = 0; i < kWidth * kHeight; ++i) count += pixels[i] == kUnpainted;
    SDL_UnlockSurface(screen);
    return count;
  }

  SDL_Surface* screen = nullptr;
  AbstractModel model{kWidth, kHeight, SmallView()};
  LoopState state;
  float frameRate = 30;
  Clock clock;
};

TEST_F(KeysTest, StepBackDeltaFollowsShiftAndCtrlOnly) {
  struct Case {
    int mod;
    int start;
    int target;
  };
  // The step back is 1 plain, 5 with Shift, 20 with Ctrl and 100 with both, left or right key
  // alike: 300 becomes 200. Caps, Num, Alt, Meta and Mode change nothing. At the smallest int the
  // target stays put, since subtracting 1 would overflow.
  const Case cases[] = {
      {KMOD_NONE, 30, 29},
      {KMOD_LSHIFT, 30, 25},
      {KMOD_RSHIFT, 30, 25},
      {KMOD_LCTRL, 30, 10},
      {KMOD_RCTRL, 30, 10},
      {KMOD_LCTRL | KMOD_RSHIFT, 300, 200},
      {KMOD_CAPS, 30, 29},
      {KMOD_LALT, 30, 29},
      {KMOD_RALT | KMOD_NUM | KMOD_LMETA | KMOD_MODE, 30, 29},
      {KMOD_CAPS | KMOD_LSHIFT, 30, 25},
      // Below 0 the target is passed on unchanged.
      {KMOD_LCTRL, 3, -17},
      {KMOD_LCTRL | KMOD_LSHIFT, 0, -100},
      {KMOD_NONE, std::numeric_limits<int>::min(), std::numeric_limits<int>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mod " + std::to_string(c.mod) + " at " + std::to_string(c.start));
    // Start from a blank view, not from what the row before left, which may be negative: the row
    // from 3 ends at -17.
    model.Clear();
    model.Jump(c.start);
    Press(SDLK_COMMA, c.mod);
    EXPECT_EQ(model.GetCurIter(), c.target);
    // The view was cleared first: no pixel is deeper than the target.
    ASSERT_EQ(model.precision, 'l');
    const MandelModel<long double>& engine = *model.longDoubleModel;
    int deepest = 0;
    // With a target below 0 no pixel may hold any iterations, hence the bound of max(target, 0)
    // below.
    for (int i = 0; i < engine.PixelCount(); ++i) deepest = std::max(deepest, engine.iterCount[i]);
    EXPECT_LE(deepest, std::max(c.target, 0));
  }
  EXPECT_EQ(state.visIter, 0) << "only the zoom keys set visIter";
}

TEST_F(KeysTest, FrameRateSequences) {
  struct Case {
    SDLKey key;
    float start;
    std::vector<float> rates;
  };
  // Going down takes off a third, rounded to a whole number: 20 loses 7, 13 loses 4, and 1 loses
  // nothing, so it stays. From 1.5 a whole 1 comes off, which leaves 0.5. Going up adds 1 through
  // 5 and from 6 on a half, rounded up: 9 gains 5, 21 gains 11. A rate of 0 stays 0 both ways.
  const Case cases[] = {
      {SDLK_LEFTBRACKET, 30, {20, 13, 9, 6, 4, 3, 2, 1, 1}},
      {SDLK_RIGHTBRACKET, 1, {2, 3, 4, 5, 6, 9, 14, 21, 32}},
      {SDLK_RIGHTBRACKET, 30, {45, 68, 102, 153}},
      {SDLK_LEFTBRACKET, 0, {0, 0}},
      {SDLK_RIGHTBRACKET, 0, {0, 0}},
      {SDLK_LEFTBRACKET, 1.5f, {0.5f, 0.5f}},
      // Beyond every int the truncation still works in floating point.
      {SDLK_LEFTBRACKET, 6e9f, {4e9f}},
      {SDLK_RIGHTBRACKET, 4e9f, {6e9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " from " + std::to_string(c.start));
    frameRate = c.start;
    std::vector<float> rates;
    for (size_t press = 0; press < c.rates.size(); ++press) {
      // Ctrl and Caps are held to show that they do not turn the bracket into the steps-per-frame
      // key; Shift alone does that.
      Press(c.key, KMOD_LCTRL | KMOD_CAPS);
      rates.push_back(frameRate);
    }
    EXPECT_EQ(rates, c.rates);
    EXPECT_EQ(state.stepsPerFrame, 1);
  }
}

TEST_F(KeysTest, FrameRateGrowsToTheLargestFloatAndComesBackDown) {
  frameRate = 30;
  // Growing by half, 30 needs about 211 presses to reach the largest float. The presses left over
  // check that the rate stays there and does not become infinite, which is why the comparison
  // allows equality.
  for (int press = 0; press < 300; ++press) {
    const float before = frameRate;
    Press(SDLK_RIGHTBRACKET);
    ASSERT_GE(frameRate, before);
  }
  EXPECT_EQ(frameRate, std::numeric_limits<float>::max());
  Press(SDLK_LEFTBRACKET);
  EXPECT_EQ(frameRate, 0x1.555554p+127f) << "the largest float, 0x1.fffffep+127, divided by 1.5 exactly";
  // Coming down takes about 218 presses, so 300 are enough to reach 1 and to show that it holds
  // there.
  for (int press = 0; press < 300; ++press) Press(SDLK_LEFTBRACKET);
  EXPECT_EQ(frameRate, 1);
}

TEST_F(KeysTest, ShiftBracketsChangeStepsPerFrame) {
  struct Case {
    SDLKey key;
    int mod;
    int start;
    int after;
  };
  // The count never falls below 1 and stops at the largest int, where adding 1 would overflow.
  // Ctrl held along with Shift makes no difference.
  const Case cases[] = {
      {SDLK_LEFTBRACKET, KMOD_LSHIFT, 1, 1},
      {SDLK_LEFTBRACKET, KMOD_RSHIFT, 3, 2},
      {SDLK_RIGHTBRACKET, KMOD_LSHIFT, 1, 2},
      {SDLK_RIGHTBRACKET, KMOD_RSHIFT | KMOD_LCTRL, 7, 8},
      {SDLK_RIGHTBRACKET, KMOD_LSHIFT, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " from " + std::to_string(c.start));
    state.stepsPerFrame = c.start;
    Press(c.key, c.mod);
    EXPECT_EQ(state.stepsPerFrame, c.after);
    EXPECT_EQ(frameRate, 30);
  }
}

TEST_F(KeysTest, ZoomKeysWhilePausedKeepTheDepth) {
  AbstractModel twin(kWidth, kHeight, SmallView());
  state.paused = true;
  model.Jump(200);
  twin.Jump(200);
  for (SDLKey key : {SDLK_EQUALS, SDLK_MINUS}) {
    // The factor scales the span, so 0.5 zooms in and 2 zooms out, and the second round returns to
    // the span of the first.
    const float factor = key == SDLK_EQUALS ? 0.5f : 2.0f;
    twin.Zoom(factor);
    // The probe is read after the twin's zoom and before its jump, so it describes the new view
    // and not the restored depth.
    const int visIter = twin.GetVisIter(10000);
    // The paused key brings the model back to 200, so the twin must go there too, or the second
    // round would start from unlike models.
    twin.Jump(200);
    Press(key);
    EXPECT_EQ(state.visIter, visIter);
    EXPECT_EQ(model.GetCurIter(), 200);
    EXPECT_TRUE(SamePosition(model.GetPos(), twin.GetPos()));
  }
  // visIter starts at 0, so without this check a probe answer of 0 would match even if the key
  // stored nothing.
  EXPECT_GT(state.visIter, 0);
}

TEST_F(KeysTest, ZoomKeysWhileRunningTakeOneStepAndSetVisIter) {
  AbstractModel twin(kWidth, kHeight, SmallView());
  twin.Jump(40);
  twin.Zoom(0.5f);
  const int visIter = twin.GetVisIter(10000);
  ASSERT_GT(visIter, 0);
  model.Jump(40);
  Press(SDLK_EQUALS);
  // The 40 iterations belonged to the old view. A running zoom starts over and takes one step,
  // where a paused one returns to the old depth.
  EXPECT_EQ(model.GetCurIter(), 1);
  EXPECT_TRUE(SameBits(model.GetPos().spanIm, SmallView().spanIm * 0.5L));
  EXPECT_EQ(state.visIter, visIter) << "the running loop's jump-ahead needs the probe's answer";
}

// A paused move into another precision gets a fresh engine with the first colour scheme.
// The pan's catch-up target went with the old engine, so that picture stays at 0; the
// zoom jumps the new engine to the depth it read before.
TEST_F(KeysTest, PausedMovesIntoAnotherPrecisionStartAfresh) {
  struct Case {
    SDLKey key;
    Position start;
    char before, after;
    int depthAfter;
  };
  // 0.3 + 0.1i, 2.5 high: an eighth of the height up takes the centre below the axis.
  const Position nearAxis{0.3L, 0.1L, 2.5L * kWidth / kHeight, 2.5L};
  // A pixel 1.5 times the double threshold, relative to both centre coordinates.
  const long double pixel = 1.5L * std::ldexp(1.0L, -52);
  // The span is half of pixel times the size, so one pixel is 0.75 * 2^-52 wide, and relative to a
  // centre of 0.5 that is 1.5 * 2^-52. Zooming in halves it to 0.75 * 2^-52, below the threshold,
  // and the engine must change.
  const Position nearDoubleLimit{0.5L, 0.5L, pixel * 0.5L * kWidth, pixel * 0.5L * kHeight};
  // Up moves the first view by 2.5 / 8 = 0.3125, from 0.1 to -0.2125 on the imaginary axis.
  const Case cases[] = {
      {SDLK_UP, nearAxis, 'f', 'l', 0},
      {SDLK_EQUALS, nearDoubleLimit, 'd', 'l', 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key));
    AbstractModel moved(kWidth, kHeight, c.start);
    ASSERT_EQ(moved.precision, c.before);
    LoopState paused;
    paused.paused = true;
    moved.Jump(40);
    // Moves the scheme off 0, so that finding 0 at the end proves a new engine and not an
    // untouched one.
    moved.ChangeColors();
    Handle(KeyEvent(c.key), paused, moved);
    EXPECT_EQ(moved.precision, c.after);
    EXPECT_EQ(moved.GetCurIter(), c.depthAfter);
    EXPECT_EQ(moved.GetColorID(), 0);
  }
}

TEST_F(KeysTest, ArrowsPanByAnEighthAndFollowUp) {
  struct Case {
    SDLKey key;
    float dx, dy;
  };
  const Case cases[] = {
      {SDLK_UP, 0, -0.125f}, {SDLK_DOWN, 0, 0.125f}, {SDLK_RIGHT, 0.125f, 0}, {SDLK_LEFT, -0.125f, 0}};
  for (bool paused : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.key) + (paused ? " paused" : " running"));
      state.paused = paused;
      model.Jump(40);
      // The model is not reset between rows, so the twin starts from wherever the earlier pans
      // have left it.
      AbstractModel twin(kWidth, kHeight, model.GetPos());
      twin.Jump(40);
      twin.Pan(c.dx, c.dy);
      Press(c.key);
      EXPECT_TRUE(SamePosition(model.GetPos(), twin.GetPos()));
      // Paused, CatchUp brings the moved view back to 40 at once; running, one Step.
      EXPECT_EQ(model.GetCurIter(), paused ? 40 : 1);
    }
  }
}

TEST_F(KeysTest, SingleStep) {
  model.Jump(5);
  state.paused = true;
  Press(SDLK_PERIOD);
  // The key just adds a pending step, which a later pass computes, so the count is still 5.
  EXPECT_EQ(model.GetCurIter(), 5);
  Press(SDLK_PERIOD, KMOD_RCTRL);
  // Ctrl jumps 19 ahead and leaves the last step pending, 20 in all: 5 + 19 = 24. Shift adds no
  // jump.
  EXPECT_EQ(model.GetCurIter(), 24);
  Press(SDLK_PERIOD, KMOD_LSHIFT);
  EXPECT_EQ(model.GetCurIter(), 24);
  EXPECT_EQ(state.pendingSteps, 3);
}

// Every key of the table, with whether it ends with Draw; anything else does nothing.
TEST_F(KeysTest, WhichActionsDraw) {
  struct Case {
    SDL_Event event;
    bool draws;
  };
  const Case cases[] = {
      {KeyEvent(SDLK_BACKSPACE), true},
      {KeyEvent(SDLK_COMMA), true},
      {KeyEvent(SDLK_MINUS), true},
      {KeyEvent(SDLK_EQUALS), true},
      {KeyEvent(SDLK_c), true},
      {KeyEvent(SDLK_g), true},
      {KeyEvent(SDLK_UP), true},
      {KeyEvent(SDLK_DOWN), true},
      {KeyEvent(SDLK_RIGHT), true},
      {KeyEvent(SDLK_LEFT), true},
      {KeyEvent(SDLK_SPACE), false},
      {KeyEvent(SDLK_PERIOD, KMOD_LCTRL), false},
      {KeyEvent(SDLK_LEFTBRACKET), false},
      {KeyEvent(SDLK_RIGHTBRACKET, KMOD_LSHIFT), false},
      {KeyEvent(SDLK_ESCAPE), false},
      {KeyEvent(SDLK_q), false},
  };
  // The loop state carries over from row to row: Space pauses the rows after it, so the drawing
  // keys, listed first, are tested while running.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.event.key.keysym.sym));
    model.Jump(10);
    FillScreen(kUnpainted);
    Handle(c.event, state, model);
    // Both outcomes are all or nothing: 0 pixels left after a draw, 64 * 48 = 3072 without one. A
    // partly painted screen fails either way.
    EXPECT_EQ(UnpaintedPixels(), c.draws ? 0 : kWidth * kHeight);
  }
}

TEST_F(KeysTest, OtherEventsAndKeysDoNothing) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  const SDL_Event events[] = {
      KeyEvent(SDLK_q, KMOD_NONE, SDL_KEYUP), KeyEvent(SDLK_c, KMOD_NONE, SDL_KEYUP),
      KeyEvent(SDLK_a), KeyEvent(SDLK_F1), KeyEvent(SDLK_LSHIFT, KMOD_LSHIFT), KeyEvent(SDLK_KP_PLUS),
      motion,
  };
  model.Jump(10);
  const Position before = model.GetPos();
  FillScreen(kUnpainted);
  // HandleEvent is called directly, without the follow-ups, so the checks see what the events
  // themselves did. Releasing q or c must not act like pressing it, and keypad plus is not another
  // name for the zoom key.
  for (const SDL_Event& event : events) HandleEvent(event, state, frameRate, screen, model);
  EXPECT_FALSE(state.done);
  EXPECT_FALSE(state.paused);
  EXPECT_EQ(state.pendingSteps, 0);
  EXPECT_EQ(state.stepsPerFrame, 1);
  EXPECT_EQ(frameRate, 30);
  EXPECT_EQ(model.GetCurIter(), 10);
  EXPECT_EQ(model.GetColorID(), 0);
  EXPECT_TRUE(SamePosition(model.GetPos(), before));
  EXPECT_EQ(UnpaintedPixels(), kWidth * kHeight);
}

TEST_F(KeysTest, GSwitchesTheSmoothColouringAndCStillCyclesTheFiveSchemes) {
  model.Jump(40);
  model.Draw(screen);
  const std::vector<uint32_t> scheme0 = render_test::Pixels(screen);
  Press(SDLK_g);
  // Compares addresses: the model must point at the one shared object that SmoothColors returns.
  EXPECT_EQ(model.GetContinuous(), &SmoothColors());
  EXPECT_EQ(model.GetColorID(), 0);
  const std::vector<uint32_t> smooth = render_test::Pixels(screen);
  EXPECT_NE(smooth, scheme0);
  // The five schemes are still on c, under the smooth colouring and after it.
  Press(SDLK_c);
  EXPECT_EQ(model.GetColorID(), 1);
  // The scheme number moved to 1, yet the picture is the same, because the smooth colouring takes
  // precedence over the scheme.
  EXPECT_EQ(render_test::Pixels(screen), smooth);
  Press(SDLK_g);
  EXPECT_EQ(model.GetContinuous(), nullptr);
  Press(SDLK_c, KMOD_NONE);
  Press(SDLK_c);
  Press(SDLK_c);
  // The fifth c in this test, counting the one under the smooth colouring, so the number wraps
  // from 4 back to 0.
  Press(SDLK_c);
  EXPECT_EQ(model.GetColorID(), 0);
  EXPECT_EQ(render_test::Pixels(screen), scheme0);
  // The choice outlives an engine of another precision.
  model.SetContinuous(&SmoothColors());
  // Here the colouring is kept, whereas the scheme number goes back to 0 when a paused move
  // changes the engine.
  model.SetPrecision('d');
  ASSERT_EQ(model.precision, 'd');
  EXPECT_EQ(model.doubleModel->continuous, &SmoothColors());
}

TEST_F(KeysTest, QuitPauseColoursAndRestart) {
  Press(SDLK_SPACE);
  EXPECT_TRUE(state.paused);
  Press(SDLK_SPACE, KMOD_LSHIFT);
  EXPECT_FALSE(state.paused);
  Press(SDLK_c);
  Press(SDLK_c);
  EXPECT_EQ(model.GetColorID(), 2);
  model.Jump(50);
  Press(SDLK_BACKSPACE);
  EXPECT_EQ(model.GetCurIter(), 1);
  // Every pixel restarted: none is left at its old depth, ahead of the view.
  ASSERT_EQ(model.precision, 'l');
  const MandelModel<long double>& engine = *model.longDoubleModel;
  EXPECT_EQ(*std::max_element(engine.iterCount, engine.iterCount + engine.PixelCount()), 1);
  EXPECT_FALSE(state.done);
  for (SDL_Event event : {KeyEvent(SDLK_ESCAPE), KeyEvent(SDLK_q, KMOD_LSHIFT)}) {
    // Cleared before each event, so that one quit key cannot pass on the strength of the one
    // before.
    state.done = false;
    HandleEvent(event, state, frameRate, screen, model);
    EXPECT_TRUE(state.done);
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  state.done = false;
  HandleEvent(quit, state, frameRate, screen, model);
  EXPECT_TRUE(state.done);
}

}  // namespace
