// The benchmark script: its 44 operations, each timed by itself into its total, and its
// result line, in-process and as a real -j run.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/options.h"
#include "app/script.h"
#include "app/settings.h"
#include "model/abstract_model.h"
#include "support/process.h"
#include "support/same_bits.h"
#include "support/shell_doubles.h"
#include "support/shell_events.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;


Position SmallView() { return SmallStartView(kWidth, kHeight); }

// The squares clock that also notes the model's count at every reading, so the count
// after each operation can be checked.
class CountingClock : public SquaresClock {
 public:
  explicit CountingClock(AbstractModel& model) : model_(model) {}
  std::vector<int> counts;
  double Now() override {
    counts.push_back(model_.GetCurIter());
    return SquaresClock::Now();
  }

 private:
  AbstractModel& model_;
};

TEST(Script, TimesEachOperationIntoItsTotal) {
  SDL_Surface* screen = SDL_SetVideoMode(kWidth, kHeight, 32, 0);
  ASSERT_NE(screen, nullptr) << SDL_GetError();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
  }
  // Events that arrive during the script stay queued: it reads none.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 0);

  AbstractModel model(kWidth, kHeight, SmallView());
  CountingClock clock(model);
  Capture out;
  const ScriptTimes times = RunScript(screen, model, clock, out.stream());
  const std::string line = out.text();

  // Operation i (from 1) is read at (2i - 1)^2 and (2i)^2, so it takes 4i - 1. The
  // operations run Jump, Draw, then (view change, Jump, Draw) 14 times: the draws are
  // i = 2, 5, 8, ..., 44, the jumps i = 1, 4, ..., 43 and the view changes i = 3, ..., 42.
  EXPECT_EQ(clock.readings, 88);
  EXPECT_EQ(times.drawTime, 1365);
  EXPECT_EQ(times.jumpTime, 1305);
  EXPECT_EQ(times.miscTime, 1246);
  EXPECT_EQ(line, "\r1365.000 draw, 1305.000 jump, 1246.000 misc, 3916.000 sec total");
  // The count just after each operation: every stage jumps to its own depth, and a pan or
  // zoom starts its view at 0.
  std::vector<int> after;
  for (size_t reading = 1; reading < clock.counts.size(); reading += 2) after.push_back(clock.counts[reading]);
  std::vector<int> expectedAfter = {100, 100};
  for (int stage = 2; stage <= 15; ++stage) {
    const int depth = stage <= 13 ? 100 : 200;
    expectedAfter.insert(expectedAfter.end(), {0, depth, depth});
  }
  EXPECT_EQ(after, expectedAfter);

  // The view changes, in order, on a second model.
  AbstractModel twin(kWidth, kHeight, SmallView());
  twin.Pan(0.2f, 0);
  twin.Zoom(0.125f);
  twin.Pan(-0.0625f, 0.0625f);
  twin.Zoom(0.25f);
  twin.Pan(0.125f, -0.125f);
  twin.Zoom(0.25f);
  twin.Pan(-0.125f, 0);
  twin.Zoom(0.125f);
  twin.Pan(-0.25f, 0);
  twin.Zoom(0.125f);
  twin.Pan(0, 0.25f);
  for (int zoom = 0; zoom < 3; ++zoom) twin.Zoom(0.125f);
  const Position got = model.GetPos();
  const Position want = twin.GetPos();
  EXPECT_TRUE(SameBits(got.centerRe, want.centerRe));
  EXPECT_TRUE(SameBits(got.centerIm, want.centerIm));
  EXPECT_TRUE(SameBits(got.spanRe, want.spanRe));
  EXPECT_TRUE(SameBits(got.spanIm, want.spanIm));
  EXPECT_TRUE(SameBits(got.spanIm, SmallView().spanIm / (1 << 22)));
  EXPECT_EQ(model.GetCurIter(), 200);

  ASSERT_EQ(SDL_PollEvent(&event), 1);
  EXPECT_EQ(event.type, SDL_QUIT);
}

TEST(Script, RealRunPrintsOneResultLine) {
  const std::vector<std::vector<std::string>> runs = {{"-j"}, {"-j", "-x", "320", "-y", "240"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.size() == 1 ? "-j" : "-j -x 320 -y 240");
    const ProcessResult result = RunExplorer(args);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string& out = result.out;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.front(), '\r');
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\r', 1), std::string::npos) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    double draw = -1, jump = -1, misc = -1, total = -1;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "\r%lf draw, %lf jump, %lf misc, %lf sec total%n", &draw, &jump, &misc,
                          &total, &consumed),
              4)
        << out;
    EXPECT_EQ(static_cast<size_t>(consumed), out.size() - 1) << out;
    // Fifteen jumps over a whole view take a measurable time on any machine, so a jump
    // total that was never timed shows (the other two may round to 0.000 on a fast one).
    EXPECT_GT(jump, 0);
    // Four roundings to three decimals, each off by at most half a thousandth.
    EXPECT_NEAR(total, draw + jump + misc, 0.002);
  }
}

}  // namespace
