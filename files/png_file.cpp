#include "files/png_file.h"

#include <omp.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

// Rows are compressed once this many filtered bytes are pending, which bounds the memory
// beside the caller's rows; each thread takes at least kRunBytes, so that every run is long
// beside deflate's 32 KiB window and the sizes stay those of one stream.
constexpr size_t kPendingBytes = size_t{4} << 20;
constexpr size_t kRunBytes = size_t{128} << 10;
// Deflate's fastest level: it costs about a fifth more bytes than the default and a
// fraction of the time. libpng's own choice of strategy for filtered rows.
constexpr int kLevel = 1;
constexpr int kStrategy = Z_FILTERED;
constexpr int kRawWindowBits = -15;  // raw deflate: the zlib header and checksum are ours
constexpr int kMemLevel = 8;
// The zlib header of a 32 KiB window at the fastest level (RFC 1950: a multiple of 31).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
// "Up", PNG's filter type 2: each byte minus the one above it.
constexpr uint8_t kFilterUp = 2;

// Deflates in as raw blocks ended with a sync flush (or, with last, the final block) onto
// out; false when zlib fails (out of memory).
bool DeflateRun(const uint8_t* in, size_t length, bool last, std::vector<uint8_t>& out) {
  z_stream stream{};
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, kRawWindowBits, kMemLevel, kStrategy) != Z_OK) return false;
  out.resize(deflateBound(&stream, static_cast<uLong>(length)) + 16);
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  // Room to spare at the end means deflate had all the output it made.
  const bool done = (last ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0) && stream.avail_out > 0;
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return done;
}

}  // namespace

PngFile::~PngFile() { Discard(); }

void PngFile::OnPngError(png_structp png, png_const_charp message) {
  auto* self = static_cast<PngFile*>(png_get_error_ptr(png));
  self->output_.Fail(self->writeErrno_ != 0 ? std::strerror(self->writeErrno_) : message);
  png_longjmp(png, 1);
}

void PngFile::OnPngWarning(png_structp, png_const_charp) {}

void PngFile::OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* self = static_cast<PngFile*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, self->output_.Stream()) != length) {
    self->writeErrno_ = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

void PngFile::OnFlush(png_structp png) {
  auto* self = static_cast<PngFile*>(png_get_io_ptr(png));
  if (std::fflush(self->output_.Stream()) != 0) {
    self->writeErrno_ = errno != 0 ? errno : EIO;
    png_error(png, "write failed");
  }
}

bool PngFile::Fail(const std::string& reason) {
  Discard();
  return output_.Fail(reason);
}

void PngFile::Discard() {
  if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  png_ = nullptr;
  info_ = nullptr;
  pending_.clear();
  pending_.shrink_to_fit();
  previous_.clear();
  previous_.shrink_to_fit();
}

bool PngFile::Open(const std::string& path, int width, int height, const PngTexts& texts) {
  Discard();
  writeErrno_ = 0;
  rowBytes_ = 1 + static_cast<size_t>(width) * 3;
  height_ = height;
  rowsWritten_ = 0;
  adler_ = adler32(0L, Z_NULL, 0);
  previous_.assign(rowBytes_ - 1, 0);
  // A member, so no local with a destructor lives across setjmp; libpng copies the texts.
  textChunks_.assign(texts.size(), png_text{});
  for (size_t i = 0; i < texts.size(); ++i) {
    textChunks_[i].compression = PNG_TEXT_COMPRESSION_NONE;
    textChunks_[i].key = const_cast<char*>(texts[i].first.c_str());
    textChunks_[i].text = const_cast<char*>(texts[i].second.c_str());
    textChunks_[i].text_length = texts[i].second.size();
  }
  if (!output_.Open(path)) return false;
  png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnPngError, OnPngWarning);
  if (png_ == nullptr) return Fail("out of memory");
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr) return Fail("out of memory");
  // Nothing with a destructor is made in this frame past setjmp: libpng leaves by longjmp.
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  png_set_write_fn(png_, this, OnWrite, OnFlush);
  png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!textChunks_.empty()) {
    png_set_text(png_, info_, textChunks_.data(), static_cast<int>(textChunks_.size()));
  }
  png_write_info(png_, info_);
  return WriteChunk("IDAT", kZlibHeader, sizeof kZlibHeader);
}

