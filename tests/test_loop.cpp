// The frame loop on the dummy driver: the decision, the step skipping and the automatic
// advance, the accumulators, the status line, the pacing and the event queue.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/loop.h"
#include "app/options.h"
#include "app/settings.h"
#include "model/abstract_model.h"
#include "support/shell_doubles.h"
#include "support/shell_events.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Time stands still except while sleeping; every sleep is recorded.
class FakeClock : public Clock {
 public:
  double now = 1000;
  int readings = 0;
  std::vector<std::uint32_t> sleeps;
  // Readings are counted so that a test can show that a stretch of code never asked for the time.
  double Now() override {
    ++readings;
    return now;
  }
  void SleepMicroseconds(std::uint32_t microseconds) override {
    sleeps.push_back(microseconds);
    // Sleeping moves the time on by exactly the amount asked for, so a reading taken afterwards
    // includes it and no test really waits.
    now += microseconds / 1e6;
  }
};

// Goes onto SDL's own queue, where the loop finds it during a pass. SDL copies the event, so the
// local may go out of scope.
void PushKey(SDLKey sym, SDLMod mod = KMOD_NONE) {
  SDL_Event event = KeyEvent(sym, mod);
  ASSERT_EQ(SDL_PushEvent(&event), 0);
}

void PushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
}

Position SmallView() { return SmallStartView(kWidth, kHeight); }

// The queue belongs to the process and not to the fixture, so it is emptied before and after each
// test; otherwise leftovers would reach the next one.
void DrainQueue() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
  }
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.width = kWidth;
    settings.height = kHeight;
    // A rate of 0 turns pacing off. Tests about sleeping set their own.
    settings.frameRate = 0;
    screen = SDL_SetVideoMode(kWidth, kHeight, 32, 0);
    ASSERT_NE(screen, nullptr) << SDL_GetError();
    DrainQueue();
  }
  void TearDown() override { DrainQueue(); }

  Settings settings;
  SDL_Surface* screen = nullptr;
  AbstractModel model{kWidth, kHeight, SmallView()};
  FakeClock clock;
  Capture capture;
  // Members are initialised in declaration order, so this must stay below those it is built from.
  // Tests change settings afterwards and rely on the passes seeing the change.
  LoopContext context{settings, screen, model, clock, capture.stream()};
  LoopState state;
};

TEST_F(LoopTest, AdvanceAndStepSkippingFollowVisIter) {
  struct Case {
    int visIter;
    int stepsPerFrame;
    int start;
    std::vector<int> counts;  // the count after each pass
  };
  // With visIter 16 a pass steps from 1 to 2 and then jumps 16 / 8 = 2, giving 4. With 17 the step
  // is skipped at first, so 1 goes to 3; at 13, just 4 below, it is taken again: 14, then 16. Up
  // to 8, and at 10000, there is no jump. Once visIter is reached, plain steps follow.
  const Case cases[] = {
      {0, 1, 0, {1, 2, 3}},
      {0, 3, 0, {3, 6, 9}},
      {8, 1, 0, {1, 2, 3}},
      // 9 to 16: an eighth is jumped after every step, and no step is skipped.
      {9, 1, 1, {3, 5, 7, 9, 10}},
      {16, 1, 1, {4, 7, 10, 13, 16, 17}},
      // Above 16 the steps wait while the count is more than 4 below visIter.
      {17, 1, 1, {3, 5, 7, 9, 11, 13, 16, 17}},
      {150, 1, 1, {19, 37, 55, 73, 91, 109, 127, 150, 151}},
      {150, 2, 148, {150, 152}},
      {10000, 1, 0, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("visIter " + std::to_string(c.visIter) + " from " + std::to_string(c.start));
    model.Clear();
    model.Jump(c.start);
    state.visIter = c.visIter;
    state.stepsPerFrame = c.stepsPerFrame;
    std::vector<int> counts;
    for (size_t pass = 0; pass < c.counts.size(); ++pass) {
      RunPass(context, state);
      counts.push_back(model.GetCurIter());
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(state.visIter, c.visIter) << "the loop never resets visIter";
  }
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LoopTest, PausedLoopComputesOncePerPeriodPress) {
  settings.frameRate = 30;
  state.paused = true;
  state.visIter = 150;  // paused: no skipping and no advance
  PushKey(SDLK_PERIOD);
  PushKey(SDLK_PERIOD);
  std::vector<int> counts;
  std::vector<int> pending;
  for (int pass = 0; pass < 5; ++pass) {
    RunPass(context, state);
    counts.push_back(model.GetCurIter());
    pending.push_back(state.pendingSteps);
  }
  // A pass computes first and reads the queue afterwards. The first pass therefore finds nothing
  // pending and then takes in both presses, and the next two use up one each.
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 2, 2}));
  EXPECT_EQ(pending, (std::vector<int>{2, 1, 0, 0, 0}));
  EXPECT_EQ(capture.text(), "") << "no status line outside a timed run";
}

