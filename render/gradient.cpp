/*
 * Turns palette text or a built-in name into a Gradient and samples colours from it. Reading a
 * file gathers its bytes under a size cap and hands the text to the parser, which picks one of two
 * row formats by the first line and collects stops. Parsers and lookups report failure by
 * returning false, and the caller's gradient is replaced only on success. Sampling treats the
 * stops as a closed ring, so it needs at least one; the parser refuses a text without any.
 */
#include "render/gradient.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct Named {
  const char* name;
  std::vector<Rgb> stops;
};

// Each a cycle, so the colour runs on smoothly from the last stop to the first.
const Named kBuiltIn[] = {
    {"ocean", {{0, 7, 100}, {32, 107, 203}, {237, 255, 255}, {255, 170, 0}, {0, 2, 0}}},
    {"fire", {{12, 0, 0}, {140, 12, 0}, {240, 90, 0}, {255, 200, 40}, {255, 250, 210}, {250, 160, 20}, {120, 20, 0}}},
    {"ice", {{4, 10, 40}, {20, 70, 130}, {120, 190, 220}, {245, 250, 255}, {90, 150, 200}, {10, 40, 90}}},
    {"grey", {{0, 0, 0}, {255, 255, 255}}},
};

std::string Trimmed(const std::string& line) {
  const char* space = " \t\r\n\f\v";
  const size_t first = line.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(space) - first + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "R G B" with an optional name after it, each 0-255 in decimal.
bool ParseGimpRow(const std::string& line, Rgb& color) {
  // Stopping at four digits keeps value from overflowing; a fifth digit then fails the separator
  // test below, as does "12a" or "255,0".
  int values[3];
  size_t at = 0;
  for (int& value : values) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t digits = 0;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 4) {
      value = value * 10 + (line[at++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    if (at < line.size() && line[at] != ' ' && line[at] != '\t') return false;
  }
  color = Rgb{static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]), static_cast<uint8_t>(values[2])};
  return true;
}

}  // namespace

// With 5 stops, t = 0.3 gives u = 1.5, so i = 1, f = 0.5 and the colour is halfway between stops 1
// and 2. Subtracting the floor also wraps negatives: -0.25 becomes 0.75.
Rgb Gradient::At(double t) const {
  const size_t n = stops_.size();
  if (!std::isfinite(t)) return stops_[0];
  const double u = (t - std::floor(t)) * static_cast<double>(n);
  size_t i = static_cast<size_t>(u);
  if (i >= n) i = n - 1;  // t just below a whole number can round u up to n
  // If i was clamped, f is 1 and the blend lands on the first stop, so the cycle has no jump
  // there.
  const double f = u - static_cast<double>(i);
  const Rgb& a = stops_[i];
  const Rgb& b = stops_[(i + 1) % n];
  const auto mix = [f](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + (static_cast<double>(y) - x) * f));
  };
  return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

bool BuiltInGradient(const std::string& name, Gradient& gradient) {
  for (const Named& named : kBuiltIn) {
    if (name == named.name) {
      gradient = Gradient(named.stops);
      return true;
    }
  }
  return false;
}

// Keeps the order of kBuiltIn, so the default must stay the first entry there.
std::string BuiltInGradientNames() {
  std::string names;
  for (const Named& named : kBuiltIn) names += (names.empty() ? "" : ", ") + std::string(named.name);
  return names;
}

bool ParseHexColor(const std::string& text, Rgb& color) {
  // The exact length test that follows keeps every index below within the text.
  const size_t start = !text.empty() && text[0] == '#' ? 1 : 0;
  if (text.size() != start + 6) return false;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = HexDigit(text[start + i]);
    if (v[i] < 0) return false;
  }
  color = Rgb{static_cast<uint8_t>(v[0] * 16 + v[1]), static_cast<uint8_t>(v[2] * 16 + v[3]),
              static_cast<uint8_t>(v[4] * 16 + v[5])};
  return true;
}

bool ParseGradient(const std::string& text, Gradient& gradient, std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::vector<Rgb> stops;
  bool gimp = false;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string item = Trimmed(line);
    // Recognised on the first line only; after a leading blank line it would be parsed as a hex
    // colour and refused.
    if (number == 1 && item == "GIMP Palette") {
      gimp = true;
      continue;
    }
    if (item.empty()) continue;
    Rgb color;
    if (gimp) {
      // Skipped only in GIMP palettes: in a plain list a leading # starts a colour.
      if (item[0] == '#' || item.rfind("Name:", 0) == 0 || item.rfind("Columns:", 0) == 0) continue;
      if (!ParseGimpRow(item, color)) {
        error = "line " + std::to_string(number) + " is not a colour \"R G B\" with each 0 to 255";
        return false;
      }
    } else if (!ParseHexColor(item, color)) {
      error = "line " + std::to_string(number) + " is not a colour RRGGBB or #RRGGBB";
      return false;
    }
    // Tested before the push, so exactly kMaxGradientStops colours are still accepted.
    if (stops.size() == kMaxGradientStops) {
      error = "holds more than " + std::to_string(kMaxGradientStops) + " colours";
      return false;
    }
    stops.push_back(color);
  }
  if (stops.empty()) {
    error = "holds no colour";
    return false;
  }
  gradient = Gradient(std::move(stops));
  return true;
}

bool ReadGradientFile(const std::string& path, Gradient& gradient, std::string& error) {
  // A palette of the largest size takes under 2 MiB as text; a larger file is refused
  // before it is read whole.
  constexpr std::streamoff kMaxBytes = 4 << 20;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  std::string text;
  char buffer[65536];
  // The last, partly filled read fails yet delivers bytes, so gcount keeps the loop going until a
  // read brings none.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(file.gcount()));
    if (static_cast<std::streamoff>(text.size()) > kMaxBytes) {
      error = "is larger than " + std::to_string(kMaxBytes >> 20) + " MiB";
      return false;
    }
  }
  // End of file also ends the loop but does not set bad, which marks a real read error.
  if (file.bad()) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return ParseGradient(text, gradient, error);
}
