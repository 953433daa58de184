// The engine's team size and the program's OpenMP set-up: a smaller team under load, the
// default one otherwise, and the same results either way.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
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
