#include "files/png_file.h"

#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kChannels = 3;
// Deflate is most of a picture's time once its pixels are computed; its fastest level
// costs about a fifth more bytes and the same pixels. The explorer's colours leave few
// repeats even in "up"-filtered rows, so Huffman codes alone beat both libpng's strategy
// for filtered rows and the run-length one (which had beaten that by 1% to 10%): on the
// whole set, the seahorse valley at 2.5e-9 and 1e-14 and a film's 640x360 frame, files up
// to 4% smaller than run-length's (never larger), in 6% to 12% less time. Memory level 9
// was a little better again on a warm heap, but the larger state of every thread's stream
// took longer to fault in than it saved.
constexpr int kLevel = 1;
constexpr int kStrategy = Z_HUFFMAN_ONLY;
constexpr int kMemLevel = 8;
constexpr int kWindowBits = 15;
// The zlib header of a 32 KiB window at the fastest level (a multiple of 31, as it must be).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
// A piece holds at least this many filtered bytes: enough pieces to share among many
// threads, and each long enough that starting with an empty window cost no more than a
// thousandth of the bytes on the pictures measured (priming each with the window before
// it gained nothing and cost a tenth more time).
constexpr size_t kPieceBytes = size_t{64} << 10;
// One fixed row filter, "up": libpng's adaptive choice tried all five on every row, a
// third of the writer's time, and "up" alone made smaller files on the pictures measured.
constexpr uint8_t kFilterUp = 2;
// A chunk's length is 31 bits; IDAT chunks of at most this much.
constexpr size_t kChunkBytes = size_t{1} << 30;
// zlib's deflate state at these settings: the window twice, its links, the hash heads
// and the pending output (zlib.h gives the formula), with room for the structures.
constexpr size_t kStreamBytes = (size_t{1} << (kWindowBits + 2)) + (size_t{1} << (kMemLevel + 9)) + (16 << 10);
constexpr size_t kHugePage = size_t{2} << 20;

// zlib's allocations for the streams, carved from the file's one block: a thread's stream
// state is then a part of a few huge pages, not dozens of small ones that every thread
// faults in at once. Past the block's end they come from the heap.
voidpf ArenaAlloc(voidpf opaque, uInt items, uInt size) {
  auto* arena = static_cast<PngFile::StreamArena*>(opaque);
  const size_t bytes = (static_cast<size_t>(items) * size + 63) / 64 * 64;
  if (arena->used + bytes > arena->capacity) {
    return std::malloc(static_cast<size_t>(items) * size);
  }
  void* memory = arena->block.get() + arena->used;
  arena->used += bytes;
  return memory;
}

void ArenaFree(voidpf opaque, voidpf memory) {
  auto* arena = static_cast<PngFile::StreamArena*>(opaque);
  const auto* bytes = static_cast<const unsigned char*>(memory);
  const unsigned char* start = arena->block.get();
  if (start == nullptr || bytes < start || bytes >= start + arena->capacity) std::free(memory);
}

std::unique_ptr<z_stream> NewStream(PngFile::StreamArena& arena) {
  auto stream = std::make_unique<z_stream>();
  stream->zalloc = ArenaAlloc;
  stream->zfree = ArenaFree;
  stream->opaque = &arena;
  // Negative bits: raw deflate, the zlib header and checksum being written here.
  if (deflateInit2(stream.get(), kLevel, Z_DEFLATED, -kWindowBits, kMemLevel, kStrategy) != Z_OK) return nullptr;
  return stream;
}

void EndStream(std::unique_ptr<z_stream>& stream) {
  if (stream != nullptr) deflateEnd(stream.get());
  stream.reset();
}

// The compressed bytes of length input bytes at most, a flush's empty block included.
size_t CompressedBound(size_t length) { return length + (length >> 12) + (length >> 14) + (length >> 25) + 64; }

// Rows [first, first + count) of the batch rgb, filtered "up" into out from its start:
// previous is the row above the batch's first.
void FilterRows(const uint8_t* rgb, const uint8_t* previous, size_t rowBytes, int first, int count, uint8_t* out) {
  for (int r = first; r < first + count; ++r) {
    const uint8_t* row = rgb + rowBytes * static_cast<size_t>(r);
    const uint8_t* above = r == 0 ? previous : row - rowBytes;
    uint8_t* target = out + (rowBytes + 1) * static_cast<size_t>(r - first);
    target[0] = kFilterUp;
    for (size_t i = 0; i < rowBytes; ++i) target[i + 1] = static_cast<uint8_t>(row[i] - above[i]);
  }
}

}  // namespace

