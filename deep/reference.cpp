// The serial high-precision orbit at the centre, and its file.

#include "deep/reference.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "deep/decimal.h"

namespace {

// The progress callback is told after every this many iterations.
constexpr int kProgressInterval = 4096;
constexpr const char* kFileMagic = "mandelscope-reference 1";
// A loaded orbit's values before the last must lie inside the escape radius; this allows
// for the rounding of values that MPFR found just inside.
constexpr long double kInsideTolerance = 4.000001L;

}  // namespace

ReferenceOrbit ComputeReference(const std::string& centerRe, const std::string& centerIm,
                                long bits, int iterations, const OrbitProgress& progress) {
  ReferenceOrbit orbit;
  orbit.centerRe = centerRe;
  orbit.centerIm = centerIm;
  orbit.bits = bits;
  orbit.iterations = iterations;

  BigFloat cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), modulus(bits);
  ParseDecimal(centerRe, cr);
  ParseDecimal(centerIm, ci);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  const size_t reserve = static_cast<size_t>(std::min(iterations, 1 << 20)) + 1;
  orbit.re.reserve(reserve);
  orbit.im.reserve(reserve);
  for (int m = 0;; ++m) {
    orbit.re.push_back(mpfr_get_ld(zr.get(), MPFR_RNDN));
    orbit.im.push_back(mpfr_get_ld(zi.get(), MPFR_RNDN));
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(modulus.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(modulus.get(), 4) > 0 || m == iterations) break;
    // zi = 2 zr zi + ci first, while zr still holds the old value.
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), ci.get(), MPFR_RNDN);
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cr.get(), MPFR_RNDN);
    if (progress && (m + 1) % kProgressInterval == 0) progress(m + 1, iterations);
  }
  if (progress) progress(iterations, iterations);
  return orbit;
}

bool ReferenceMatches(const ReferenceOrbit& orbit, const std::string& centerRe,
                      const std::string& centerIm, long bits, int iterations) {
  if (orbit.bits != bits || orbit.iterations != iterations) return false;
  BigFloat a(bits), b(bits);
  if (!ParseDecimal(orbit.centerRe, a) || !ParseDecimal(centerRe, b) ||
      !mpfr_equal_p(a.get(), b.get())) {
    return false;
  }
  return ParseDecimal(orbit.centerIm, a) && ParseDecimal(centerIm, b) &&
         mpfr_equal_p(a.get(), b.get());
}

bool WriteReference(const ReferenceOrbit& orbit, std::FILE* f) {
  std::fprintf(f, "%s\nbits %ld\niterations %d\nlength %d\nre %s\nim %s\n", kFileMagic,
               orbit.bits, orbit.iterations, orbit.Length(), orbit.centerRe.c_str(),
               orbit.centerIm.c_str());
  for (int m = 0; m < orbit.Length(); ++m) std::fprintf(f, "%La %La\n", orbit.re[m], orbit.im[m]);
  return std::ferror(f) == 0;
}

bool SaveReference(const ReferenceOrbit& orbit, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = WriteReference(orbit, file);
  return std::fclose(file) == 0 && written;
}

namespace {

// A whole field of the form "name value" on one line.
bool ReadField(std::istream& in, const char* name, std::string& value) {
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::string prefix = std::string(name) + " ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  value = line.substr(prefix.size());
  return !value.empty();
}

bool ReadInteger(std::istream& in, const char* name, long long low, long long high,
                 long long& value) {
  std::string text;
  if (!ReadField(in, name, text)) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != text.c_str() && *end == '\0' && value >= low && value <= high;
}

// One finite value of the orbit; the text must be one number and nothing else.
bool ReadValue(const char*& cursor, long double& value) {
  char* end = nullptr;
  value = std::strtold(cursor, &end);
  if (end == cursor || !std::isfinite(value)) return false;
  cursor = end;
  return true;
}

}  // namespace

bool LoadReference(const std::string& path, ReferenceOrbit& orbit, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  std::string line;
  long long bits = 0, iterations = 0, length = 0;
  ReferenceOrbit loaded;
  if (!std::getline(in, line) || line != kFileMagic ||
      !ReadInteger(in, "bits", 2, MPFR_PREC_MAX, bits) ||
      !ReadInteger(in, "iterations", 0, 0x7fffffff, iterations) ||
      !ReadInteger(in, "length", 1, iterations + 1, length) ||
      !ReadField(in, "re", loaded.centerRe) || !ReadField(in, "im", loaded.centerIm) ||
      !IsDecimal(loaded.centerRe) || !IsDecimal(loaded.centerIm)) {
    error = "is not a reference orbit";
    return false;
  }
  loaded.bits = static_cast<long>(bits);
  loaded.iterations = static_cast<int>(iterations);
  loaded.re.resize(static_cast<size_t>(length));
  loaded.im.resize(static_cast<size_t>(length));
  for (long long m = 0; m < length; ++m) {
    const char* cursor = nullptr;
    if (std::getline(in, line)) cursor = line.c_str();
    long double zr = 0, zi = 0;
    if (cursor == nullptr || !ReadValue(cursor, zr) || !ReadValue(cursor, zi) ||
        *cursor != '\0') {
      error = "is truncated or malformed";
      return false;
    }
    // Every value before the last is inside the escape radius; the pixels rely on it.
    const bool last = m + 1 == length;
    if ((m == 0 && (zr != 0 || zi != 0)) || (!last && !(zr * zr + zi * zi <= kInsideTolerance))) {
      error = "is not a reference orbit";
      return false;
    }
    loaded.re[static_cast<size_t>(m)] = zr;
    loaded.im[static_cast<size_t>(m)] = zi;
  }
  if (std::getline(in, line)) {
    error = "has trailing data";
    return false;
  }
  orbit = std::move(loaded);
  return true;
}
