#pragma once
// The escape counts of a picture, for other programs: a first line
// "mandelscope-counts W H N", then W x H little-endian 32-bit signed integers row by row
// from the top, each the pixel's first escape count below N or -1 when it did not escape.
// Written row by row as an OutputFile, so only a complete file ever appears.

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"

class CountsFile {
 public:
  bool Open(const std::string& path, int width, int height, int iterations);
  // Appends one row of width counts.
  bool WriteRow(const int32_t* counts);
  bool Finish() { return output_.Commit(); }
  const std::string& Error() const { return output_.Error(); }

 private:
  OutputFile output_;
  int width_ = 0;
  std::vector<unsigned char> bytes_;
};
