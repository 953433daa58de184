#include "model/view_text.h"

#include <cstdio>
#include <cstdlib>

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
  for (int digits = 1; digits <= kExactDigits; ++digits) {
    std::snprintf(text, sizeof text, "%.*Lg", digits, value);
    if (std::strtold(text, nullptr) == value) break;
  }
  return text;
}

const char* PrecisionName(char letter) {
  for (const Precision precision : {Precision::kFloat, Precision::kDouble, Precision::kLongDouble}) {
    if (EngineLetter(precision) == letter) return PrecisionName(precision);
  }
  return "no engine";
}

std::string ExplorerCommand(const ViewState& state) {
  std::string text = "mandelscope -r " + ExactNumber(state.view.centerRe) + " -i " +
                     ExactNumber(-state.view.centerIm) + " -z " + ExactNumber(ScaleOf(state.view));
  if (state.width != kDefaultWidth || state.height != kDefaultHeight) {
    text += " -x " + std::to_string(state.width) + " -y " + std::to_string(state.height);
  }
  return text;
}

std::string RendererCommand(const ViewState& state, const std::string& re, const std::string& im) {
  const bool named = state.colorIndex >= 0 && state.colorIndex < kPaletteSize;
  // --im, like -i, is given the negated imaginary part.
  const std::string negatedIm = im.empty() ? ExactNumber(-state.view.centerIm)
                                : im[0] == '-'  ? im.substr(1)
                                                : "-" + im;
  return "mandelscope-render --re " + (re.empty() ? ExactNumber(state.view.centerRe) : re) + " --im " +
         negatedIm + " --scale " + ExactNumber(ScaleOf(state.view)) + " --width " +
         std::to_string(state.width) + " --height " + std::to_string(state.height) + " --iterations " +
         std::to_string(state.iteration > 0 ? state.iteration : 0) + " --colors " +
         (named ? std::string(kSchemes[state.colorIndex].name) : std::to_string(state.colorIndex)) + " --precision window";
}

std::string Caption(const ViewState& state) {
  std::string text = ExplorerCommand(state);
  const bool named = state.colorIndex >= 0 && state.colorIndex < kPaletteSize;
  text += " - iteration " + std::to_string(state.iteration) + ", " + PrecisionName(state.precision) + ", " +
          (named ? kSchemes[state.colorIndex].name : "colours " + std::to_string(state.colorIndex));
  return text;
}
