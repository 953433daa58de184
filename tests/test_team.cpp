// The engine's team size and the program's OpenMP set-up: a smaller team under load, the
// default one otherwise, and the same results either way.

#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/openmp_setup.h"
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

TEST(Team, LeavesOthersTheirShareOneProcessorToTheDesktopAndKeepsAQuarter) {
  struct Case {
    int processors;
    double others;
    int team;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // On a saturated machine the team keeps a quarter of the processors.
  for (const Case& c : {Case{16, 0, 15}, Case{16, 1.4, 15}, Case{16, 1.6, 14}, Case{16, 2, 14},
                        Case{16, -3, 15}, Case{16, 11, 5}, Case{16, 12, 4}, Case{16, 13, 4}, Case{16, 40, 4},
                        Case{15, 15, 3}, Case{16, kNaN, 15}, Case{8, 0, 7}, Case{8, 8, 2}, Case{4, 0, 4},
                        Case{4, 1, 3}, Case{4, 4, 1}, Case{3, 3, 1}, Case{1, 0, 1}, Case{1, 5, 1}}) {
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

// /proc/stat as the kernel writes it, for processors 0 to n - 1 with the given user and
// idle ticks each: the total line first, then one line per processor, then the rest.
std::string StatText(const std::vector<unsigned long long>& user, const std::vector<unsigned long long>& idle) {
  std::string text = "cpu  999999 0 0 1 0 0 0 0 0 0\n";
  for (size_t cpu = 0; cpu < user.size(); ++cpu) {
    // The system, irq, softirq and steal ticks are busy too; I/O wait and the guests' are not.
    text += "cpu" + std::to_string(cpu) + " " + std::to_string(user[cpu]) + " 1 2 " + std::to_string(idle[cpu]) +
            " 50 3 4 5 60 70\n";
  }
  return text + "intr 1234 5 6 7\nctxt 99\nbtime 1\nprocs_running 3\n";
}

TEST(Team, BusyTimeOfTheProcessorsInTheMaskOnly) {
  const std::string stat = StatText({100, 200, 300, 400}, {7, 7, 7, 7});
  struct Case {
    ProcessorSet allowed;
    long ticks;
    bool read;
    double seconds;
  };
  // Each line's busy ticks: user + 1 + 2 + 3 + 4 + 5.
  for (const Case& c : {Case{{0, 1, 2, 3}, 100, true, (1000 + 4 * 15) / 100.0}, Case{{1, 3}, 100, true, 6.3},
                        Case{{2}, 10, true, 31.5}, Case{{3, 9}, 100, true, 4.15}, Case{{9}, 100, false, 0},
                        Case{{}, 100, false, 0}, Case{{0}, 0, false, 0}}) {
    double seconds = 0;
    EXPECT_EQ(BusySeconds(stat, c.allowed, c.ticks, seconds), c.read) << c.allowed.size();
    if (c.read) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.allowed.size();
    }
  }
  double seconds = 0;
  EXPECT_FALSE(BusySeconds("cpu  1 2 3 4\n", {0}, 100, seconds));
  EXPECT_FALSE(BusySeconds("", {0}, 100, seconds));
}

TEST(Team, FitsTheAffinityMaskAndTheQuota) {
  // Fifteen processors; programs keep 4 to 14 busy for a second, 0 to 3 are idle.
  std::vector<unsigned long long> before(15, 1000), after(15, 1000), idle(15, 0);
  for (int cpu = 4; cpu < 15; ++cpu) after[cpu] += 100;
  ProcessorSet all(15), firstFour{0, 1, 2, 3};
  for (int cpu = 0; cpu < 15; ++cpu) all[cpu] = cpu;
  auto others = [&](const ProcessorSet& allowed) {
    double from = 0, to = 0;
    EXPECT_TRUE(BusySeconds(StatText(before, idle), allowed, 100, from));
    EXPECT_TRUE(BusySeconds(StatText(after, idle), allowed, 100, to));
    return to - from;
  };
  EXPECT_DOUBLE_EQ(others(all), 11);
  EXPECT_DOUBLE_EQ(others(firstFour), 0);
  struct Case {
    int allowed;
    double quota, others;
    int team;
  };
  for (const Case& c : {
           Case{4, 0, 0, 4},        // confined to four idle processors: all four
           Case{4, 0, 11, 1},       // (the same four judged by the whole machine's load)
           Case{15, 0, 11, 4},
           Case{15, 4, 0, 4},       // a quota of four processors
           Case{15, 2.5, 0, 2},     // a part of a processor would be stopped each period
           Case{15, 0.5, 0, 1},
           Case{15, 100, 0, 14},    // a quota beyond the mask changes nothing
           Case{15, 4, 13, 3},      // the free team is smaller still
           Case{15, 2, 15, 2},
           Case{4, 2, 0, 2},
           Case{1, 0.2, 0, 1},
       }) {
    EXPECT_EQ(TeamFor(c.allowed, c.quota, c.others), c.team) << c.allowed << " " << c.quota << " " << c.others;
  }
}

TEST(Team, QuotaFromTheCgroupsCpuMax) {
  struct Case {
    const char* text;
    double processors;
  };
  for (const Case& c : {Case{"max 100000\n", 0}, Case{"200000 100000\n", 2}, Case{"150000 100000", 1.5},
                        Case{"50000 100000\n", 0.5}, Case{"", 0}, Case{"0 100000\n", 0}, Case{"-1 100000\n", 0},
                        Case{"100000 0\n", 0}, Case{"100000\n", 0}, Case{"100000 100000 x\n", 0}}) {
    EXPECT_DOUBLE_EQ(QuotaOf(c.text), c.processors) << c.text;
  }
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

// OMP_DYNAMIC, set either way, leaves team sizing to the runtime. Confined to one
// processor, the program's own sizing would give a team of one; the runtime's is the
// default team.
TEST(Team, OmpDynamicHandsTeamSizingToTheRuntime) {
  const int standard = omp_get_max_threads();
  if (standard < 2) GTEST_SKIP() << "one thread: both teams are the same";
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const struct {
    const char* dynamic;
    int team;
  } cases[] = {{nullptr, 1}, {"true", standard}, {"false", standard}};
  for (const auto& c : cases) {
    BalanceTeamToFreeProcessors(false);
    ScopedVariable dynamic("OMP_DYNAMIC", c.dynamic);
    ConfigureOpenMp();
    EXPECT_EQ(TeamSize(), c.team) << (c.dynamic != nullptr ? c.dynamic : "unset");
  }
  BalanceTeamToFreeProcessors(false);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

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
