// The results stream: a write or a close that fails answers with its errno.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/output.h"

namespace {

// A stream that takes every write and fails only when it is closed, as a full network
// volume may.
std::FILE* StreamFailingOnClose(std::string& written) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
    static_cast<std::string*>(cookie)->append(data, size);
    return static_cast<ssize_t>(size);
  };
  functions.close = [](void*) {
    errno = EDQUOT;
    return -1;
  };
  return fopencookie(&written, "w", functions);
}

TEST(Output, FailuresAnswerWithTheirErrno) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(WriteResults(full, "\r%d draw", 1), ENOSPC);
  EXPECT_NE(CloseResults(full), 0) << "a stream that has failed never closes as a success";

  std::string written;
  std::FILE* failingClose = StreamFailingOnClose(written);
  ASSERT_NE(failingClose, nullptr);
  EXPECT_EQ(WriteResults(failingClose, "\r%.3f jump", 0.5), 0);
  EXPECT_EQ(written, "\r0.500 jump");
  EXPECT_EQ(CloseResults(failingClose), EDQUOT);
}

TEST(Output, WrittenAndClosedIsZero) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WriteResults(file, "\n"), 0);
  EXPECT_EQ(CloseResults(file), 0);
}

}  // namespace
