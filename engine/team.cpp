// Team sizing from the processors' recent load: the time the processors this process may
// run on (its affinity mask) spent busy, as the kernel's /proc/stat counts it, less this
// process's own processor time, over the last interval, is the number of processors that
// other programs kept busy. A cgroup's CPU quota caps the team.

#include "engine/team.h"

#include <omp.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// How often the load is looked at, in seconds.
constexpr double kSampleInterval = 0.05;

struct Sample {
  double wall = 0;  // seconds
  double busy = 0;  // processor seconds of the allowed processors, all programs
  double own = 0;   // processor seconds of this process
  ProcessorSet allowed;
  bool valid = false;
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string FileText(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return file ? text.str() : std::string();
}

double OwnSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processors of this process's affinity mask; empty when it cannot be read.
ProcessorSet AllowedProcessors() {
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  const int count = static_cast<int>(std::max(configured, 1L)) + 64;
  cpu_set_t* mask = CPU_ALLOC(count);
  ProcessorSet allowed;
  if (mask == nullptr) return allowed;
  const size_t bytes = CPU_ALLOC_SIZE(count);
  CPU_ZERO_S(bytes, mask);
  if (sched_getaffinity(0, bytes, mask) == 0) {
    for (int cpu = 0; cpu < count; ++cpu) {
      if (CPU_ISSET_S(cpu, bytes, mask)) allowed.push_back(cpu);
    }
  }
  CPU_FREE(mask);
  return allowed;
}

// The quota of this process's cgroup v2 and of every cgroup above it: the smallest, in
// processors; 0 when none is set or there is no cgroup v2.
double CgroupQuota() {
  const std::string groups = FileText("/proc/self/cgroup");
  const size_t line = groups.rfind("0::");
  if (line == std::string::npos || (line != 0 && groups[line - 1] != '\n')) return 0;
  std::string path = groups.substr(line + 3);
  path = path.substr(0, path.find('\n'));
  double quota = 0;
  for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    for (std::string group = path;; group = group.substr(0, group.rfind('/'))) {
      const double here = QuotaOf(FileText((root + group + "/cpu.max").c_str()));
      if (here > 0 && (quota == 0 || here < quota)) quota = here;
      if (group.empty() || group == "/") break;
    }
    if (quota > 0) break;
  }
  return quota;
}

Sample TakeSample(double now) {
  Sample sample;
  sample.wall = now;
  sample.own = OwnSeconds();
  sample.allowed = AllowedProcessors();
  sample.valid = !sample.allowed.empty() &&
                 BusySeconds(FileText("/proc/stat"), sample.allowed, sysconf(_SC_CLK_TCK), sample.busy);
  return sample;
}

struct Balancer {
  bool on = false;
  Sample last;
  double quota = 0;  // processors; 0: none
  int team = 0;      // 0: the default team
  int pending = 0;   // the team the last sample asked for

  void Update() {
    const double now = Now();
    if (last.valid && now - last.wall < kSampleInterval) return;
    const Sample next = TakeSample(now);
    if (next.valid && last.valid && next.allowed == last.allowed) {
      const double others = (next.busy - last.busy - (next.own - last.own)) / (now - last.wall);
      const int wanted = TeamFor(static_cast<int>(next.allowed.size()), quota, others);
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

// When other programs keep (nearly) every processor busy, a team of one would get one
// time slice in many; a quarter of the processors gets as many fair shares as it has
// threads and still waits little at the end of each region.
constexpr int kSaturatedShare = 4;

int FreeTeamFor(int processors, double others) {
  const int reserved = processors >= kReservedFrom ? 1 : 0;
  const double busy = std::min(std::max(0.0, others), static_cast<double>(processors));
  const int free = processors - std::max(reserved, static_cast<int>(std::lround(busy)));
  return std::max({1, processors / kSaturatedShare, free});
}

// A team larger than the quota would spend it early in each period and then be stopped
// by the kernel until the next, and every region would wait for its stopped threads.
int TeamFor(int allowed, double quota, double others) {
  const int team = FreeTeamFor(allowed, others);
  if (!(quota > 0)) return team;
  const double cap = std::max(1.0, std::floor(std::min(quota, static_cast<double>(team))));
  return static_cast<int>(cap);
}

bool BusySeconds(const std::string& stat, const ProcessorSet& allowed, long ticksPerSecond, double& seconds) {
  if (ticksPerSecond <= 0) return false;
  unsigned long long ticks = 0;
  size_t found = 0;
  std::istringstream lines(stat);
  for (std::string line; std::getline(lines, line);) {
    int cpu = -1;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // The total line "cpu  ..." has no number and does not match.
    const int fields = std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice,
                                   &system, &idle, &iowait, &irq, &softirq, &steal);
    if (fields < 5 || !std::binary_search(allowed.begin(), allowed.end(), cpu)) continue;
    ticks += user + nice + system + irq + softirq + steal;
    ++found;
  }
  if (found == 0) return false;
  seconds = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
  return true;
}

double QuotaOf(const std::string& cpuMax) {
  long long quota = 0, period = 0;
  char end = 0;
  if (std::sscanf(cpuMax.c_str(), "%lld %lld %c", &quota, &period, &end) != 2 || quota <= 0 || period <= 0) return 0;
  return static_cast<double>(quota) / static_cast<double>(period);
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
  balancer.quota = CgroupQuota();
  // Until a first interval has passed, the threads runnable now stand for the other
  // programs. The load average would lag: it still counts work that ended a minute ago.
  // They run anywhere, so they tell nothing of a process confined to some processors.
  const int allowed = static_cast<int>(AllowedProcessors().size());
  double others = 0;
  if (allowed > 0 && allowed < sysconf(_SC_NPROCESSORS_ONLN)) {
    balancer.team = TeamFor(allowed, balancer.quota, 0);
  } else if (allowed > 0 && ReadRunnableOthers(others)) {
    balancer.team = TeamFor(allowed, balancer.quota, others);
  }
  balancer.Update();
}

int TeamSize() {
  const int standard = omp_get_max_threads();
  Balancer& balancer = State();
  if (!balancer.on) return standard;
  balancer.Update();
  return balancer.team > 0 ? std::min(standard, balancer.team) : standard;
}
