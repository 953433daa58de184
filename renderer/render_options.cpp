/*
 * Turns the command line into a complete RenderOptions, or into a one-line complaint and an exit
 * status. A view saved in a PNG is read first into the same variables that the command line then
 * writes, so typed options win over saved ones. Validators judge each value as text; CheckRequest
 * then converts the numbers and tests how the options fit together, relying on those validators
 * having passed. Files and names are mostly left to RenderPlan, which reads the palette file and
 * the inside colour later.
 */
#include "renderer/render_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deep/decimal.h"
#include "files/png_text.h"
#include "model/view.h"
#include "render/gradient.h"
#include "render/palette.h"
#include "renderer/film.h"

namespace {

// Same values as kExitRenderBadRequest and kExitRenderWriteFailed in render_job.h, so a status
// means the same whether parsing or rendering ended the run.
constexpr int kExitBadOption = 1;
constexpr int kExitWriteFailed = 4;
constexpr int kMaxMemoryMiB = 1 << 24;  // 16 TiB: any larger budget is a typing error
constexpr int kMaxSupersample = 16;     // 256 samples a pixel: beyond, nothing more is seen

// Numbers are decimal text at every depth: deep views read the same text into MPFR.
const CLI::Validator kNumber(
    [](std::string& text) {
      // Scratch only: the validator leaves the text as typed, and CheckRequest converts it later.
      // IsDecimal is asked here as well as in ReadNumber so that bad syntax and a number too large
      // for long double get different messages.
      long double value;
      if (!IsDecimal(text)) return "not a decimal number: " + text + " (hex floats, inf and nan are not read)";
      return ReadNumber(text, value) ? std::string() : "out of range: " + text;
    },
    "NUMBER");

// Whole numbers are decimal digits only, as for frame numbers: no sign, no other base.
// Leading zeros go, since the conversion after this would read 010 as octal.
const CLI::Validator kDigits(
    [](std::string& text) {
      // The empty test cannot be dropped: a search in an empty string finds no bad character
      // either, and size() - 1 below would wrap around.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return "not a whole number in decimal digits: " + text;
      }
      // Stops before the last character so that zero survives: "010" becomes "10", while "000" has
      // no other digit, so min picks 2 and "0" is left.
      text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
      return std::string();
    },
    "INT");

// What a scale that reads as 0 means: written as 0, or deeper than any view reaches.
std::string ZeroScale(const std::string& option, const std::string& text) {
  // Compares where the first non-zero digit stands with where the exponent starts. In "0e5" the
  // digit comes after the e, and in "0.00" both searches give npos, so both were written as 0; in
  // "1e-5000" the digit comes first, so the value only underflowed.
  if (text.find_first_of("123456789") >= text.find_first_of("eE")) return option + ": the scale must not be 0";
  return option + " " + text + ": the deepest scale is 1e-4900";
}

// The palette entry named by text: its index 0-4 or the scheme's name.
int ColorIndex(const std::string& text) {
  // Anything but one digit in range is looked up as a name; CheckRequest takes a negative result
  // as no such scheme.
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + kPaletteSize) return text[0] - '0';
  return SchemeNamed(text.c_str());
}

std::string SchemeList() {
  std::string list;
  for (int i = 0; i < kPaletteSize; ++i) list += (i ? ", " : "") + std::to_string(i) + " " + kSchemes[i].name;
  return list;
}

// Whether a view of this scale and size has finite, non-zero spans.
bool SpansInRange(long double scale, int width, int height) {
  // The centre does not affect the question, so 0 serves. A scale that is finite itself can still
  // overflow or vanish once the picture's size is multiplied in. Negative scales pass, since only
  // zero and non-finite spans are refused.
  const Position view = ViewAt(0, 0, scale, width, height);
  return std::isfinite(view.spanRe) && std::isfinite(view.spanIm) && view.spanRe != 0 && view.spanIm != 0;
}

