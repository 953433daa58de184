#pragma once
// A PNG file written row by row that appears under its name only when it is complete.
//
// The rows go to a temporary file in the destination's folder, which is renamed over the
// destination at the end; on any failure, and when the object is dropped unfinished, the
// temporary file is removed, so no partial or corrupt picture is ever left behind. A
// destination that is a device or a pipe is written in place.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Has an interrupt (Ctrl-C, a kill, a closed terminal) remove the temporary file of the
// picture being written before the process ends as that signal ends it.
void RemoveTempFileOnInterrupt();

class PngFile {
 public:
  PngFile() = default;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;
  ~PngFile();

  // Starts a width x height, 8-bit RGB picture bound for path. False, with Error() set,
  // when the destination cannot be written (a folder, a missing folder, no space).
  bool Open(const std::string& path, int width, int height);
  // Appends one row of width packed red, green, blue bytes, top row first.
  bool WriteRow(const uint8_t* rgb);
  // Ends the picture and moves it to its name; false, with Error() set, if any of it failed.
  bool Finish();
  // "cannot write PATH: reason", one line without its newline.
  const std::string& Error() const { return error_; }

 private:
  static void OnPngError(png_structp png, png_const_charp message);
  static void OnPngWarning(png_structp png, png_const_charp message);
  static void OnWrite(png_structp png, png_bytep data, size_t length);
  static void OnFlush(png_structp png);
  bool Fail(const std::string& reason);
  void Discard();

  std::string path_;
  std::string destination_;  // path, or the file a symbolic link at path names
  std::string tempPath_;    // empty when writing in place to a device or pipe
  std::FILE* file_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int writeErrno_ = 0;  // errno of the failed write, when it was the file that failed
  std::string error_;
};
