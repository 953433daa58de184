#pragma once
// A PNG file written row by row that appears under its name only when it is complete (an
// OutputFile: no partial or corrupt picture is ever left behind).

#include <png.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/output_file.h"

// Text chunks: a keyword (1 to 79 Latin-1 characters) and its text.
using PngTexts = std::vector<std::pair<std::string, std::string>>;

class PngFile {
 public:
  PngFile() = default;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;
  ~PngFile();

  // Starts a width x height, 8-bit RGB picture bound for path. False, with Error() set,
  // when the destination cannot be written (a folder, a missing folder, no space).
  // texts are written before the pixels, so a reader finds them without decoding those.
  bool Open(const std::string& path, int width, int height, const PngTexts& texts = {});
  // Appends one row of width packed red, green, blue bytes, top row first.
  bool WriteRow(const uint8_t* rgb);
  // Ends the picture and moves it to its name; false, with Error() set, if any of it failed.
  bool Finish();
  // "cannot write PATH: reason", one line without its newline.
  const std::string& Error() const { return output_.Error(); }

 private:
  static void OnPngError(png_structp png, png_const_charp message);
  static void OnPngWarning(png_structp png, png_const_charp message);
  static void OnWrite(png_structp png, png_bytep data, size_t length);
  static void OnFlush(png_structp png);
  bool Fail(const std::string& reason);
  void Discard();

  OutputFile output_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::vector<png_text> textChunks_;  // point into the caller's texts during Open
  int writeErrno_ = 0;  // errno of the failed write, when it was the file that failed
};