// A frame number: decimal digits only, within int.
bool ReadFrame(const std::string& text, int& frame) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoll reports a value beyond long long only through errno, which must be cleared first. Base
  // 10 is explicit, so leading zeros are harmless here: "010" is frame 10.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || value > INT_MAX) return false;
  frame = static_cast<int>(value);
  return true;
}

// Checks what the options mean together; an empty result when they are fine.
std::string CheckRequest(RenderOptions& o, const std::string& colors, bool colorsGiven, bool paletteGiven,
                         const std::string& precision, const std::string& range) {
  // The results of ReadNumber are ignored because kNumber has already accepted any given text and
  // the default texts are decimal.
  ReadNumber(o.reText, o.centerRe);
  // Without --im the centre keeps its +0; negating a zero that was read would give -0.
  if (!o.imText.empty()) {
    long double im;
    ReadNumber(o.imText, im);
    o.centerIm = -im;
  }
  ReadNumber(o.scaleText, o.scale);
  // Widened before multiplying, as the product of two ints may not fit in one: 65536 x 32768 is
  // 2147483648, one more than INT_MAX.
  if (static_cast<long long>(o.width) * o.height > INT_MAX) {
    return "--width " + std::to_string(o.width) + " x --height " + std::to_string(o.height) +
           " is more pixels than can be indexed (at most " + std::to_string(INT_MAX) + ")";
  }
  o.smooth = colors == "smooth";
  // smooth is no palette entry, so index 0 stands in for it and passes the test below.
  o.colorIndex = o.smooth ? 0 : ColorIndex(colors);
  if (o.colorIndex < 0) return "--colors: no scheme " + colors + " (there are " + SchemeList() + ", and smooth)";
  // Only a scheme typed on this command line conflicts. The default scheme, or one taken from a
  // --from picture, gives way and distance shading draws alone.
  if (o.distance && !o.smooth && colorsGiven) {
    return "--distance shades --colors smooth or draws alone, not the scheme " + colors;
  }
  if (!o.smooth && !o.distance && (paletteGiven || !o.paletteFile.empty())) {
    return "--palette needs --colors smooth or --distance";
  }
  // The plan multiplies each side by the sample count when it picks a precision. The pixel limit
  // above does not cover this: 200000000 x 1 passes it, yet 16 samples a pixel make 3200000000
  // across.
  if (static_cast<long long>(o.width) * o.supersample > INT_MAX ||
      static_cast<long long>(o.height) * o.supersample > INT_MAX) {
    return "--supersample " + std::to_string(o.supersample) + " takes more samples across than can be indexed";
  }
  // auto matches none of these lines and leaves precision empty with the fastest rule. window
  // changes only the rule; the other names fill precision, which the plan prefers to any rule.
  if (precision == "window") o.precisionRule = PrecisionRule::kWindow;
  if (precision == "f") o.precision = Precision::kFloat;
  if (precision == "d") o.precision = Precision::kDouble;
  if (precision == "l") o.precision = Precision::kLongDouble;
  if (precision == "deep") o.precision = Precision::kDeep;
  // Must come before the span test, which would also refuse 0 but could not say why.
  if (o.scale == 0) return ZeroScale("--scale", o.scaleText);
  if (!SpansInRange(o.scale, o.width, o.height)) {
    return "--scale " + o.scaleText + " is out of range for a " + std::to_string(o.width) + "x" +
           std::to_string(o.height) + " view";
  }
  // A single picture ends here. Its frame range keeps the defaults, which the plan does not read
  // when frames is 0.
  if (o.frames == 0) return {};

  ReadNumber(o.zoomToText, o.zoomTo);
  if (o.zoomTo == 0) return ZeroScale("--zoom-to", o.zoomToText);
  // The quotient is positive only when both scales have the same sign. Written as a negation, the
  // test also refuses a quotient that underflows to 0.
  if (!(o.zoomTo / o.scale > 0) || !SpansInRange(o.zoomTo, o.width, o.height)) {
    return "--zoom-to " + o.zoomToText + " must be a scale of the same sign as --scale, not 0, and in range";
  }
  o.firstFrame = 0;
  o.lastFrame = o.frames - 1;
  if (!range.empty()) {
    int first = 0, last = 0;
    const size_t colon = range.find(':');
    // The order matters: the colon is known to exist before the text is cut there, and both
    // numbers are read before they are compared. With 20 frames, "10:19" passes and "10:20" does
    // not; a second colon fails as a non-digit in B.
    if (colon == std::string::npos || !ReadFrame(range.substr(0, colon), first) ||
        !ReadFrame(range.substr(colon + 1), last) || first > last || last >= o.frames) {
      return "--frame-range " + range + " must be A:B with 0 <= A <= B < " + std::to_string(o.frames);
    }
    o.firstFrame = first;
    o.lastFrame = last;
  }
  // Parsed only to refuse a bad pattern early; the plan parses the same texts again and keeps the
  // result. Single pictures never get here, so their paths are used literally.
  FramePattern pattern;
  std::string error;
  if (!pattern.Parse(o.output, error)) return "-o " + o.output + ": " + error;
  if (!o.countsPath.empty() && !pattern.Parse(o.countsPath, error)) return "--counts " + o.countsPath + ": " + error;
  return {};
}

}  // namespace

