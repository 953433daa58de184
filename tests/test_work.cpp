// Long jumps in bands between frames: every kind (a step back, the jump back of a paused
// zoom or pan, the loop's catch-up, a precision switch, undo, Ctrl with the period key)
// ends in the state of the same actions done in one piece, to the bit, whatever the bands;
// events are handled in between, and a new view drops the old view's rest.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/keys.h"
#include "app/loop.h"
#include "app/work.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "support/engine_test_support.h"
#include "support/render_test_support.h"
#include "support/shell_events.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Every reading is tick seconds after the last, so a pass's budget holds a few bands (or
// one): the bands grow, stay or shrink with the tick. Sleeping takes no time.
class TickingClock : public Clock {
 public:
  explicit TickingClock(double tick_) : tick(tick_) {}
  double tick;
  double now = 100;
  double Now() override { return now += tick; }
  void SleepMicroseconds(std::uint32_t) override {}
};

::testing::AssertionResult SameModel(AbstractModel& a, AbstractModel& b) {
  if (a.precision != b.precision) {
    return ::testing::AssertionFailure() << "precision " << a.precision << " vs " << b.precision;
  }
  switch (a.precision) {
    case 'f':
      return engine_test::SameState(*a.floatModel, *b.floatModel);
    case 'd':
      return engine_test::SameState(*a.doubleModel, *b.doubleModel);
    case 'l':
      return engine_test::SameState(*a.longDoubleModel, *b.longDoubleModel);
    default:
      return ::testing::AssertionFailure() << "no engine";
  }
}

// The three low bytes of every word: what the window shows.
std::vector<Uint32> Shown(const SDL_Surface* surface) {
  std::vector<Uint32> words = render_test::Pixels(surface);
  for (Uint32& word : words) word &= 0xffffff;
  return words;
}


// A float view (all of the set, 0.3 + 0.1i) and a double one near the limit of double, where a
// zoom in switches to long double.
Position FloatView() { return Position{0.3L, 0.1L, 2.5L * kWidth / kHeight, 2.5L}; }
Position NearDoubleLimit() {
  const long double pixel = 1.5L * std::ldexp(1.0L, -52);
  return Position{0.5L, 0.5L, pixel * 0.5L * kWidth, pixel * 0.5L * kHeight};
}
Position LongDoubleView() { return ViewAt(-0.75L, -0.1L, 0.4L, kWidth, kHeight); }

class WorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = SDL_SetVideoMode(kWidth, kHeight, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
  }

  // The loop's passes until the jump under way is done; their number.
  int PassesUntilDone(Settings& settings, AbstractModel& model, LoopState& state, Clock& clock) {
    LoopContext context{settings, screen, model, clock, nullptr};
    int passes = 0;
    while (state.work.Active() && passes < 100000) {
      RunPass(context, state);
      ++passes;
    }
    return passes;
  }

  SDL_Surface* screen = nullptr;
  render_test::Surface twinSurface = render_test::MakeSurface(kWidth, kHeight);
  SDL_Surface* twinScreen = twinSurface.get();
  float frameRate = 30;
};

TEST_F(WorkTest, EveryKindOfSliceEndsAsTheWholeOperation) {
  struct Case {
    const char* name;
    Position view;
    int depth;
    bool paused;
    std::function<void(LoopState&, AbstractModel&, SDL_Surface*&)> press;  // the explorer's side
    std::function<void(AbstractModel&, SDL_Surface*&)> whole;              // the same in one piece
  };
  auto key = [this](SDL_Event event) {
    return [this, event](LoopState& state, AbstractModel& model, SDL_Surface*& target) {
      HandleEvent(event, state, frameRate, target, model);
      FinishQueue(state, target, model);
    };
  };
  const Case cases[] = {
      {"step back", LongDoubleView(), 300, true, key(KeyEvent(SDLK_COMMA, KMOD_LCTRL)),
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Clear();
         m.Jump(280);
         m.Draw(s);
       }},
      {"a burst of sixteen step backs in one queue", LongDoubleView(), 300, true,
       [this](LoopState& state, AbstractModel& m, SDL_Surface*& s) {
         for (int press = 0; press < 16; ++press) HandleEvent(KeyEvent(SDLK_COMMA), state, frameRate, s, m);
         EXPECT_EQ(ShownDepth(state, m), 284);
         FinishQueue(state, s, m);
       },
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Clear();
         m.Jump(284);
         m.Draw(s);
       }},
      {"step back in float, running", FloatView(), 250, false, key(KeyEvent(SDLK_COMMA, KMOD_LSHIFT)),
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Clear();
         m.Jump(245);
         m.Draw(s);
       }},
      {"paused zoom in", LongDoubleView(), 300, true, key(KeyEvent(SDLK_EQUALS)),
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Zoom(0.5f);
         m.GetVisIter(10000);
         m.Jump(300);
         m.Draw(s);
       }},
      {"paused zoom out", FloatView(), 200, true, key(KeyEvent(SDLK_MINUS)),
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Zoom(2);
         m.Jump(200);
         m.Draw(s);
       }},
      {"paused pan", LongDoubleView(), 300, true, key(KeyEvent(SDLK_LEFT)),
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Pan(-0.125f, 0);
         m.CatchUp();
         m.Draw(s);
       }},
      {"zoom into another precision", NearDoubleLimit(), 120, true, key(KeyEvent(SDLK_EQUALS)),
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Zoom(0.5f);
         m.Jump(120);
         m.Draw(s);
       }},
      {"undo", LongDoubleView(), 300, true,
       [key](LoopState& state, AbstractModel& m, SDL_Surface*& s) {
         key(KeyEvent(SDLK_EQUALS))(state, m, s);
         Clock wall;
         state.work.Run(m, wall, 0);
         // Its bands' cost on the wall clock is forgotten: the undo's are timed by the test's.
         state.work = SlicedJump();
         m.Jump(350);
         key(KeyEvent(SDLK_z, KMOD_LCTRL))(state, m, s);
       },
       [](AbstractModel& m, SDL_Surface*& s) {
         const Position start = m.GetPos();
         m.Zoom(0.5f);
         m.Jump(350);
         m.SetView(start);
         m.Jump(300);
         m.Draw(s);
       }},
      {"Ctrl period twice", LongDoubleView(), 300, true,
       [key](LoopState& state, AbstractModel& m, SDL_Surface*& s) {
         key(KeyEvent(SDLK_PERIOD, KMOD_LCTRL))(state, m, s);
         key(KeyEvent(SDLK_PERIOD, KMOD_RCTRL))(state, m, s);
       },
       [](AbstractModel& m, SDL_Surface*&) {
         m.Jump(319);
         m.Jump(338);
       }},
      {"colours during a step back", LongDoubleView(), 300, true,
       [key](LoopState& state, AbstractModel& m, SDL_Surface*& s) {
         key(KeyEvent(SDLK_COMMA))(state, m, s);
         key(KeyEvent(SDLK_c))(state, m, s);
       },
       [](AbstractModel& m, SDL_Surface*& s) {
         m.Clear();
         m.Jump(299);
         m.ChangeColors();
         m.Draw(s);
       }},
  };
  for (double tick : {0.0005, 0.01, 0.03}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", tick " + std::to_string(tick));
      AbstractModel model(kWidth, kHeight, c.view);
      AbstractModel twin(kWidth, kHeight, c.view);
      model.Jump(c.depth);
      twin.Jump(c.depth);
      model.Draw(screen);
      twin.Draw(twinScreen);
      Settings settings;
      LoopState state;
      state.paused = c.paused;
      TickingClock clock(tick);
      c.press(state, model, screen);
      const int passes = PassesUntilDone(settings, model, state, clock);
      c.whole(twin, twinScreen);
      EXPECT_TRUE(SameModel(model, twin));
      if (tick == 0.01) {
        EXPECT_GT(passes, 1) << "the jump was made in one pass";
      }
      EXPECT_EQ(Shown(screen), Shown(twinScreen));
    }
  }
}

