/*
 * Checks a file's eight signature bytes, then has libpng read up to the pixel data and copies the
 * text chunks out as keyword and text pairs. ReadPngTexts owns the FILE and the error state and
 * lends both to ReadInfo, which creates and destroys the libpng structs. A libpng error goes
 * through OnError, which keeps the message and jumps back to ReadInfo's setjmp branch, so the
 * caller sees a plain false.
 */
#include "files/png_text.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kSignatureBytes = 8;

struct ReadState {
  std::string error;
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  state->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The libpng part on its own frame: nothing with a destructor is made past setjmp.
bool ReadInfo(std::FILE* file, PngTexts& texts, ReadState& state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (png == nullptr) {
    state.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    state.error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  // ReadPngTexts has already consumed the signature from this stream; without this call libpng
  // would look for it in the bytes that follow.
  png_set_sig_bytes(png, static_cast<int>(kSignatureBytes));
  png_read_info(png, info);
  png_textp chunks = nullptr;
  int count = 0;
  png_get_text(png, info, &chunks, &count);
  for (int i = 0; i < count; ++i) {
    // The chunks belong to info, so key and text are copied before the destroy below frees them.
    texts.emplace_back(chunks[i].key, std::string(chunks[i].text, chunks[i].text_length));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool ReadPngTexts(const std::string& path, PngTexts& texts, std::string& error) {
  texts.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  unsigned char signature[kSignatureBytes];
  if (std::fread(signature, 1, kSignatureBytes, file.get()) != kSignatureBytes ||
      png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    error = "not a PNG file";
    return false;
  }
  ReadState state;
  if (!ReadInfo(file.get(), texts, state)) {
    texts.clear();
    error = "not a readable PNG file (" + state.error + ")";
    return false;
  }
  return true;
}