// value is written only on success. The decimal test comes first because strtold by itself would
// also take hex floats, inf and nan.
bool ReadNumber(const std::string& text, long double& value) {
  if (!IsDecimal(text)) return false;
  errno = 0;
  char* end = nullptr;
  const long double read = std::strtold(text.c_str(), &end);
  // An underflow to a tiny number is still that number; an overflow or NaN is not.
  if (*end != '\0' || !std::isfinite(read)) return false;
  value = read;
  return true;
}

namespace {

// The options that make a view, shared by the command line and a saved picture's command.
void AddViewOptions(CLI::App& app, RenderOptions& o, std::string& colors, std::string& precision) {
  // Every option writes straight into the caller's variables, which must outlive the parse. The
  // defaults shown in the help are whatever those variables hold at this moment.
  app.add_option("--re", o.reText, "real part of the view's centre (as the explorer's -r)")
      ->check(kNumber)
      ->capture_default_str();
  app.add_option("--im", o.imText,
                 "imaginary part of the view's centre, negated as the explorer's -i reads it "
                 "(default: on the real axis)")
      ->check(kNumber);
  app.add_option("--scale", o.scaleText, "view height / 2.5 (as the explorer's -z)")
      ->check(kNumber)
      ->capture_default_str();
  // CLI11 runs a transform before the checks, so the range test and the conversion both see the
  // digits without leading zeros.
  app.add_option("--width", o.width, "picture width in pixels")->transform(kDigits)->check(CLI::Range(1, INT_MAX))->capture_default_str();
  app.add_option("--height", o.height, "picture height in pixels")
      ->transform(kDigits)->check(CLI::Range(1, INT_MAX))
      ->capture_default_str();
  app.add_option("--iterations", o.iterations, "iterations of every pixel")
      ->transform(kDigits)->check(CLI::Range(0, INT_MAX))
      ->capture_default_str();
  app.add_option("--colors", colors,
                 "colour scheme: " + SchemeList() +
                     " (the explorer's), or smooth: a continuous escape value through a gradient palette")
      ->capture_default_str();
  app.add_option("--precision", precision,
                 "arithmetic: auto (the fastest that tells neighbouring pixels apart: float, then double, "
                 "then long double, then deep), window (as the explorer picks it, to reproduce its window "
                 "exactly, and deep where long double cannot tell the pixels apart), f, d, l, or deep "
                 "(every pixel perturbed about one reference orbit at the centre, computed with GNU MPFR)")
      ->check(CLI::IsMember({"auto", "window", "f", "d", "l", "deep"}))
      ->capture_default_str();
}

// The path of --from FILE or --from=FILE, or empty.
std::string FromPath(int argc, char** argv) {
  const std::string flag = "--from";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A --from with nothing after it is passed over here; the full parse then refuses it for its
    // missing value.
    if (arg == flag && i + 1 < argc) return argv[i + 1];
    if (arg.rfind(flag + "=", 0) == 0) return arg.substr(flag.size() + 1);
  }
  return {};
}

