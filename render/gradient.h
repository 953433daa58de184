#pragma once
// Gradient palettes for the continuous colourings: colours evenly spaced around a cycle,
// blended linearly between neighbours. A few are built in; others are read from GIMP
// palette files (.gpl) or from plain lists of hex colours.

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

class Gradient {
 public:
  Gradient() = default;
  explicit Gradient(std::vector<Rgb> stops) : stops_(std::move(stops)) {}

  // The colour at position t of the cycle: stop i sits at i / stops, and t wraps, so any
  // finite t has a colour (a non-finite one gets the first stop).
  Rgb At(double t) const;
  const std::vector<Rgb>& Stops() const { return stops_; }

 private:
  std::vector<Rgb> stops_{Rgb{}};
};

// A palette file holds at most this many colours: more is taken for a wrong file.
constexpr size_t kMaxGradientStops = 65536;

// The built-in gradient of this name; false when there is none.
bool BuiltInGradient(const std::string& name, Gradient& gradient);
// The names of the built-in gradients, comma separated, the default first.
std::string BuiltInGradientNames();

// Reads a palette file: a GIMP palette ("GIMP Palette", then optional Name: and Columns:
// lines, # comments and "R G B [name]" rows), or a list of colours as RRGGBB or #RRGGBB,
// one per line, blank lines allowed. False with error set to one line (no path in it)
// when the file cannot be read or holds no colour, a malformed line or too many colours.
bool ReadGradientFile(const std::string& path, Gradient& gradient, std::string& error);
// The same for text already read.
bool ParseGradient(const std::string& text, Gradient& gradient, std::string& error);

// "RRGGBB" or "#RRGGBB" as a colour; false for anything else.
bool ParseHexColor(const std::string& text, Rgb& color);