TEST_F(LoopTest, RunningPassesTakePendingStepsAway) {
  state.pendingSteps = 3;
  for (int expected : {2, 1, 0, 0}) {
    RunPass(context, state);
    EXPECT_EQ(state.pendingSteps, expected);
  }
  // Four passes make four iterations: while running, pending steps are counted down, stopping at
  // 0, but add no work of their own.
  EXPECT_EQ(model.GetCurIter(), 4);
}

TEST_F(LoopTest, EachAccumulatorHasItsOwnPairOfReadings) {
  // The clock returns 1, 4, 9 and so on. Gaps between neighbouring squares all differ, so a
  // reading credited to the wrong accumulator shows in the totals.
  SquaresClock squares;
  LoopContext timed{settings, screen, model, squares, capture.stream()};
  settings.showTiming = true;
  settings.iterLimit = 512;
  state.miscStart = 0;
  // Readings 1, 4, 9, ..., 64: misc 1 - 0, calc 9 - 4, draw 25 - 16, jump 49 - 36.
  ComputePass(timed, state);
  EXPECT_EQ(state.miscTime, 1);
  EXPECT_EQ(state.calcTime, 5);
  EXPECT_EQ(state.drawTime, 9);
  EXPECT_EQ(state.jumpTime, 13);
  EXPECT_EQ(state.miscStart, 64);
  // Readings 81 to 256; the totals keep running.
  ComputePass(timed, state);
  // The second pass adds 81 - 64 = 17 to misc, 121 - 100 = 21 to calc, 169 - 144 = 25 to draw and
  // 225 - 196 = 29 to jump. Misc spans the gap between passes because its start is the last
  // reading of the pass before.
  EXPECT_EQ(capture.text(),
            "\r9.000 draw, 5.000 calc, 13.000 jump, 1.000 sec misc"
            "\r34.000 draw, 26.000 calc, 42.000 jump, 18.000 sec misc");
}

TEST_F(LoopTest, TimedRunPrintsOneLinePerPassAndEndsAtItsLimit) {
  settings.showTiming = true;
  settings.iterLimit = 512;
  // Space lands after the first pass: a timed run computes whether paused or not.
  PushKey(SDLK_SPACE);
  RunLoop(settings, screen, model, clock.now, clock, capture.stream());
  EXPECT_EQ(model.GetCurIter(), 512);
  const std::string text = capture.text();
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < text.size();) {
    ASSERT_EQ(text[begin], '\r');
    // A line starts with a carriage return and has no end mark, so it runs to the next one or to
    // the end of the text.
    const size_t end = text.find('\r', begin + 1);
    lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    begin = end == std::string::npos ? text.size() : end;
  }
  ASSERT_EQ(lines.size(), 512u);
  for (const std::string& line : lines) {
    double draw, calc, jump, misc;
    int consumed = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "\r%lf draw, %lf calc, %lf jump, %lf sec misc%n", &draw, &calc, &jump, &misc,
                          &consumed),
              4)
        << line;
    // The %n conversion is not among the 4 that sscanf reports. Comparing its count with the
    // length catches stray text after the last word.
    EXPECT_EQ(static_cast<size_t>(consumed), line.size()) << line;
  }
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LoopTest, TimedRunEndsAtTheFirstLineThatCannotBeWritten) {
  // This Linux device opens normally but fails writes with ENOSPC. Output is buffered, so the loop
  // has to flush after a line to notice the error in the first pass.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  settings.showTiming = true;
  settings.iterLimit = 512;
  EXPECT_EQ(RunLoop(settings, screen, model, clock.now, clock, full), ENOSPC);
  EXPECT_EQ(model.GetCurIter(), 1);
  std::fclose(full);
}

TEST_F(LoopTest, TimedRunEndsOnlyAtItsLimit) {
  settings.showTiming = true;
  settings.iterLimit = 3;
  model.Jump(1);
  EndOrPace(context, state);
  EXPECT_FALSE(state.done);
  model.Jump(3);
  EndOrPace(context, state);
  EXPECT_TRUE(state.done);
  // No reading at all: a timed run skips the pacing, whether or not it has reached its limit.
  EXPECT_EQ(clock.readings, 0);
  // Beyond its limit a timed run stops computing, unless running.
  state.paused = true;
  EXPECT_FALSE(PassComputes(context, state));
  state.paused = false;
  EXPECT_TRUE(PassComputes(context, state));
}

