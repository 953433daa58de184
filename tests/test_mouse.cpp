// The mouse and the view history: which pixel a click means, what each button does to the
// view, the drag and its preview, merging of changes that come in one queue, and undo and
// redo back to the exact view and depth.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/history.h"
#include "app/keys.h"
#include "app/loop.h"
#include "app/mouse.h"
#include "app/options.h"
#include "app/settings.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "model/view_text.h"
#include "support/same_bits.h"
#include "support/shell_doubles.h"
#include "support/shell_events.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

Position SmallView() { return SmallStartView(kWidth, kHeight); }



// The long double c of a window pixel: the engine's own mapping at its widest type.
long double PixelRe(const Position& view, int x) {
  return view.spanRe * static_cast<long double>(x - kWidth / 2) / kWidth + view.centerRe;
}
long double PixelIm(const Position& view, int y) {
  return view.spanIm * static_cast<long double>(y - kHeight / 2) / kHeight + view.centerIm;
}

SDL_Event ButtonEvent(Uint8 type, int button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.type = type;
  event.button.button = static_cast<Uint8>(button);
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = static_cast<Uint16>(x);
  event.button.y = static_cast<Uint16>(y);
  return event;
}

SDL_Event MotionEvent(int x, int y, Uint8 buttons) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.type = SDL_MOUSEMOTION;
  event.motion.state = buttons;
  event.motion.x = static_cast<Uint16>(x);
  event.motion.y = static_cast<Uint16>(y);
  return event;
}


TEST(MouseMapping, ClickMovesInWholePixels) {
  struct Case {
    int button, x, y, width, height;
    MouseMove move;
  };
  const Case cases[] = {
      {SDL_BUTTON_LEFT, 32, 24, 64, 48, {0, 0, 0.5f}},
      {SDL_BUTTON_LEFT, 0, 47, 64, 48, {-32, 23, 0.5f}},
      {SDL_BUTTON_LEFT, 63, 0, 64, 48, {31, -24, 0.5f}},
      // Odd sides: the centre pixel is size / 2, rounded down.
      {SDL_BUTTON_LEFT, 0, 4, 7, 5, {-3, 2, 0.5f}},
      // Outside the window (a release beyond its edge) counts as the edge.
      {SDL_BUTTON_MIDDLE, 900, -5, 64, 48, {31, -24, 0}},
      {SDL_BUTTON_MIDDLE, 40, 30, 64, 48, {8, 6, 0}},
      {SDL_BUTTON_RIGHT, 40, 30, 64, 48, {-8, -6, 2}},
      {SDL_BUTTON_WHEELDOWN, 40, 30, 64, 48, {-8, -6, 2}},
      {SDL_BUTTON_WHEELUP, 40, 30, 64, 48, {4, 3, 0.5f}},
      // Odd offsets halve downwards on both sides of the centre.
      {SDL_BUTTON_WHEELUP, 35, 21, 64, 48, {1, -2, 0.5f}},
      {SDL_BUTTON_WHEELUP, 31, 25, 64, 48, {-1, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "button " << c.button << " at " << c.x << "," << c.y);
    MouseMove move{};
    ASSERT_TRUE(ClickMove(c.button, c.x, c.y, c.width, c.height, move));
    EXPECT_EQ(move.panX, c.move.panX);
    EXPECT_EQ(move.panY, c.move.panY);
    EXPECT_EQ(move.zoom, c.move.zoom);
  }
  MouseMove move{};
  EXPECT_FALSE(ClickMove(6, 1, 1, 64, 48, move)) << "buttons beyond the wheel do nothing";
  const MouseMove drag = DragMove(10, 20, 25, 12);
  EXPECT_EQ(drag.panX, -15);
  EXPECT_EQ(drag.panY, 8);
  EXPECT_EQ(drag.zoom, 0);
}

TEST(ViewHistory, UndoRedoAndCapacity) {
  auto record = [](int n) { return ViewRecord{Position{n * 1.0L, 0, 1, 1}, n, "", ""}; };
  ViewHistory history;
  ViewRecord out{};
  EXPECT_FALSE(history.Undo(record(0), out));
  EXPECT_FALSE(history.Redo(record(0), out));
  history.Record(record(1));
  history.Record(record(2));
  ASSERT_TRUE(history.Undo(record(3), out));
  EXPECT_EQ(out.depth, 2);
  ASSERT_TRUE(history.Undo(record(2), out));
  EXPECT_EQ(out.depth, 1);
  EXPECT_FALSE(history.Undo(record(1), out));
  ASSERT_TRUE(history.Redo(record(1), out));
  EXPECT_EQ(out.depth, 2);
  // A new change forgets what could be redone.
  history.Record(record(2));
  EXPECT_FALSE(history.Redo(record(9), out));

  ViewHistory full;
  const int records = static_cast<int>(ViewHistory::kCapacity) + 10;
  for (int n = 0; n < records; ++n) full.Record(record(n));
  int undone = 0;
  while (full.Undo(record(-1), out)) ++undone;
  EXPECT_GE(undone, 1000);
  EXPECT_EQ(undone, static_cast<int>(ViewHistory::kCapacity));
  EXPECT_EQ(out.depth, records - static_cast<int>(ViewHistory::kCapacity)) << "the oldest went first";
}

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = SDL_SetVideoMode(kWidth, kHeight, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
  }

  // One queue: every event, then the merged follow-up as the loop makes it.
  void Queue(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& event : events) HandleEvent(event, state, frameRate, screen, model);
    FinishQueue(state, screen, model);
    ASSERT_TRUE(FinishWork(state, screen, model, clock, 0));
  }
  void Click(int button, int x, int y) {
    Queue({ButtonEvent(SDL_MOUSEBUTTONDOWN, button, x, y), ButtonEvent(SDL_MOUSEBUTTONUP, button, x, y)});
  }

  Uint32 ScreenPixel(int x, int y) {
    SDL_LockSurface(screen);
    const Uint32 value = static_cast<const Uint32*>(screen->pixels)[y * screen->pitch / 4 + x];
    SDL_UnlockSurface(screen);
    return value;
  }

  SDL_Surface* screen = nullptr;
  AbstractModel model{kWidth, kHeight, SmallView()};
  LoopState state;
  float frameRate = 30;
  Clock clock;
};