bool PngFile::WriteChunk(const char* name, const uint8_t* data, size_t length) {
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  png_write_chunk(png_, reinterpret_cast<png_const_bytep>(name), data, length);
  return true;
}

bool PngFile::WriteRow(const uint8_t* rgb) { return WriteRows(rgb, 1); }

bool PngFile::WriteRows(const uint8_t* rgb, int rows) {
  if (png_ == nullptr) return false;
  if (rows > height_ - rowsWritten_) return Fail("more rows than the picture has");
  const size_t pixelBytes = rowBytes_ - 1;
  for (int r = 0; r < rows; ++r) {
    // One fixed row filter: libpng's adaptive choice tries all five on every row, a third
    // of the writer's time; "up" alone made smaller files on the pictures measured.
    const uint8_t* row = rgb + static_cast<size_t>(r) * pixelBytes;
    const size_t at = pending_.size();
    pending_.resize(at + rowBytes_);
    uint8_t* filtered = pending_.data() + at;
    filtered[0] = kFilterUp;
    for (size_t i = 0; i < pixelBytes; ++i) filtered[1 + i] = static_cast<uint8_t>(row[i] - previous_[i]);
    std::memcpy(previous_.data(), row, pixelBytes);
    ++rowsWritten_;
    if (pending_.size() >= kPendingBytes && !Compress(false)) return false;
  }
  return true;
}

bool PngFile::Compress(bool last) {
  const size_t total = pending_.size();
  const int runs = static_cast<int>(std::clamp<size_t>(total / kRunBytes, 1, static_cast<size_t>(omp_get_max_threads())));
  std::vector<std::vector<uint8_t>> out(static_cast<size_t>(runs));
  std::vector<unsigned long> adlers(static_cast<size_t>(runs));
  int failed = 0;
#pragma omp parallel for schedule(static, 1) reduction(+ : failed) if (runs > 1)
  for (int k = 0; k < runs; ++k) {
    const size_t begin = total * static_cast<size_t>(k) / static_cast<size_t>(runs);
    const size_t end = total * static_cast<size_t>(k + 1) / static_cast<size_t>(runs);
    const uint8_t* in = pending_.data() + begin;
    adlers[static_cast<size_t>(k)] = adler32(adler32(0L, Z_NULL, 0), in, static_cast<uInt>(end - begin));
    if (!DeflateRun(in, end - begin, last && k == runs - 1, out[static_cast<size_t>(k)])) ++failed;
  }
  if (failed != 0) return Fail("out of memory");
  for (int k = 0; k < runs; ++k) {
    const size_t begin = total * static_cast<size_t>(k) / static_cast<size_t>(runs);
    const size_t end = total * static_cast<size_t>(k + 1) / static_cast<size_t>(runs);
    adler_ = adler32_combine(adler_, adlers[static_cast<size_t>(k)], static_cast<z_off_t>(end - begin));
    const std::vector<uint8_t>& bytes = out[static_cast<size_t>(k)];
    if (!bytes.empty() && !WriteChunk("IDAT", bytes.data(), bytes.size())) return false;
  }
  pending_.clear();
  return true;
}

bool PngFile::Finish() {
  if (png_ == nullptr) return false;
  if (rowsWritten_ != height_) return Fail("the picture lacks rows");
  if (!Compress(true)) return false;
  // zlib's checksum ends the stream, most significant byte first.
  const uint8_t adler[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                            static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
  if (!WriteChunk("IDAT", adler, sizeof adler) || !WriteChunk("IEND", nullptr, 0)) return false;
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  png_write_flush(png_);
  Discard();
  return output_.Commit();
}
