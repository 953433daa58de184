#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The folder part of path, for the temporary file that must live on the same file system.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files being written, for the interrupt handler: a picture, its counts and
// a reference orbit can be open at once.
constexpr int kTempSlots = 4;
char interruptedTemp[kTempSlots][PATH_MAX + 1];
volatile sig_atomic_t tempActive[kTempSlots] = {};

void RemoveTempsAndDie(int signal) {
  for (int slot = 0; slot < kTempSlots; ++slot) {
    if (tempActive[slot]) unlink(interruptedTemp[slot]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Registers path for the handler; the slot, or -1 when there is no room or it is too long.
int TrackTemp(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  for (int slot = 0; slot < kTempSlots; ++slot) {
    if (tempActive[slot]) continue;
    std::memcpy(interruptedTemp[slot], path.c_str(), path.size() + 1);
    tempActive[slot] = 1;
    return slot;
  }
  return -1;
}

void UntrackTemp(int& slot) {
  if (slot >= 0) tempActive[slot] = 0;
  slot = -1;
}

// The permissions a newly created file would get, since mkstemp makes its files private.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool FollowLinks(const std::string& path, std::string& destination) {
  constexpr int kMaxLinks = 40;  // as the kernel allows
  destination = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info;
    if (lstat(destination.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlink(destination.c_str(), target.data(), PATH_MAX);
    if (length <= 0) return false;
    const std::string next(target.data(), static_cast<size_t>(length));
    destination = next[0] == '/' ? next : FolderOf(destination) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

void RemoveTempFileOnInterrupt() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores (nohup's hangup) stays ignored.
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal, RemoveTempsAndDie);
  }
}

bool OutputFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + reason;
  Discard();
  return false;
}

void OutputFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  UntrackTemp(slot_);
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool OutputFile::Open(const std::string& path) { return Start(path, false); }

bool OutputFile::Check(const std::string& path) {
  const bool ok = Start(path, true);
  Discard();
  return ok;
}

bool OutputFile::Start(const std::string& path, bool trial) {
  Discard();
  path_ = path;
  destination_ = path;
  error_.clear();
  if (path.empty()) return Fail(std::strerror(ENOENT));
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  // Only a missing file is made anew: a loop of links or a folder that cannot be searched
  // is an error, not a free name.
  if (!exists && errno != ENOENT) return Fail(std::strerror(errno));
  if (path.back() == '/' || (exists && S_ISDIR(existing.st_mode))) return Fail(std::strerror(EISDIR));
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe (/dev/stdout, a fifo) is written in place: renaming over it would
    // replace the device, and a stream leaves no file behind. A trial does not open it, as
    // opening a pipe waits for its reader and closing it ends the reader's input.
    if (trial) return access(path.c_str(), W_OK) == 0 || Fail(std::strerror(errno));
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return Fail(std::strerror(errno));
    return true;
  }
  // Through symbolic links to the file they name, which is the one the user means.
  if (!FollowLinks(path, destination_)) return Fail(std::strerror(errno));
  std::string pattern = FolderOf(destination_) + "/." + NameOf(destination_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(std::strerror(errno));
  tempPath_ = name.data();
  slot_ = TrackTemp(tempPath_);
  if (fchmod(fd, CreationMode()) != 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
    const int error = errno;
    close(fd);
    return Fail(std::strerror(error));
  }
  return true;
}

bool OutputFile::Commit() {
  if (file_ == nullptr) return false;
  // The buffered tail and the close are writes too: either failing loses the file.
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(file_) == 0;
  const int closeError = errno;
  file_ = nullptr;
  if (!flushed) return Fail(std::strerror(flushError != 0 ? flushError : EIO));
  if (!closed) return Fail(std::strerror(closeError != 0 ? closeError : EIO));
  if (!tempPath_.empty() && std::rename(tempPath_.c_str(), destination_.c_str()) != 0) {
    return Fail(std::strerror(errno));
  }
  UntrackTemp(slot_);
  tempPath_.clear();
  return true;
}