// Each button's change of view, paused and running: the clicked point lands where the
// button says, by whole pixels; paused, the picture keeps its depth.
TEST_F(MouseTest, ButtonsMoveTheViewAboutTheClickedPoint) {
  struct Case {
    int button, x, y;
    long double spanFactor;
    int keptX, keptY;  // where the clicked point's c is afterwards
  };
  const Case cases[] = {
      {SDL_BUTTON_LEFT, 40, 30, 0.5L, kWidth / 2, kHeight / 2},
      {SDL_BUTTON_LEFT, 0, 47, 0.5L, kWidth / 2, kHeight / 2},
      {SDL_BUTTON_MIDDLE, 5, 9, 1, kWidth / 2, kHeight / 2},
      {SDL_BUTTON_RIGHT, 40, 30, 2, 40, 30},
      {SDL_BUTTON_WHEELDOWN, 3, 44, 2, 3, 44},
      {SDL_BUTTON_WHEELUP, 40, 30, 0.5L, 40, 30},
      // An odd offset lands one pixel off, the nearest whole pixel the zoom allows.
      {SDL_BUTTON_WHEELUP, 35, 21, 0.5L, 36, 22},
  };
  for (bool paused : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "button " << c.button << " at " << c.x << "," << c.y
                                        << (paused ? " paused" : " running"));
      state = LoopState{};
      state.paused = paused;
      model.SetView(SmallView());
      model.Jump(30);
      const Position before = model.GetPos();
      Click(c.button, c.x, c.y);
      const Position after = model.GetPos();
      EXPECT_TRUE(SameBits(after.spanRe, before.spanRe * c.spanFactor));
      EXPECT_TRUE(SameBits(after.spanIm, before.spanIm * c.spanFactor));
      const long double pixel = after.spanIm / kHeight;
      EXPECT_LE(std::fabs(PixelRe(after, c.keptX) - PixelRe(before, c.x)), pixel * 1e-12L);
      EXPECT_LE(std::fabs(PixelIm(after, c.keptY) - PixelIm(before, c.y)), pixel * 1e-12L);
      EXPECT_EQ(model.GetCurIter(), paused ? 30 : 1);
      EXPECT_EQ(state.history.UndoCount(), 1u);
    }
  }
}

// The clicked pixel's c becomes the centre to the bit: the title then names that point.
TEST_F(MouseTest, LeftClickCentresExactlyOnThePixelsC) {
  Click(SDL_BUTTON_LEFT, 13, 37);
  const Position view = SmallView();
  EXPECT_TRUE(SameBits(model.GetPos().centerRe, PixelRe(view, 13)));
  EXPECT_TRUE(SameBits(model.GetPos().centerIm, PixelIm(view, 37)));
}