// The loop's own catch-up after a zoom, running: the advance's jumps are banded too.
TEST_F(WorkTest, TheLoopsAdvanceIsBandedAndEndsAsWholeJumps) {
  AbstractModel model(kWidth, kHeight, LongDoubleView());
  AbstractModel twin(kWidth, kHeight, LongDoubleView());
  Settings settings;
  settings.frameRate = 30;
  LoopState state;
  state.visIter = 800;
  TickingClock clock(0.01);
  LoopContext context{settings, screen, model, clock, nullptr};
  int passes = 0;
  // Each advance pass and the passes of its bands, until the count reaches visIter.
  while (model.GetCurIter() < 800 && passes < 10000) {
    RunPass(context, state);
    ++passes;
  }
  // The same by the rules: Step, ReDraw, then Jump by eighths.
  while (twin.GetCurIter() < 800) {
    twin.Step();
    twin.ReDraw(twinScreen);
    const int current = twin.GetCurIter();
    twin.Jump(current > 700 ? 800 : current + 100);
  }
  EXPECT_TRUE(SameModel(model, twin));
  EXPECT_GT(passes, 9) << "no pass was given to bands alone";
}

// Keys between the bands are answered at once; a new view drops the old one's rest, and a
// paused move still comes back to the depth the step back was going to.
TEST_F(WorkTest, EventsBetweenBandsAndANewViewDropsTheRest) {
  AbstractModel model(kWidth, kHeight, LongDoubleView());
  model.Jump(300);
  Settings settings;
  LoopState state;
  state.paused = true;
  TickingClock clock(0.02);
  LoopContext context{settings, screen, model, clock, nullptr};
  HandleEvent(KeyEvent(SDLK_COMMA, KMOD_LCTRL), state, frameRate, screen, model);
  RunPass(context, state);
  ASSERT_TRUE(state.work.Active()) << "the step back starts once the queue is empty";
  EXPECT_EQ(model.GetCurIter(), 0) << "the count moves only when every row is done";
  // Keys in the queue: a colour change, then more steps back that merge into one jump.
  HandleEvent(KeyEvent(SDLK_c), state, frameRate, screen, model);
  EXPECT_EQ(model.GetColorID(), 1);
  HandleEvent(KeyEvent(SDLK_COMMA, KMOD_LSHIFT), state, frameRate, screen, model);
  HandleEvent(KeyEvent(SDLK_COMMA, KMOD_LSHIFT), state, frameRate, screen, model);
  EXPECT_EQ(ShownDepth(state, model), 270);
  RunPass(context, state);
  ASSERT_TRUE(state.work.Active());
  // A pan drops the rest of the step back; the moved view comes back to 270.
  const Position before = model.GetPos();
  HandleEvent(KeyEvent(SDLK_RIGHT), state, frameRate, screen, model);
  PassesUntilDone(settings, model, state, clock);
  EXPECT_EQ(model.GetCurIter(), 270);
  EXPECT_FALSE(engine_test::SameBits(model.GetPos().centerRe, before.centerRe));
  // q ends the loop at once, a jump under way or not.
  HandleEvent(KeyEvent(SDLK_COMMA, KMOD_LCTRL), state, frameRate, screen, model);
  HandleEvent(KeyEvent(SDLK_q), state, frameRate, screen, model);
  EXPECT_TRUE(state.done);
}

}  // namespace