// Takes the view of a picture the explorer saved, from its renderer command, as the
// defaults; an empty result, or what is wrong with the file.
std::string ReadFrom(const std::string& path, RenderOptions& o, std::string& colors, std::string& precision) {
  const std::string what = "--from " + path + ": ";
  PngTexts texts;
  std::string error;
  if (!ReadPngTexts(path, texts, error)) return what + error;
  const std::string program = "mandelscope-render";
  const std::string* command = nullptr;
  for (const auto& text : texts) {
    // No break, so the last matching text wins. The pointer refers into texts, which must stay
    // unchanged while command is in use.
    if (text.first == program) command = &text.second;
  }
  if (command == nullptr) return what + "no view saved by mandelscope in it";
  if (command->rfind(program + " ", 0) != 0) return what + "its view is not a " + program + " command";
  // This parser knows the view options only, so a saved command with anything else in it, such as
  // -o, is refused instead of obeyed.
  CLI::App saved(program, program);
  AddViewOptions(saved, o, colors, precision);
  try {
    // The true says that the text begins with the program's name, which the prefix test above has
    // made sure of.
    saved.parse(*command, true);
  } catch (const CLI::ParseError& e) {
    return what + "its view cannot be read: " + e.what();
  }
  return {};
}

}  // namespace

ParseOutcome ParseRenderOptions(int argc, char** argv, RenderOptions& o, int& status) {
  CLI::App app("Renders a view of the Mandelbrot set to a PNG file, or a zoom film to numbered PNG files, "
               "with the explorer's engine and colours.",
               "mandelscope-render");
  std::string colors = "0", precision = "auto", range, from;
  // A saved view first: the rest of the command line overrides it.
  const std::string fromPath = FromPath(argc, argv);
  // This has to happen before the options are added and parsed: a later read would overwrite what
  // the user typed, and the help would not show the saved view as defaults.
  if (!fromPath.empty()) {
    const std::string problem = ReadFrom(fromPath, o, colors, precision);
    if (!problem.empty()) {
      std::fprintf(stderr, "mandelscope-render: %s\n", problem.c_str());
      status = kExitBadOption;
      return ParseOutcome::kExit;
    }
  }
  AddViewOptions(app, o, colors, precision);
  app.add_option("--supersample", o.supersample,
                 "K x K samples per pixel, at the centres of a K x K grid in the pixel, averaged in linear light")
      ->transform(kDigits)
      ->check(CLI::Range(1, kMaxSupersample))
      ->capture_default_str();
  // Kept because paletteName has a default: only count() can tell a typed --palette from the unset
  // "ocean".
  CLI::Option* paletteOption = app.add_option(
      "--palette", o.paletteName,
      "the gradient of --colors smooth: " + BuiltInGradientNames() +
          ", or a file: a GIMP palette (.gpl) or a list of colours RRGGBB, one per line");
  paletteOption->capture_default_str();
  // No default is captured, as it depends on --palette-linear: 0 means unset, and the plan then
  // takes 1, or 1/32, where an escape value 32 higher is one palette cycle on.
  app.add_option("--palette-scale", o.paletteScale,
                 "palette cycles per unit of ln(1 + escape value) (default 1), or of the value itself with "
                 "--palette-linear (default 1/32)")
      ->check(CLI::Range(-1e6, 1e6));
  app.add_option("--palette-offset", o.paletteOffset, "where the palette starts, in cycles")
      ->check(CLI::Range(-1e6, 1e6))
      ->capture_default_str();
  app.add_flag("--palette-linear", o.paletteLinear,
               "the palette follows the escape value itself rather than its logarithm");
  app.add_flag("--distance", o.distance,
               "distance shading: the boundary drawn as fine dark lines from the distance estimate; "
               "with --colors smooth over its colours, else on white");
  app.add_option("--inside", o.insideText, "the colour of points inside the set in the continuous colourings, RRGGBB")
      ->capture_default_str();
  // Declared so that the parser accepts the option and the help lists it; FromPath has already
  // supplied the value that was used.
  app.add_option("--from", from,
                 "a PNG saved by the explorer's s key: its view (centre, scale, size, iterations, colours and "
                 "precision) is the default, and the other options override it");
  app.add_option("--counts", o.countsPath,
                 "also write the escape counts: a line \"mandelscope-counts W H N\", then W x H "
                 "little-endian 32-bit counts row by row from the top, -1 where a pixel did not escape "
                 "below N; for a film, a pattern such as counts-%05d.bin");
  app.add_option("--reference", o.referencePath,
                 "deep frames: read their reference orbit from this file, or compute it and save it here "
                 "when the file does not exist (refused if it was made for another centre, depth or "
                 "iteration count)");
  app.add_option("-o,--output", o.output, "the PNG file; for a film, a pattern with one frame number, %d with an optional flag 0 or - "
                 "and a width, such as frame-%05d.png")
      ->required();
  app.add_option("--memory", o.memoryMiB, "memory budget in MiB; larger pictures are made in bands")
      ->transform(kDigits)->check(CLI::Range(1, kMaxMemoryMiB))
      ->capture_default_str();
  app.add_flag("--quiet", o.quiet, "no progress on standard error");
  CLI::Option* zoomTo =
      app.add_option("--zoom-to", o.zoomToText, "a film: the scale of its last frame")->check(kNumber);
  CLI::Option* frames =
      app.add_option("--frames", o.frames, "a film: the number of frames")->transform(kDigits)->check(CLI::Range(1, INT_MAX));
  CLI::Option* frameRange =
      app.add_option("--frame-range", range, "a film: render only frames A to B (from 0), as A:B");
  // Needed both ways, so a film has both its last scale and its frame count or neither.
  // CheckRequest relies on this when it reads zoomToText after testing only frames.
  zoomTo->needs(frames);
  frames->needs(zoomTo);
  frameRange->needs(frames);

  // CLI11 signals a request for help by an exception too. CallForHelp derives from ParseError, so
  // it must be caught first, or --help would end as a bad option.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    const std::string help = app.help();
    status = 0;
    // Output to stdout is buffered, so a full disk may show only at the flush; without it the run
    // would report success.
    if (std::fputs(help.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "mandelscope-render: cannot write the help: %s\n", std::strerror(errno));
      status = kExitWriteFailed;
    }
    return ParseOutcome::kExit;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "mandelscope-render: %s\n", e.what());
    status = kExitBadOption;
    return ParseOutcome::kExit;
  }
  // --palette names a built-in gradient, or else a file.
  Gradient builtIn;
  // A built-in name wins over a file of the same name. The gradient found here is discarded, and a
  // file is not opened until the plan makes its colours.
  if (paletteOption->count() > 0 && !BuiltInGradient(o.paletteName, builtIn)) o.paletteFile = o.paletteName;
  const std::string problem =
      CheckRequest(o, colors, app.get_option("--colors")->count() > 0, paletteOption->count() > 0, precision, range);
  if (!problem.empty()) {
    std::fprintf(stderr, "mandelscope-render: %s\n", problem.c_str());
    status = kExitBadOption;
    return ParseOutcome::kExit;
  }
  return ParseOutcome::kRender;
}