// Three wheel steps and a click in one queue are four view changes with one follow-up:
// running, that is one Step, not four.
TEST_F(MouseTest, ChangesInOneQueueShareOneFollowUp) {
  model.Jump(30);
  AbstractModel twin(kWidth, kHeight, SmallView());
  twin.Jump(30);
  for (int step = 0; step < 3; ++step) {
    twin.PanPixels(4, 3);
    twin.Zoom(0.5f);
  }
  twin.PanPixels(-8, -6);
  twin.Zoom(2);
  Queue({ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 40, 30),
         ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_WHEELUP, 40, 30),
         ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 40, 30),
         ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 40, 30),
         ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 40, 30)});
  EXPECT_TRUE(SamePosition(model.GetPos(), twin.GetPos()));
  EXPECT_EQ(model.GetCurIter(), 1);
  EXPECT_EQ(state.visIter, twin.GetVisIter(10000));
  EXPECT_EQ(state.history.UndoCount(), 4u);

  // Paused, the merged changes come back to the depth before the first of them.
  state.paused = true;
  model.Jump(25);
  Queue({ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 10, 10),
         ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 50, 10)});
  EXPECT_EQ(model.GetCurIter(), 25);
}

// The picture follows the held button without a change of view; the release makes one pan
// of the dragged pixels. A press released within the threshold is a click.
TEST_F(MouseTest, DragFollowsThePointerAndPansOnceAtTheRelease) {
  model.Jump(30);
  model.Draw(screen);
  const Uint32 grabbed = ScreenPixel(10, 10);
  const Position before = model.GetPos();
  Queue({ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10), MotionEvent(15, 12, SDL_BUTTON(1)),
         MotionEvent(30, 17, SDL_BUTTON(1))});
  EXPECT_TRUE(state.drag.dragging);
  EXPECT_TRUE(SamePosition(model.GetPos(), before)) << "the view moves only at the release";
  EXPECT_EQ(ScreenPixel(30, 17), grabbed) << "the picture follows the pointer";
  EXPECT_EQ(ScreenPixel(5, 5), 0u) << "what comes in from outside is black";
  Settings settings;
  LoopContext context{settings, screen, model, clock, nullptr};
  EXPECT_FALSE(PassComputes(context, state)) << "nothing is computed over the preview";

  Queue({ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 17)});
  EXPECT_FALSE(state.drag.dragging);
  AbstractModel twin(kWidth, kHeight, before);
  twin.PanPixels(-20, -7);
  EXPECT_TRUE(SamePosition(model.GetPos(), twin.GetPos()));
  EXPECT_EQ(model.GetCurIter(), 1);

  // A release the window missed: the next motion without the button ends the drag there.
  const Position missed = model.GetPos();
  Queue({ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10), MotionEvent(20, 10, SDL_BUTTON(1)),
         MotionEvent(25, 10, 0)});
  EXPECT_FALSE(state.drag.leftDown);
  AbstractModel missedTwin(kWidth, kHeight, missed);
  missedTwin.PanPixels(-15, 0);
  EXPECT_TRUE(SamePosition(model.GetPos(), missedTwin.GetPos()));

  // Moved by less than the threshold: a left click, zooming in about the press.
  const Position clicked = model.GetPos();
  Queue({ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 20), MotionEvent(22, 21, SDL_BUTTON(1)),
         ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 22, 21)});
  EXPECT_TRUE(SameBits(model.GetPos().centerRe, PixelRe(clicked, 20)));
  EXPECT_TRUE(SameBits(model.GetPos().spanIm, clicked.spanIm / 2));
}

