/*
 * Reads wall time, which can jump when the system clock is set, and sleeps through usleep.
 */
#include "app/clock.h"

#include <sys/time.h>
#include <unistd.h>

double wall_clock() {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000;
}

void Clock::SleepMicroseconds(std::uint32_t microseconds) { usleep(microseconds); }