PngFile::~PngFile() { Discard(); }

bool PngFile::Bytes::Reserve(size_t bytes) {
  if (bytes <= capacity) return true;
  std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[bytes]);
  if (larger == nullptr) return false;
  if (size > 0) std::memcpy(larger.get(), data.get(), size);
  data = std::move(larger);
  capacity = bytes;
  return true;
}

bool PngFile::Deflate(z_stream& stream, const uint8_t* input, size_t length, int flush, Bytes& out) {
  // zlib counts in 32 bits: a longer input goes in parts, all but the last unflushed.
  constexpr size_t kPart = size_t{1} << 30;
  do {
    const size_t part = std::min(length, kPart);
    const int partFlush = part == length ? flush : Z_NO_FLUSH;
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(part);
    input += part;
    length -= part;
    int status = Z_OK;
    // Until zlib has taken all the input and, with a flush, leaves output room unused.
    do {
      if (out.capacity - out.size < 64 && !out.Reserve(out.capacity + std::max(out.capacity / 2, size_t{1} << 16))) {
        return false;
      }
      const size_t room = std::min(out.capacity - out.size, kPart);
      stream.next_out = out.data.get() + out.size;
      stream.avail_out = static_cast<uInt>(room);
      status = deflate(&stream, partFlush);
      out.size += room - stream.avail_out;
      if (status == Z_STREAM_ERROR) return false;
    } while (stream.avail_in > 0 || stream.avail_out == 0 || (partFlush == Z_FINISH && status != Z_STREAM_END));
  } while (length > 0);
  return true;
}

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
  EndStream(main_);
  for (auto& stream : streams_) EndStream(stream);
  streams_.clear();
  arena_.used = 0;
}

size_t PngFile::WorkBytesPerRow(int width) {
  const size_t stride = static_cast<size_t>(width) * kChannels + 1;
  return stride + CompressedBound(stride) + stride;
}

size_t PngFile::WorkBytesPerThread() { return kStreamBytes; }

bool PngFile::Open(const std::string& path, int width, int height, const PngTexts& texts) {
  Discard();
  writeErrno_ = 0;
  rowBytes_ = static_cast<size_t>(width) * kChannels;
  height_ = height;
  rows_ = 0;
  adler_ = adler32(0, Z_NULL, 0);
  // A member, so no local with a destructor lives across setjmp; libpng copies the texts.
  textChunks_.assign(texts.size(), png_text{});
  for (size_t i = 0; i < texts.size(); ++i) {
    textChunks_[i].compression = PNG_TEXT_COMPRESSION_NONE;
    textChunks_[i].key = const_cast<char*>(texts[i].first.c_str());
    textChunks_[i].text = const_cast<char*>(texts[i].second.c_str());
    textChunks_[i].text_length = texts[i].second.size();
  }
  // The first row is filtered against a row of zeros, as a reader takes it.
  previousRow_.assign(rowBytes_, 0);
  if (!output_.Open(path)) return false;
  // Room for the main stream and one for each thread, in whole huge pages.
  if (arena_.block == nullptr) {
    const size_t bytes = kStreamBytes * static_cast<size_t>(omp_get_max_threads() + 1);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    arena_.block.reset(static_cast<unsigned char*>(std::aligned_alloc(kHugePage, rounded)));
    if (arena_.block == nullptr) return Fail("out of memory");
    // Only advice: without transparent huge pages the block works the same.
    madvise(arena_.block.get(), rounded, MADV_HUGEPAGE);
    arena_.capacity = rounded;
  }
  main_ = NewStream(arena_);
  if (main_ == nullptr) return Fail("out of memory");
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
  return true;
}

bool PngFile::ThreadStreams(int count) {
  while (static_cast<int>(streams_.size()) < count) {
    streams_.push_back(NewStream(arena_));
    if (streams_.back() == nullptr) return false;
  }
  return true;
}

