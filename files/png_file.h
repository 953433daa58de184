#pragma once
// A PNG file written row by row that appears under its name only when it is complete (an
// OutputFile: no partial or corrupt picture is ever left behind).
//
// libpng writes the header and the texts; the pixels' zlib stream is made here, so that a
// batch of many rows is deflated in pieces on all of OpenMP's threads. Every piece is a
// raw deflate stream of its own, ended on a byte boundary, so the pieces joined are one
// valid stream, whose checksum is their checksums combined.

#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
  // Appends count rows of width packed red, green, blue bytes each, top row first. The
  // file's bytes depend on how the rows are batched; the pixels never do.
  bool WriteRows(const uint8_t* rgb, int count);
  bool WriteRow(const uint8_t* rgb) { return WriteRows(rgb, 1); }
  // Ends the picture and moves it to its name; false, with Error() set, if any of it failed
  // (rows missing among them).
  bool Finish();
  // "cannot write PATH: reason", one line without its newline.
  const std::string& Error() const { return output_.Error(); }

  // The memory a batch takes per row of width pixels besides the rows themselves: its
  // compressed bytes at most, a bound for the threads' filtered pieces, and the row kept
  // for the next filter.
  static size_t WorkBytesPerRow(int width);
  // The memory of each thread's compressor, taken once a batch has more than one piece.
  static size_t WorkBytesPerThread();

  // The block that the file's zlib streams take their state from, in turn.
  struct StreamArena {
    struct Free {
      void operator()(unsigned char* block) const { std::free(block); }
    };
    std::unique_ptr<unsigned char, Free> block;
    size_t capacity = 0;
    size_t used = 0;
  };


 private:
  // A growable run of bytes, uninitialised past its size.
  struct Bytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    size_t capacity = 0;
    // Room for bytes in all, the contents kept; false when memory runs out.
    bool Reserve(size_t bytes);
  };
  // Deflates length bytes into out's end with flush; false when zlib or memory fails.
  static bool Deflate(z_stream& stream, const uint8_t* input, size_t length, int flush, Bytes& out);

  static void OnPngError(png_structp png, png_const_charp message);
  static void OnPngWarning(png_structp png, png_const_charp message);
  static void OnWrite(png_structp png, png_bytep data, size_t length);
  static void OnFlush(png_structp png);
  bool Fail(const std::string& reason);
  void Discard();
  bool ThreadStreams(int count);
  bool WriteIdat(const uint8_t* data, size_t length);

  OutputFile output_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::vector<png_text> textChunks_;  // point into the caller's texts during Open
  int writeErrno_ = 0;  // errno of the failed write, when it was the file that failed

  size_t rowBytes_ = 0;
  int height_ = 0;
  int rows_ = 0;  // written so far
  // The stream that carries on from batch to batch; it deflates each batch's first piece.
  std::unique_ptr<z_stream> main_;
  // One per thread for the batches' other pieces, each reset for its piece.
  std::vector<std::unique_ptr<z_stream>> streams_;
  StreamArena arena_;
  uLong adler_ = 0;       // of the filtered bytes so far
  // Per thread, the piece it deflates, each row its filter byte and the differences: a
  // piece stays in the thread's cache from filter to deflate, and no batch-sized copy is
  // faulted in.
  std::vector<Bytes> filtered_;
  std::vector<uint8_t> previousRow_;  // the last row written, unfiltered
  std::vector<Bytes> pieces_;  // each piece's compressed bytes
  std::vector<uLong> pieceAdlers_;
};
