#include "files/png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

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
}

bool PngFile::Open(const std::string& path, int width, int height, const PngTexts& texts) {
  Discard();
  writeErrno_ = 0;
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
  // Deflate is most of a picture's time once its pixels are computed (measured: two thirds
  // of the renderer's wall time on the whole set); its fastest level costs about a fifth
  // more bytes and the same pixels.
  png_set_compression_level(png_, 1);
  // One fixed row filter: libpng's adaptive choice tries all five on every row, a third of
  // the writer's time; "up" alone made smaller files on the pictures measured.
  png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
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
  Discard();
  return output_.Commit();
}
