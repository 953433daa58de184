#include "app/options.h"

#include <SDL.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deep/decimal.h"
#include "model/abstract_model.h"
#include "model/view.h"
#include "model/view_text.h"

namespace {

// atoi without its undefined behaviour: values beyond int saturate instead.
int ParseInt(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void EnableTimedRun(Settings& settings) {
  settings.iterLimit = settings.iterLimit > INT_MAX / 2 ? INT_MAX : settings.iterLimit * 2;
  settings.frameRate = 0;
  settings.showTiming = true;
}

void ReportOptionError(int option) {
  if (option != 0 && std::strchr("rizxy", option) != nullptr) {
    std::fprintf(stderr, "Option -%c requires an argument.\n", option);
  } else if (option >= 0 && option <= UCHAR_MAX && std::isprint(option)) {
    std::fprintf(stderr, "Unknown option `-%c'.\n", option);
  } else {
    // getopt hands bytes above 127 over sign-extended; the byte itself is what was typed.
    std::fprintf(stderr, "Unknown option character `\\x%x'.\n", static_cast<unsigned>(option) & 0xffu);
  }
}

// The numbers as decimal text of any length, read in long double.
bool ReadsAsDecimal(const Settings& settings) {
  return IsDecimal(settings.centerReText) && IsDecimal(settings.centerImText) && IsDecimal(settings.scaleText);
}

Position DecimalView(const Settings& settings) {
  return ViewAt(std::strtold(settings.centerReText.c_str(), nullptr),
                -std::strtold(settings.centerImText.c_str(), nullptr), std::strtold(settings.scaleText.c_str(), nullptr),
                settings.width, settings.height);
}

// A view that atof cannot hold is refused as it always was.
bool IsDeepStart(const Settings& settings) {
  const bool finite =
      std::isfinite(settings.centerRe) && std::isfinite(settings.centerIm) && std::isfinite(settings.scale);
  return finite && settings.width >= 1 && settings.height >= 1 && ReadsAsDecimal(settings) &&
         AbstractModel::NeedsDeep(settings.width, settings.height, DecimalView(settings));
}

// A view that needs the deep engine takes its numbers from the text in long double
// (atof's double would lose digits and every scale below 1e-308); any other keeps atof's.
void ReadDeepView(Settings& settings) {
  if (!IsDeepStart(settings)) return;
  settings.centerRe = std::strtold(settings.centerReText.c_str(), nullptr);
  settings.centerIm = -std::strtold(settings.centerImText.c_str(), nullptr);
  settings.scale = std::strtold(settings.scaleText.c_str(), nullptr);
}

}  // namespace

ParseResult ParseOptions(int argc, char** argv, Settings& settings) {
  optind = 0;  // a fresh scan, so the parser can run more than once in one process
  // The leading '+' stops parsing at the first argument that is not an option.
  int option;
  while ((option = getopt(argc, argv, "+bjfgr:i:z:x:y:")) != -1) {
    switch (option) {
      case 'b':
        EnableTimedRun(settings);
        break;
      case 'j':
        settings.runScript = true;
        EnableTimedRun(settings);
        break;
      case 'f':
        settings.videoFlags ^= SDL_FULLSCREEN;
        break;
      case 'g':
        settings.smooth = true;
        break;
      case 'r':
        settings.centerRe = std::atof(optarg);
        settings.centerReText = optarg;
        break;
      case 'i':
        settings.centerIm = -std::atof(optarg);
        settings.centerImText = optarg;
        break;
      case 'z':
        settings.scale = std::atof(optarg);
        settings.scaleText = optarg;
        break;
      case 'x':
        settings.width = ParseInt(optarg);
        break;
      case 'y':
        settings.height = ParseInt(optarg);
        break;
      default:
        ReportOptionError(optopt);
        return ParseResult::kError;
    }
  }
  ReadDeepView(settings);
  return ParseResult::kOk;
}

DecimalPoint StartCentre(const Settings& settings) {
  if (IsDeepStart(settings)) return {settings.centerReText, NegatedDecimal(settings.centerImText)};
  const Position view = StartPosition(settings);
  return {ExactNumber(view.centerRe), ExactNumber(view.centerIm)};
}

std::string CheckStartView(const Settings& settings) {
  // A NaN or infinite view has nothing to show, and its orbits crawl through the x87
  // unit's slow path for special values: a whole run would seem to hang.
  if (!std::isfinite(settings.centerRe) || !std::isfinite(settings.centerIm) || !std::isfinite(settings.scale)) {
    return "Invalid view: the values of -r, -i and -z must be finite numbers.\n";
  }
  const long long pixels = static_cast<long long>(settings.width) * settings.height;
  if (settings.width >= 1 && settings.height >= 1 && pixels <= INT_MAX) return {};
  char message[160];
  std::snprintf(message, sizeof message,
                "Invalid window size %dx%d: width and height must be at least 1 and their product at most %d.\n",
                settings.width, settings.height, INT_MAX);
  return message;
}

Position StartPosition(const Settings& settings) {
  return ViewAt(settings.centerRe, settings.centerIm, settings.scale, settings.width, settings.height);
}
