/*
 * Compares a fresh snapshot of the model with the last one shown: a difference in anything but the
 * iteration sets the caption at once, the iteration alone waits out the interval. A notice goes
 * ahead of this. Update shows it, holds it until noticeEnd_, then resumes with the view.
 */
#include "app/caption.h"

#include <SDL.h>

#include <cmath>
#include <string>

#include "app/clock.h"

namespace {

void SetSdlCaption(const char* caption) { SDL_WM_SetCaption(caption, caption); }

// Equal, and with the same sign: -0 and +0 are different views for the precision rule.
bool Same(long double a, long double b) {
  // NaN counts as equal to NaN here; with plain == such a view would look changed on every pass.
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

bool SameView(const Position& a, const Position& b) {
  return Same(a.centerRe, b.centerRe) && Same(a.centerIm, b.centerIm) && Same(a.spanRe, b.spanRe) &&
         Same(a.spanIm, b.spanIm);
}

}  // namespace

CaptionKeeper::CaptionKeeper(SetCaptionFn setCaption, NowFn now)
    : setCaption_(setCaption != nullptr ? setCaption : SetSdlCaption), now_(now != nullptr ? now : wall_clock) {}

void CaptionKeeper::Notice(const std::string& text, double seconds) {
  notice_ = text;
  noticeSeconds_ = seconds;
  // Restarts the timing, so a new notice replaces one still showing and gets its full duration.
  noticeEnd_ = 0;
}

void CaptionKeeper::Update(AbstractModel& model, const int* depth) {
  if (!notice_.empty()) {
    const double now = now_();
    if (noticeEnd_ == 0) {
      setCaption_(notice_.c_str());
      noticeEnd_ = now + noticeSeconds_;
      return;
    }
    if (now < noticeEnd_) return;
    // The notice is over: the view's caption comes back whatever it was.
    notice_.clear();
    shown_ = false;
  }
  const ViewState state = model.State(depth ? *depth : model.GetCurIter());
  const bool sameElse =
      shown_ && SameView(state.view, last_.view) && state.precision == last_.precision &&
      state.centerReText == last_.centerReText && state.centerImText == last_.centerImText &&
      state.referenceBits == last_.referenceBits &&
      state.colorIndex == last_.colorIndex && state.width == last_.width && state.height == last_.height;
  if (sameElse && state.iteration == last_.iteration) return;
  const double now = now_();
  // last_ stays as it was, so the skipped iteration still differs next pass: after a caption at
  // 10.0, a change at 10.1 shows from 10.25.
  if (sameElse && now - lastTime_ < kCaptionInterval) return;
  setCaption_(Caption(state).c_str());
  shown_ = true;
  last_ = state;
  lastTime_ = now;
}
