/*
 * Turns a ViewState into two command lines and a caption. The centre comes from the state's
 * decimal text when there is one, otherwise from the long double, and the scale from ScaleOf.
 * spanRe is never written, so the view's extent travels as its scale and the picture size alone.
 * The caption is the explorer's command with iteration, precision and colours appended.
 */
#include "model/view_text.h"

#include <cstdio>
#include <cstdlib>

#include "deep/decimal.h"
#include "model/precision.h"
#include "model/view.h"
#include "render/palette.h"

namespace {

constexpr int kExactDigits = 21;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

}  // namespace

std::string ExactNumber(long double value) {
  char text[64];
  // Digits are added until the text reads back equal: 0.75 gives 0.8 at one digit, which fails,
  // then 0.75. NaN never compares equal, so it runs through every digit count and the last text is
  // returned.
  for (int digits = 1; digits <= kExactDigits; ++digits) {
    std::snprintf(text, sizeof text, "%.*Lg", digits, value);
    if (std::strtold(text, nullptr) == value) break;
  }
  return text;
}

const char* PrecisionName(char letter) {
  for (const Precision precision :
       {Precision::kFloat, Precision::kDouble, Precision::kLongDouble, Precision::kDeep}) {
    if (EngineLetter(precision) == letter) return PrecisionName(precision);
  }
  return "no engine";
}

namespace {

// The centre as the options read it: the deep view's text, or the long double's exactly;
// the imaginary part negated, as -i and --im store their argument negated.
std::string CentreRe(const ViewState& state) {
  return state.centerReText.empty() ? ExactNumber(state.view.centerRe) : state.centerReText;
}
std::string CentreIm(const ViewState& state) {
  // The decimal text is negated as text, so digits beyond a long double survive.
  return state.centerImText.empty() ? ExactNumber(-state.view.centerIm) : NegatedDecimal(state.centerImText);
}

}  // namespace

std::string ExplorerCommand(const ViewState& state) {
  std::string text = "mandelscope -r " + CentreRe(state) + " -i " + CentreIm(state) + " -z " +
                     ExactNumber(ScaleOf(state.view));
  // One changed side writes both: 800 by 480 gives -x 800 -y 480.
  if (state.width != kDefaultWidth || state.height != kDefaultHeight) {
    text += " -x " + std::to_string(state.width) + " -y " + std::to_string(state.height);
  }
  return text;
}

std::string RendererCommand(const ViewState& state, const std::string& re, const std::string& im) {
  // An index outside the table must not reach kSchemes; it is written as its number instead.
  const bool named = state.colorIndex >= 0 && state.colorIndex < kPaletteSize;
  // --im, like -i, is given the negated imaginary part.
  return "mandelscope-render --re " + (re.empty() ? CentreRe(state) : re) + " --im " +
         (im.empty() ? CentreIm(state) : NegatedDecimal(im)) + " --scale " + ExactNumber(ScaleOf(state.view)) +
         " --width " +
         std::to_string(state.width) + " --height " + std::to_string(state.height) + " --iterations " +
         std::to_string(state.iteration > 0 ? state.iteration : 0) + " --colors " +
         (named ? std::string(kSchemes[state.colorIndex].name) : std::to_string(state.colorIndex)) + " --precision window";
}

std::string Caption(const ViewState& state) {
  std::string text = ExplorerCommand(state);
  const bool named = state.colorIndex >= 0 && state.colorIndex < kPaletteSize;
  // Without reference bits the name stands alone; 128 bits under 'p' give "deep, 128-bit
  // reference".
  const std::string precision = state.referenceBits > 0 ? std::string(PrecisionName(state.precision)) + ", " +
                                                                std::to_string(state.referenceBits) + "-bit reference"
                                                          : PrecisionName(state.precision);
  text += " - iteration " + std::to_string(state.iteration) + ", " + precision + ", " +
          (named ? kSchemes[state.colorIndex].name : "colours " + std::to_string(state.colorIndex));
  return text;
}
