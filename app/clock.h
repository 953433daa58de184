#pragma once
// The shell's clock and its sleep, behind a seam so tests can check pacing without sleeping.

#include <cstdint>

// gettimeofday seconds plus microseconds / 1000000.
double wall_clock();

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds, as wall_clock() reads them.
  virtual double Now() { return wall_clock(); }
  virtual void SleepMicroseconds(std::uint32_t microseconds);
};
