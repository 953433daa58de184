/*
 * Open writes the text header and sizes a one-row byte buffer, which WriteRow refills and writes
 * out for each row.
 */
#include "renderer/counts_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool CountsFile::Open(const std::string& path, int width, int height, int iterations) {
  if (!output_.Open(path)) return false;
  width_ = width;
  bytes_.resize(static_cast<size_t>(width) * 4);
  if (std::fprintf(output_.Stream(), "mandelscope-counts %d %d %d\n", width, height, iterations) < 0) {
    return output_.Fail(std::strerror(errno));
  }
  return true;
}

bool CountsFile::WriteRow(const int32_t* counts) {
  if (output_.Stream() == nullptr) return false;
  for (int k = 0; k < width_; ++k) {
    const uint32_t word = static_cast<uint32_t>(counts[k]);
    // Lowest byte first whatever the host's order: 258 becomes 2, 1, 0, 0.
    for (int b = 0; b < 4; ++b) bytes_[static_cast<size_t>(k) * 4 + b] = static_cast<unsigned char>(word >> (8 * b));
  }
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), output_.Stream()) != bytes_.size()) {
    // A short fwrite need not set errno; EIO then supplies the message.
    return output_.Fail(std::strerror(errno != 0 ? errno : EIO));
  }
  return true;
}
