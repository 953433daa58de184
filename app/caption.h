#pragma once
// Keeps the window caption on the command that reopens the current view. The state is
// read every pass, but the caption is formatted and set only when something it shows has
// changed, and a change of the iteration alone at most every kCaptionInterval seconds:
// setting a title is an X round trip, too dear for every frame of a timed run.

#include "model/abstract_model.h"
#include "model/view_text.h"

constexpr double kCaptionInterval = 0.25;

class CaptionKeeper {
 public:
  using SetCaptionFn = void (*)(const char* caption);
  using NowFn = double (*)();
  // SDL's caption and the shell's clock unless a test gives its own.
  explicit CaptionKeeper(SetCaptionFn setCaption = nullptr, NowFn now = nullptr);

  // Sets the caption if what it shows of the model's state has changed.
  void Update(AbstractModel& model);

 private:
  SetCaptionFn setCaption_;
  NowFn now_;
  bool shown_ = false;
  ViewState last_{};
  double lastTime_ = 0;
};