TEST_F(LoopTest, PacingSleepsTheRestOfThePeriod) {
  struct Case {
    const char* name;
    float frameRate;
    bool paused;
    double lastFrame;
    double now;
    std::vector<std::uint32_t> sleeps;
    double lastFrameAfter;
  };
  // At 30 frames a second the period is 33333 microseconds. With 10000 gone, 23333 are left, or
  // 1166 when paused, a twentieth. lastFrame becomes the time after the sleep, except at rate 0,
  // where it is left alone. A period too long for 32 bits sleeps the largest count, and a tiny one
  // still makes a sleep of 0.
  const Case cases[] = {
      {"first pacing step", 30, false, 0, 1000, {}, 1000},
      {"running", 30, false, 1000, 1000.01, {23333}, 1000.01 + 0.023333},
      {"paused sleeps a twentieth", 30, true, 1000, 1000.01, {1166}, 1000.01 + 0.001166},
      {"late frame", 30, false, 1000, 1000.05, {}, 1000.05},
      {"frame rate 0", 0, false, 1000, 1003, {}, 1000},
      {"very slow", 1e-6f, false, 1000, 1000, {4294967295u}, 1000 + 4294.967295},
      {"slowest", 1e-30f, true, 1000, 1000, {4294967295u}, 1000 + 4294.967295},
      {"very fast", 3e38f, false, 1000, 1000, {0}, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.frameRate = c.frameRate;
    state.paused = c.paused;
    state.lastFrame = c.lastFrame;
    clock.now = c.now;
    clock.sleeps.clear();
    EndOrPace(context, state);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_DOUBLE_EQ(state.lastFrame, c.lastFrameAfter);
    EXPECT_FALSE(state.done);
  }
}

TEST(Pacing, MicrosecondCountTruncatesAndSaturates) {
  struct Case {
    double period, elapsed, divisor;
    std::uint32_t expected;
  };
  // The result is (period - elapsed) / divisor in microseconds, cut to a whole number: 1.9 gives
  // 1. An overdue frame gives 0 and does not wrap round. The top is clamped, since converting a
  // double that does not fit the integer type is undefined.
  const Case cases[] = {
      {1, 0.5, 1, 500000},
      {1, 0.5, 20, 25000},
      {1, 1, 1, 0},
      {1, 2, 1, 0},
      {0.0000019, 0, 1, 1},
      {4294967294.5, 0, 1e6, 4294967294u},
      {4294967295.0, 0, 1e6, 4294967295u},
      {4294967296.0, 0, 1e6, 4294967295u},
      {1e300, -1e300, 1, 4294967295u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PacingMicroseconds(c.period, c.elapsed, c.divisor), c.expected)
        << c.period << " " << c.elapsed << " " << c.divisor;
  }
}

TEST_F(LoopTest, QueueIsDrainedAfterQuit) {
  const Position before = model.GetPos();
  PushKey(SDLK_ESCAPE);
  PushKey(SDLK_RIGHT);
  RunPass(context, state);
  EXPECT_TRUE(state.done);
  AbstractModel twin(kWidth, kHeight, before);
  twin.Pan(0.125f, 0);
  EXPECT_EQ(model.GetPos().centerRe, twin.GetPos().centerRe) << "the arrow after Escape still pans";
  // Without this, the comparison with the twin would also pass if neither had moved.
  EXPECT_NE(model.GetPos().centerRe, before.centerRe);

  state.done = false;
  PushQuit();
  PushKey(SDLK_c);
  RunPass(context, state);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(model.GetColorID(), 1);
  SDL_Event event;
  // Nothing may be left over: events behind the quit belong to the same pass.
  EXPECT_EQ(SDL_PollEvent(&event), 0);
}

TEST_F(LoopTest, LoopEndsAfterThePassThatQuit) {
  settings.frameRate = 30;
  PushKey(SDLK_q);
  RunLoop(settings, screen, model, clock.now, clock, capture.stream());
  // The pass takes its step before it reads q, so one iteration is done by the time the loop ends.
  EXPECT_EQ(model.GetCurIter(), 1);
  EXPECT_TRUE(clock.sleeps.empty()) << "the first pacing step never sleeps";
}

}  // namespace
