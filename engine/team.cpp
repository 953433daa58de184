// Team sizing from the processors' recent load: the time all processors spent busy (the
// kernel's /proc/stat) less this process's own processor time, over the last interval,
// is the number of processors that other programs kept busy.

#include "engine/team.h"

#include <omp.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace {

// How often the load is looked at, in seconds.
constexpr double kSampleInterval = 0.05;

struct Sample {
  double wall = 0;    // seconds
  double busy = 0;    // processor seconds, all processors, all programs
  double own = 0;     // processor seconds of this process
  bool valid = false;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Busy time of all processors since boot: everything but idle and I/O wait.
bool ReadBusy(double& seconds) {
  std::FILE* file = std::fopen("/proc/stat", "r");
  if (file == nullptr) return false;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0,
                     softirq = 0, steal = 0;
  const int fields = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user,
                                 &nice, &system, &idle, &iowait, &irq, &softirq, &steal);
  std::fclose(file);
  const long ticks = sysconf(_SC_CLK_TCK);
  if (fields < 4 || ticks <= 0) return false;
  seconds = static_cast<double>(user + nice + system + irq + softirq + steal) /
            static_cast<double>(ticks);
  return true;
}

double OwnSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The team on this machine for others' load.
int FreeTeam(double others) { return FreeTeamFor(omp_get_num_procs(), others); }

struct Balancer {
  bool on = false;
  Sample last;
  int team = 0;     // 0: the default team
  int pending = 0;  // the team the last sample asked for

  void Update() {
    const double now = Now();
    if (last.valid && now - last.wall < kSampleInterval) return;
    Sample next;
    next.wall = now;
    next.own = OwnSeconds();
    next.valid = ReadBusy(next.busy);
    if (next.valid && last.valid) {
      const double others = (next.busy - last.busy - (next.own - last.own)) / (now - last.wall);
      const int wanted = FreeTeam(others);
      team = NextTeam(team, pending, wanted);
      pending = wanted;
    } else if (!next.valid) {
      team = 0;
    }
    last = next;
  }
};

// Other programs' threads that are runnable right now, from the kernel's count of runnable
// threads (/proc/loadavg), less the calling thread.
bool ReadRunnableOthers(double& others) {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return false;
  int runnable = 0, total = 0;
  const int fields = std::fscanf(file, "%*f %*f %*f %d/%d", &runnable, &total);
  std::fclose(file);
  if (fields != 2) return false;
  others = static_cast<double>(runnable - 1);
  return true;
}

Balancer& State() {
  static Balancer balancer;
  return balancer;
}

}  // namespace

// On a machine of eight or more, one processor is always left to the rest of the system:
// the desktop's own work (the display server above all) would otherwise share a processor
// with one of the team, and every region would wait for that thread.
constexpr int kReservedFrom = 8;

int FreeTeamFor(int processors, double others) {
  const int reserved = processors >= kReservedFrom ? 1 : 0;
  const double busy = std::min(std::max(0.0, others), static_cast<double>(processors));
  return std::max(1, processors - std::max(reserved, static_cast<int>(std::lround(busy))));
}

// The load is read in clock ticks, so one sample can be a processor off; a change of team
// parks or wakes threads, which costs more than that. One step is taken only when two
// samples in a row ask for it.
int NextTeam(int team, int pending, int wanted) {
  return team == 0 || std::abs(wanted - team) >= 2 || wanted == pending ? wanted : team;
}

void BalanceTeamToFreeProcessors(bool on) {
  Balancer& balancer = State();
  balancer.on = on;
  balancer.last = Sample{};
  balancer.team = 0;
  balancer.pending = 0;
  if (!on) return;
  // Until a first interval has passed, the threads runnable now stand for the other
  // programs. The load average would lag: it still counts work that ended a minute ago.
  double others = 0;
  if (ReadRunnableOthers(others)) balancer.team = FreeTeam(others);
  balancer.Update();
}

int TeamSize() {
  const int standard = omp_get_max_threads();
  Balancer& balancer = State();
  if (!balancer.on) return standard;
  balancer.Update();
  return balancer.team > 0 ? std::min(standard, balancer.team) : standard;
}