// Undo walks back through key and mouse changes to the exact views and depths, the title
// included, across a precision switch; redo walks forward again.
TEST_F(MouseTest, UndoAndRedoReturnExactly) {
  state.paused = true;
  struct Shown {
    Position view;
    int depth;
    std::string title;
  };
  auto shown = [&] {
    const ViewState view{model.GetPos(), kWidth, kHeight, model.GetCurIter(), model.precision, model.GetColorID()};
    return Shown{model.GetPos(), model.GetCurIter(), Caption(view)};
  };
  model.Jump(40);
  model.ChangeColors();
  std::vector<Shown> views{shown()};
  const SDL_Event changes[] = {KeyEvent(SDLK_EQUALS), KeyEvent(SDLK_RIGHT),
                               ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP, 5, 40),
                               KeyEvent(SDLK_MINUS), ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 50, 3)};
  for (const SDL_Event& change : changes) {
    Queue({change});
    // Deeper at each view, so the depths tell the records apart.
    model.Jump(model.GetCurIter() + 7);
    views.push_back(shown());
  }
  for (int back = static_cast<int>(views.size()) - 2; back >= 0; --back) {
    SCOPED_TRACE("undo to view " + std::to_string(back));
    Queue({KeyEvent(SDLK_z, KMOD_LCTRL)});
    EXPECT_TRUE(SamePosition(model.GetPos(), views[back].view));
    EXPECT_EQ(model.GetCurIter(), views[back].depth);
    EXPECT_EQ(shown().title, views[back].title);
  }
  Queue({KeyEvent(SDLK_z, KMOD_RCTRL)});
  EXPECT_TRUE(SamePosition(model.GetPos(), views[0].view)) << "nothing left to undo";
  Queue({KeyEvent(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)});
  EXPECT_EQ(shown().title, views[1].title);
  Queue({KeyEvent(SDLK_y, KMOD_RCTRL)});
  EXPECT_EQ(shown().title, views[2].title);
  Queue({KeyEvent(SDLK_z), KeyEvent(SDLK_y)});
  EXPECT_EQ(shown().title, views[2].title) << "without Ctrl, z and y do nothing";

  // The same undo through a precision switch: a view that needs double, left by a pan
  // into long double (a negative centre), comes back in double, in the colours of now.
  const long double pixel = 1e-12L;
  AbstractModel deep(kWidth, kHeight, Position{0.5L, 0.5L, pixel * kWidth, pixel * kHeight});
  ASSERT_EQ(deep.precision, 'd');
  LoopState deepState;
  deepState.paused = true;
  deep.Jump(12);
  const Position start = deep.GetPos();
  HandleEvent(KeyEvent(SDLK_EQUALS), deepState, frameRate, screen, deep);
  ASSERT_TRUE(FinishWork(deepState, screen, deep, clock, 0));
  deep.SetView(Position{-0.5L, 0.5L, start.spanRe, start.spanIm});
  ASSERT_EQ(deep.precision, 'l');
  deep.SetColors(3);
  HandleEvent(KeyEvent(SDLK_z, KMOD_LCTRL), deepState, frameRate, screen, deep);
  ASSERT_TRUE(FinishWork(deepState, screen, deep, clock, 0));
  EXPECT_EQ(deep.precision, 'd');
  EXPECT_TRUE(SamePosition(deep.GetPos(), start));
  EXPECT_EQ(deep.GetCurIter(), 12);
  EXPECT_EQ(deep.GetColorID(), 3) << "the colours shown when undoing";
}

// Past long double the centre is decimal text with more digits than a long double holds:
// undo brings back every digit, and the deep engine with them.
TEST_F(MouseTest, UndoKeepsADeepCentresDigits) {
  const DecimalPoint exact{"-0.7436438870371587047521915061147749", "0.1318259042053119704931320563858243"};
  const Position view = ViewAt(std::strtold(exact.re.c_str(), nullptr), std::strtold(exact.im.c_str(), nullptr),
                               1e-25L, kWidth, kHeight);
  AbstractModel deep(kWidth, kHeight, view, exact);
  ASSERT_EQ(deep.precision, kDeepLetter);
  deep.Jump(50);
  state.paused = true;
  for (const SDL_Event& change : {KeyEvent(SDLK_EQUALS), ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 3, 40)}) {
    HandleEvent(change, state, frameRate, screen, deep);
    FinishQueue(state, screen, deep);
    ASSERT_TRUE(FinishWork(state, screen, deep, clock, 0));
  }
  EXPECT_NE(deep.GetCentre().re, exact.re);
  for (int undo = 0; undo < 2; ++undo) {
    HandleEvent(KeyEvent(SDLK_z, KMOD_LCTRL), state, frameRate, screen, deep);
    ASSERT_TRUE(FinishWork(state, screen, deep, clock, 0));
  }
  EXPECT_EQ(deep.precision, kDeepLetter);
  EXPECT_EQ(deep.GetCentre().re, exact.re);
  EXPECT_EQ(deep.GetCentre().im, exact.im);
  EXPECT_TRUE(SamePosition(deep.GetPos(), view));
  EXPECT_EQ(deep.GetCurIter(), 50);
}

}  // namespace
