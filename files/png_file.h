#pragma once
// A PNG file written row by row that appears under its name only when it is complete (an
// OutputFile: no partial or corrupt picture is ever left behind).
//
// libpng writes the header, the texts and the chunks; the pixels are compressed here, in
// parallel: rows gather until a few MiB are pending, each thread deflates a run of them
// on its own, and the runs, each ended on a byte boundary (a sync flush), are one zlib
// stream whose checksum is combined from theirs. libpng deflates on one thread, which
// was most of a deep picture's time after its pixels.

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
  // Appends rows such rows, one after the other.
  bool WriteRows(const uint8_t* rgb, int rows);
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
  // Compresses the pending rows and writes them as image data; with last, ends the stream.
  bool Compress(bool last);
  bool WriteChunk(const char* name, const uint8_t* data, size_t length);

  OutputFile output_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::vector<png_text> textChunks_;  // point into the caller's texts during Open
  int writeErrno_ = 0;  // errno of the failed write, when it was the file that failed
  size_t rowBytes_ = 0;  // a filtered row: its filter byte, then width x 3 bytes
  int height_ = 0, rowsWritten_ = 0;
  std::vector<uint8_t> previous_;  // the last row appended, unfiltered (zeros before the first)
  std::vector<uint8_t> pending_;   // filtered rows not yet compressed
  unsigned long adler_ = 1;        // of every filtered byte compressed so far
};
