#pragma once
// Keeps the window caption on the command that reopens the current view. The state is
// read every pass, but the caption is formatted and set only when something it shows has
// changed, and a change of the iteration alone at most every kCaptionInterval seconds:
// setting a title is an X round trip, too dear for every frame of a timed run.

#include <string>

#include "model/abstract_model.h"
#include "model/view_text.h"

constexpr double kCaptionInterval = 0.25;

class CaptionKeeper {
 public:
  using SetCaptionFn = void (*)(const char* caption);
  using NowFn = double (*)();
  // SDL's caption and the shell's clock unless a test gives its own.
  explicit CaptionKeeper(SetCaptionFn setCaption = nullptr, NowFn now = nullptr);

  // Sets the caption if what it shows of the model's state has changed; while a notice
  // lasts, the notice instead.
  // depth, when given, is the iteration shown instead of the model's (a jump under way).
  void Update(AbstractModel& model, const int* depth = nullptr);
  // Shows text instead of the view for the given seconds, from the next Update.
  void Notice(const std::string& text, double seconds);

 private:
  SetCaptionFn setCaption_;
  NowFn now_;
  bool shown_ = false;
  ViewState last_{};
  double lastTime_ = 0;
  std::string notice_;
  double noticeSeconds_ = 0;
  double noticeEnd_ = 0;  // 0 until the notice is shown
};
