#pragma once
// A file that appears under its name only when it is complete.
//
// The bytes go to a temporary file in the destination's folder, which is renamed over the
// destination by Commit; on any failure, and when the object is dropped uncommitted, the
// temporary file is removed, so no partial file is ever left behind. A destination that
// is a device or a pipe is written in place; a symbolic link is followed to the file it
// names, even one that does not exist yet.

#include <cstdio>
#include <string>

// Has an interrupt (Ctrl-C, a kill, a closed terminal) remove the temporary files of the
// outputs being written before the process ends as that signal ends it.
void RemoveTempFileOnInterrupt();

// The file that path names: path itself, or the end of the symbolic links that start
// there, which may not exist yet (a dangling link names the file it will make). False,
// with errno set, when the links loop or cannot be read.
bool FollowLinks(const std::string& path, std::string& destination);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Starts writing for path. False, with Error() set, when the destination cannot be
  // written (a folder, a missing folder, no space).
  bool Open(const std::string& path);
  // Whether Open(path) would succeed, leaving nothing behind (a device or a pipe is only
  // checked for permission): for outputs checked before a long computation.
  bool Check(const std::string& path);
  // The open stream, or null before Open and after Commit or a failure.
  std::FILE* Stream() const { return file_; }
  // Flushes, closes and moves the file to its name; false, with Error() set, if any of
  // it failed (a failed write earlier shows here too).
  bool Commit();
  // Records "cannot write PATH: reason" (the first reason only), drops the file, false.
  bool Fail(const std::string& reason);
  // "cannot write PATH: reason", one line without its newline.
  const std::string& Error() const { return error_; }

 private:
  void Discard();
  bool Start(const std::string& path, bool trial);

  std::string path_;
  std::string destination_;  // path, or the file the symbolic links at path name
  std::string tempPath_;     // empty when writing in place to a device or pipe
  std::FILE* file_ = nullptr;
  int slot_ = -1;  // where the interrupt handler finds tempPath_, or -1
  std::string error_;
};
