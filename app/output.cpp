#include "app/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace {

// A stream can fail without a fresh errno (its error flag set by an earlier call).
int FailureCode() { return errno != 0 ? errno : EIO; }

}  // namespace

int WriteResults(std::FILE* out, const char* format, ...) {
  errno = 0;
  std::va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(out, format, arguments);
  va_end(arguments);
  if (written < 0) return FailureCode();
  if (std::fflush(out) != 0 || std::ferror(out) != 0) return FailureCode();
  return 0;
}

int CloseResults(std::FILE* out) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0 && std::ferror(out) == 0;
  const int flushError = flushed ? 0 : FailureCode();
  errno = 0;
  // fclose reports what the file system only says when the file is closed (a full NFS
  // volume, for one).
  if (std::fclose(out) != 0 && flushError == 0) return FailureCode();
  return flushError;
}

void HoldClosedStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int standIn = open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    // The lowest free number is the stream's own, as the lower streams are open by now.
    if (standIn >= 0 && standIn != stream) {
      dup2(standIn, stream);
      close(standIn);
    }
  }
}
