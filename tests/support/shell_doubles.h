#pragma once
// Stand-ins for the shell's clock and standard output, so timing and printing can be
// checked exactly.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/clock.h"

// Reading k (from 1) answers k * k, so every interval between readings has its own length.
// Sleeping is a failure: the timed run and the script never sleep.
class SquaresClock : public Clock {
 public:
  double readings = 0;
  double Now() override {
    ++readings;
    return readings * readings;
  }
  void SleepMicroseconds(std::uint32_t) override { ADD_FAILURE() << "a timed run never sleeps"; }
};

// Collects what is printed to its stream.
class Capture {
 public:
  Capture() : stream_(open_memstream(&buffer_, &size_)) {}
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  ~Capture() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* stream_;
};
