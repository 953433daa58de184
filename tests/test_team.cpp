// The engine's team size and the program's OpenMP set-up: a smaller team under load, the
// default one otherwise, and the same results either way.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "engine/team.h"
#include "support/process.h"

namespace {

TEST(Team, DefaultTeamUnlessBalancing) {
  BalanceTeamToFreeProcessors(false);
  EXPECT_EQ(TeamSize(), omp_get_max_threads());
  BalanceTeamToFreeProcessors(true);
  // Some calls a sampling interval apart: always a team, never beyond the default.
  for (int call = 0; call < 4; ++call) {
    const int team = TeamSize();
    EXPECT_GE(team, 1);
    EXPECT_LE(team, omp_get_max_threads());
    usleep(60000);
  }
  BalanceTeamToFreeProcessors(false);
  EXPECT_EQ(TeamSize(), omp_get_max_threads());
}

TEST(Team, LeavesOthersTheirShareAndOneProcessorToTheDesktop) {
  struct Case {
    int processors;
    double others;
    int team;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{16, 0, 15}, Case{16, 1.4, 15}, Case{16, 1.6, 14}, Case{16, 2, 14},
                        Case{16, -3, 15}, Case{16, 40, 1}, Case{16, kNaN, 15}, Case{8, 0, 7},
                        Case{4, 0, 4}, Case{4, 1, 3}, Case{1, 0, 1}, Case{1, 5, 1}}) {
    EXPECT_EQ(FreeTeamFor(c.processors, c.others), c.team) << c.processors << " " << c.others;
  }
}

TEST(Team, OneStepWaitsForASecondSample) {
  EXPECT_EQ(NextTeam(0, 0, 12), 12);   // the first estimate is taken as it is
  EXPECT_EQ(NextTeam(15, 15, 14), 15);  // one sample a processor off: no change
  EXPECT_EQ(NextTeam(15, 14, 14), 14);  // the second in a row
  EXPECT_EQ(NextTeam(14, 15, 15), 15);
  EXPECT_EQ(NextTeam(15, 15, 13), 13);  // two or more at once
  EXPECT_EQ(NextTeam(13, 13, 15), 15);
}

// Sets or removes an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The result line of -j, with its times blanked out.
std::string Shape(std::string line) {
  for (char& c : line) {
    if (c >= '0' && c <= '9') c = '#';
  }
  return line;
}

// Whatever the user sets or leaves unset, the program runs its script the same way.
TEST(Team, ProgramRunsWithAndWithoutUserChoices) {
  struct Case {
    const char* waitPolicy;
    const char* spinCount;
    const char* threads;
  };
  for (const Case& c : {Case{nullptr, nullptr, nullptr}, Case{"passive", nullptr, nullptr},
                        Case{nullptr, "0", "3"}, Case{"active", nullptr, "2"},
                        Case{nullptr, nullptr, "40"}}) {
    ScopedVariable policy("OMP_WAIT_POLICY", c.waitPolicy);
    ScopedVariable spin("GOMP_SPINCOUNT", c.spinCount);
    ScopedVariable threads("OMP_NUM_THREADS", c.threads);
    const ProcessResult result = RunExplorer({"-j", "-x", "160", "-y", "120"});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Shape(result.out), "\r#.### draw, #.### jump, #.### misc, #.### sec total\n");
  }
}

}  // namespace
