#include "renderer/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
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

// The permissions a newly created file would get, since mkstemp makes its files private.
// The temporary file being written, for the interrupt handler; empty when there is none.
// Only one picture is written at a time.
char interruptedTemp[PATH_MAX + 1];
volatile sig_atomic_t tempActive = 0;

void RemoveTempAndDie(int signal) {
  if (tempActive) unlink(interruptedTemp);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void TrackTemp(const std::string& path) {
  tempActive = 0;
  if (path.empty() || path.size() > PATH_MAX) return;
  std::memcpy(interruptedTemp, path.c_str(), path.size() + 1);
  tempActive = 1;
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void RemoveTempFileOnInterrupt() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores (nohup's hangup) stays ignored.
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal, RemoveTempAndDie);
  }
}

PngFile::~PngFile() { Discard(); }

void PngFile::OnPngError(png_structp png, png_const_charp message) {
  auto* self = static_cast<PngFile*>(png_get_error_ptr(png));
  if (self->error_.empty()) {
    const char* reason = self->writeErrno_ != 0 ? std::strerror(self->writeErrno_) : message;
    self->error_ = "cannot write " + self->path_ + ": " + reason;
  }
  png_longjmp(png, 1);
}

void PngFile::OnPngWarning(png_structp, png_const_charp) {}

void PngFile::OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* self = static_cast<PngFile*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, self->file_) != length) {
    self->writeErrno_ = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void PngFile::OnFlush(png_structp png) {
  auto* self = static_cast<PngFile*>(png_get_io_ptr(png));
  if (std::fflush(self->file_) != 0) {
    self->writeErrno_ = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

bool PngFile::Fail(const std::string& reason) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + reason;
  Discard();
  return false;
}

void PngFile::Discard() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  png_ = nullptr;
  info_ = nullptr;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  TrackTemp("");
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool PngFile::Open(const std::string& path, int width, int height) {
  Discard();
  path_ = path;
  destination_ = path;
  error_.clear();
  writeErrno_ = 0;
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (path.empty()) return Fail(std::strerror(ENOENT));
  if (path.back() == '/' || (exists && S_ISDIR(existing.st_mode))) return Fail(std::strerror(EISDIR));
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe (/dev/stdout, a fifo) is written in place: renaming over it would
    // replace the device, and a stream leaves no file behind.
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return Fail(std::strerror(errno));
  } else {
    // Through a symbolic link to the file it names, which is the one the user means.
    if (exists) {
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved != nullptr) {
        destination_ = resolved;
        std::free(resolved);
      }
    }
    std::string pattern = FolderOf(destination_) + "/." + NameOf(destination_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return Fail(std::strerror(errno));
    tempPath_ = name.data();
    TrackTemp(tempPath_);
    if (fchmod(fd, CreationMode()) != 0 || (file_ = fdopen(fd, "wb")) == nullptr) {
      const int error = errno;
      close(fd);
      return Fail(std::strerror(error));
    }
  }

  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnPngError, OnPngWarning);
  if (png_ == nullptr) return Fail("out of memory");
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr) return Fail("out of memory");
  // Nothing with a destructor lives in this frame past setjmp: libpng leaves by longjmp.
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  png_set_write_fn(png_, this, OnWrite, OnFlush);
  png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png_, info_);
  return true;
}

bool PngFile::WriteRow(const uint8_t* rgb) {
  if (png_ == nullptr) return false;
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  png_write_row(png_, rgb);
  return true;
}

bool PngFile::Finish() {
  if (png_ == nullptr) return false;
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  png_write_end(png_, info_);
  png_destroy_write_struct(&png_, &info_);
  png_ = nullptr;
  info_ = nullptr;
  // The buffered tail and the close are writes too: either failing loses the picture.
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
  TrackTemp("");
  tempPath_.clear();
  return true;
}
