/*
 * Copies the window into a packed RGB buffer in one go, then hands that buffer to a PngFile a few
 * rows per call, so drawing done between calls cannot alter the saved picture. Start has to
 * succeed before Continue writes anything, and nextRow_ carries the position from one call to the
 * next. A PNG error in either goes through Fail, which keeps the message and drops the writer and
 * the copy.
 */
#include "app/save.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr int kChannels = 3;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string SaveFileName(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = std::string("mandelscope-") + stamp;
  std::string name = base + ".png";
  // Each pass tests the name made by the one before: with the plain name and "-2" taken, the loop
  // stops at "-3".
  for (int n = 2; Exists(name) && n < 1000; ++n) name = base + "-" + std::to_string(n) + ".png";
  return name;
}

PngTexts SaveTexts(const ViewState& state, const std::string& re, const std::string& im) {
  return PngTexts{{"mandelscope", ExplorerCommand(state)}, {"mandelscope-render", RendererCommand(state, re, im)}};
}

bool PictureSave::Start(SDL_Surface* screen, const std::string& path, const PngTexts& texts) {
  active_ = false;
  path_ = path;
  error_.clear();
  width_ = screen->w;
  height_ = screen->h;
  nextRow_ = 0;
  try {
    // Widening before multiplying keeps the size out of int arithmetic; 640x480 takes 921,600
    // bytes.
    rgb_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * kChannels, 0);
  } catch (const std::bad_alloc&) {
    // A picture too large to copy is a failed save, not the end of the explorer.
    error_ = "cannot write " + path + ": not enough memory for a copy of the window";
    return false;
  }
  if (SDL_LockSurface(screen) < 0) {
    error_ = "cannot write " + path + ": the window cannot be read";
    return false;
  }
  const auto* pixels = static_cast<const Uint8*>(screen->pixels);
  const int bytes = screen->format->BytesPerPixel;
  for (int y = 0; y < height_; ++y) {
    // Surface rows may be padded, so they are stepped by pitch, while the copy's rows are exactly
    // width_ * 3 bytes.
    const Uint8* row = pixels + static_cast<std::ptrdiff_t>(y) * screen->pitch;
    Uint8* out = rgb_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * kChannels;
    for (int x = 0; x < width_; ++x) {
      Uint32 value = 0;
      // The window is 32 bits per pixel; any other depth is read as far as it goes.
      std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * bytes, static_cast<std::size_t>(bytes > 4 ? 4 : bytes));
      SDL_GetRGB(value, screen->format, &out[x * kChannels], &out[x * kChannels + 1], &out[x * kChannels + 2]);
    }
  }
  SDL_UnlockSurface(screen);
  png_ = std::make_unique<PngFile>();
  if (!png_->Open(path, width_, height_, texts)) return Fail();
  active_ = true;
  return true;
}

bool PictureSave::Continue(int rows) {
  // With no save running, the answer is the last outcome: false after a failure, true otherwise.
  if (!active_) return error_.empty();
  for (int done = 0; done < rows && nextRow_ < height_; ++done, ++nextRow_) {
    const Uint8* row = rgb_.data() + static_cast<std::size_t>(nextRow_) * static_cast<std::size_t>(width_) * kChannels;
    if (!png_->WriteRow(row)) return Fail();
  }
  // The call that writes the last row also finishes the file: 480 rows at 100 a call take five
  // calls.
  if (nextRow_ < height_) return true;
  if (!png_->Finish()) return Fail();
  active_ = false;
  png_.reset();
  rgb_.clear();
  return true;
}

bool PictureSave::Fail() {
  // The message is read first because the reset destroys the writer that holds it.
  error_ = png_->Error();
  if (error_.empty()) error_ = "cannot write " + path_;
  png_.reset();
  rgb_.clear();
  active_ = false;
  return false;
}
