#pragma once
// The window's picture saved as a PNG in the current folder, its texts naming the view.
// The pixels are copied when the save starts; the file is written a band of rows per
// frame and appears under its name only when complete.

#include <SDL.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "files/png_file.h"
#include "model/view_text.h"

// "mandelscope-YYYYMMDD-HHMMSS.png" in local time; when that is taken, "-2", "-3", ...
// before the extension.
std::string SaveFileName(std::time_t now);

// The texts of a saved picture: the explorer's command that reopens the view
// ("mandelscope") and the renderer's that paints it ("mandelscope-render"), the latter with
// the centre's decimal text re and im when given (a deep view's digits).
PngTexts SaveTexts(const ViewState& state, const std::string& re = {}, const std::string& im = {});

class PictureSave {
 public:
  // Copies the surface's pixels as 8-bit red, green and blue. False, with Error() set,
  // when the file cannot be started.
  bool Start(SDL_Surface* screen, const std::string& path, const PngTexts& texts);
  // Writes up to rows more rows, and the end once all are written. False once it has
  // failed; Done() tells when it has finished either way.
  bool Continue(int rows);
  bool Active() const { return active_; }
  const std::string& Path() const { return path_; }
  // "cannot write PATH: reason".
  const std::string& Error() const { return error_; }

 private:
  bool Fail();

  std::unique_ptr<PngFile> png_;
  std::vector<Uint8> rgb_;
  std::string path_;
  std::string error_;
  int width_ = 0;
  int height_ = 0;
  int nextRow_ = 0;
  bool active_ = false;
};
