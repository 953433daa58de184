#pragma once
// The team size of the engine's parallel regions. By default it is OpenMP's default team.
// With balancing on, the team shrinks while other programs keep processors busy: rows are
// dealt statically, so a region waits for its slowest thread, and a thread that shares its
// processor with another program gets a time slice only every few milliseconds. The team
// never exceeds the default, and the results do not depend on its size.

#include <string>
#include <vector>

// Turns balancing on or off (off until turned on); call it on the application thread.
void BalanceTeamToFreeProcessors(bool on);

// The team for the next region. Called on the application thread before each region; it
// looks at the processors' load at most a few times a second.
int TeamSize();

// The rules behind TeamSize, for a machine of processors: the team that leaves others
// (processors' worth of other programs' work) their share and, on eight processors or
// more, at least one processor to the rest of the system.
int FreeTeamFor(int processors, double others);
// The team for a process that may run on allowed processors (its affinity mask), under a
// cgroup CPU quota of quota processors (0: none), while other programs keep others
// processors' worth of them busy: the free team, at most the quota rounded down.
int TeamFor(int allowed, double quota, double others);
// The team after a sample that asks for wanted, when the last one asked for pending: a
// change of one follows only a second sample that asks for it (team 0: none yet).
int NextTeam(int team, int pending, int wanted);

// Processor numbers, in increasing order.
using ProcessorSet = std::vector<int>;
// The busy time since boot of the allowed processors (all but idle and I/O wait), from the
// text of /proc/stat; false when none of them is listed.
bool BusySeconds(const std::string& stat, const ProcessorSet& allowed, long ticksPerSecond, double& seconds);
// The text of a cgroup's cpu.max ("QUOTA PERIOD" or "max PERIOD") as processors: quota
// over period; 0 when there is no quota.
double QuotaOf(const std::string& cpuMax);