bool PngFile::WriteRows(const uint8_t* rgb, int count) {
  if (png_ == nullptr) return false;
  if (count <= 0) return true;
  if (count > height_ - rows_) return Fail("more rows than the picture's " + std::to_string(height_));
  const size_t stride = rowBytes_ + 1;
  const int pieceRows = static_cast<int>(std::max<size_t>(1, (kPieceBytes + stride - 1) / stride));
  const int pieces = (count + pieceRows - 1) / pieceRows;
  const int threads = std::min(omp_get_max_threads(), pieces);
  if (!ThreadStreams(pieces > 1 ? threads : 0)) return Fail("out of memory");
  if (static_cast<int>(filtered_.size()) < threads) filtered_.resize(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    if (!filtered_[static_cast<size_t>(t)].Reserve(stride * static_cast<size_t>(std::min(pieceRows, count)))) {
      return Fail("out of memory");
    }
  }
  if (static_cast<int>(pieces_.size()) < pieces) pieces_.resize(static_cast<size_t>(pieces));
  pieceAdlers_.resize(static_cast<size_t>(pieces));
  for (int p = 0; p < pieces; ++p) {
    const int rows = std::min(pieceRows, count - p * pieceRows);
    Bytes& out = pieces_[static_cast<size_t>(p)];
    out.size = 0;
    if (!out.Reserve(CompressedBound(stride * static_cast<size_t>(rows)) + sizeof kZlibHeader)) {
      return Fail("out of memory");
    }
  }
  if (rows_ == 0) {
    std::memcpy(pieces_[0].data.get(), kZlibHeader, sizeof kZlibHeader);
    pieces_[0].size = sizeof kZlibHeader;
  }
  // The first piece carries on the main stream, so a batch of one piece is plain
  // streaming; each other piece starts a stream of its own, and every piece but a lone
  // one ends on a byte boundary.
  bool failed = false;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) reduction(|| : failed) if (threads > 1)
  for (int p = 0; p < pieces; ++p) {
    const int first = p * pieceRows;
    const int rows = std::min(pieceRows, count - first);
    uint8_t* const start = filtered_[static_cast<size_t>(omp_get_thread_num())].data.get();
    FilterRows(rgb, previousRow_.data(), rowBytes_, first, rows, start);
    const size_t length = stride * static_cast<size_t>(rows);
    pieceAdlers_[static_cast<size_t>(p)] = adler32_z(adler32(0, Z_NULL, 0), start, length);
    z_stream* stream = main_.get();
    if (p > 0) {
      stream = streams_[static_cast<size_t>(omp_get_thread_num())].get();
      failed = failed || deflateReset(stream) != Z_OK;
    }
    failed = failed || !Deflate(*stream, start, length, pieces > 1 ? Z_SYNC_FLUSH : Z_NO_FLUSH, pieces_[static_cast<size_t>(p)]);
  }
  if (failed) return Fail("out of memory");
  // The main stream starts afresh after the batch: its window holds the first piece only.
  if (pieces > 1 && deflateReset(main_.get()) != Z_OK) return Fail("out of memory");
  for (int p = 0; p < pieces; ++p) {
    const int rows = std::min(pieceRows, count - p * pieceRows);
    adler_ = adler32_combine(adler_, pieceAdlers_[static_cast<size_t>(p)], static_cast<z_off_t>(stride * static_cast<size_t>(rows)));
  }
  std::memcpy(previousRow_.data(), rgb + rowBytes_ * static_cast<size_t>(count - 1), rowBytes_);
  rows_ += count;
  for (int p = 0; p < pieces; ++p) {
    const Bytes& out = pieces_[static_cast<size_t>(p)];
    if (!WriteIdat(out.data.get(), out.size)) return false;
  }
  return true;
}

bool PngFile::WriteIdat(const uint8_t* data, size_t length) {
  if (png_ == nullptr) return false;
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  static const png_byte kIdat[5] = "IDAT";
  for (size_t done = 0; done < length; done += kChunkBytes) {
    png_write_chunk(png_, kIdat, data + done, std::min(kChunkBytes, length - done));
  }
  return true;
}

bool PngFile::Finish() {
  if (png_ == nullptr) return false;
  if (rows_ < height_) {
    return Fail("the picture ends after " + std::to_string(rows_) + " of its " + std::to_string(height_) + " rows");
  }
  if (pieces_.empty()) pieces_.emplace_back();
  Bytes& out = pieces_[0];
  out.size = 0;
  if (!Deflate(*main_, nullptr, 0, Z_FINISH, out) || !out.Reserve(out.size + 4)) return Fail("out of memory");
  // The zlib stream's checksum, most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.data[out.size++] = static_cast<uint8_t>(adler_ >> shift);
  if (!WriteIdat(out.data.get(), out.size)) return false;
  if (setjmp(png_jmpbuf(png_))) return Fail("");
  static const png_byte kIend[5] = "IEND";
  png_write_chunk(png_, kIend, nullptr, 0);
  Discard();
  return output_.Commit();
}
