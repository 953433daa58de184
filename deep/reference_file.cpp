// The reference orbit's file: written as it goes with its checksum, read back with every
// field checked and the memory it takes known before a value is read.

#include "deep/reference_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "deep/decimal.h"

namespace {

constexpr const char* kMagicPrefix = "mandelscope-reference ";
constexpr const char* kFileMagic = "mandelscope-reference 2";
constexpr const char* kChecksumPrefix = "crc32 ";
// Header lines hold the centre, decimal text that deep views make long: a million
// digits is far past the deepest view. A value line is two %La values.
constexpr size_t kMaxHeaderLine = size_t{1} << 20;
constexpr size_t kMaxValueLine = 128;
// The header's lines before the first value.
constexpr int kHeaderLines = 6;
// A loaded orbit's values before the last must lie inside the escape radius; this allows
// for the rounding of values that MPFR found just inside.
constexpr long double kInsideTolerance = 4.000001L;

// Writes text and adds it to the running checksum.
bool Put(std::FILE* file, const std::string& text, uLong& crc) {
  crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

std::string ChecksumText(uLong crc) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", crc & 0xffffffffUL);
  return text;
}

// Lines of a file, each at most a given length, with the checksum of all lines before
// the last one returned.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file) {}

  // The next line without its newline. False at the end of the file, and for a line
  // longer than limit or without its newline (a file cut short).
  bool Next(size_t limit, std::string& line) {
    crcBefore_ = crc_;
    line.clear();
    for (int c; (c = getc_unlocked(file_)) != EOF;) {
      if (c == '\n') {
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(line.data()), static_cast<uInt>(line.size()));
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>("\n"), 1);
        return true;
      }
      if (line.size() == limit) return false;
      line.push_back(static_cast<char>(c));
    }
    return false;
  }
  // The checksum of every line before the one Next read last.
  uLong ChecksumBefore() const { return crcBefore_; }

 private:
  std::FILE* file_;
  uLong crc_ = crc32(0, nullptr, 0);
  uLong crcBefore_ = crc_;
};

// A field of the form "name value".
bool FieldOf(const std::string& line, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + " ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  value = line.substr(prefix.size());
  return !value.empty();
}

bool ReadField(LineReader& in, const char* name, std::string& value) {
  std::string line;
  return in.Next(kMaxHeaderLine, line) && FieldOf(line, name, value);
}

bool ReadInteger(LineReader& in, const char* name, long long low, long long high, long long& value) {
  std::string text;
  if (!ReadField(in, name, text) || text.find_first_not_of("0123456789") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && value >= low && value <= high;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One value as %La writes a long double: [-]0xH[.HHH]p(+|-)D..., and nothing else. The
// value must be 0 or a normal number: no infinity, no NaN, no subnormal.
bool ReadValue(const char*& cursor, long double& value) {
  const char* p = cursor;
  if (*p == '-') ++p;
  if (p[0] != '0' || p[1] != 'x' || !IsHexDigit(p[2])) return false;
  p += 3;
  if (*p == '.') {
    ++p;
    if (!IsHexDigit(*p)) return false;
    while (IsHexDigit(*p)) ++p;
  }
  if (*p++ != 'p' || (*p != '+' && *p != '-') || !IsDigit(*++p)) return false;
  while (IsDigit(*p)) ++p;
  const std::string text(cursor, p);
  char* end = nullptr;
  value = std::strtold(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value == 0 || std::isnormal(value))) return false;
  cursor = p;
  return true;
}

bool Refuse(std::string& error, const std::string& reason) {
  error = reason;
  return false;
}

std::string AtLine(long long line) { return "is damaged (line " + std::to_string(line) + ")"; }

bool ReadOrbit(std::FILE* file, int iterations, ReferenceOrbit& orbit, std::string& error) {
  LineReader in(file);
  std::string line;
  if (!in.Next(kMaxHeaderLine, line) || line.compare(0, std::strlen(kMagicPrefix), kMagicPrefix) != 0) {
    return Refuse(error, "is not a reference orbit");
  }
  if (line != kFileMagic) {
    return Refuse(error, "is a reference orbit of another format (" + line.substr(std::strlen(kMagicPrefix), 20) +
                             "); remove it to compute it again");
  }
  long long bits = 0, fileIterations = 0, length = 0;
  ReferenceOrbit loaded;
  if (!ReadInteger(in, "bits", 2, MPFR_PREC_MAX, bits) ||
      !ReadInteger(in, "iterations", 0, 0x7fffffff, fileIterations)) {
    return Refuse(error, "is not a reference orbit");
  }
  // Before the length is trusted: the plan made room for an orbit of iterations only.
  if (fileIterations != iterations) return Refuse(error, kReferenceForAnotherView);
  if (!ReadInteger(in, "length", 1, fileIterations + 1, length) || !ReadField(in, "re", loaded.centerRe) ||
      !ReadField(in, "im", loaded.centerIm) || !IsDecimal(loaded.centerRe) || !IsDecimal(loaded.centerIm)) {
    return Refuse(error, "is not a reference orbit");
  }
  loaded.bits = static_cast<long>(bits);
  loaded.iterations = static_cast<int>(fileIterations);
  loaded.re.resize(static_cast<size_t>(length));
  loaded.im.resize(static_cast<size_t>(length));
  for (long long m = 0; m < length; ++m) {
    if (!in.Next(kMaxValueLine, line)) return Refuse(error, "is truncated");
    const char* cursor = line.c_str();
    long double zr = 0, zi = 0;
    const bool read = ReadValue(cursor, zr) && *cursor++ == ' ' && ReadValue(cursor, zi) && *cursor == '\0';
    // Every value before the last is inside the escape radius; the pixels rely on it.
    const bool last = m + 1 == length;
    if (!read || (m == 0 && (zr != 0 || zi != 0)) || (!last && !(zr * zr + zi * zi <= kInsideTolerance))) {
      return Refuse(error, AtLine(kHeaderLines + 1 + m));
    }
    loaded.re[static_cast<size_t>(m)] = zr;
    loaded.im[static_cast<size_t>(m)] = zi;
  }
  std::string checksum;
  if (!in.Next(kMaxHeaderLine, line) || !FieldOf(line, "crc32", checksum)) return Refuse(error, "is truncated");
  if (checksum != ChecksumText(in.ChecksumBefore())) {
    return Refuse(error, "is damaged (its checksum does not match its contents)");
  }
  if (in.Next(kMaxHeaderLine, line) || !std::feof(file)) return Refuse(error, "has trailing data");
  orbit = std::move(loaded);
  return true;
}

}  // namespace

bool WriteReference(const ReferenceOrbit& orbit, std::FILE* file) {
  uLong crc = crc32(0, nullptr, 0);
  bool written = Put(file,
                     std::string(kFileMagic) + "\nbits " + std::to_string(orbit.bits) + "\niterations " +
                         std::to_string(orbit.iterations) + "\nlength " + std::to_string(orbit.Length()) + "\nre " +
                         orbit.centerRe + "\nim " + orbit.centerIm + "\n",
                     crc);
  char line[kMaxValueLine];
  for (int m = 0; m < orbit.Length() && written; ++m) {
    std::snprintf(line, sizeof line, "%La %La\n", orbit.re[static_cast<size_t>(m)], orbit.im[static_cast<size_t>(m)]);
    written = Put(file, line, crc);
  }
  written = written && std::fprintf(file, "%s%s\n", kChecksumPrefix, ChecksumText(crc).c_str()) > 0;
  return written && std::ferror(file) == 0;
}

bool SaveReference(const ReferenceOrbit& orbit, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = WriteReference(orbit, file);
  return std::fclose(file) == 0 && written;
}

bool LoadReference(const std::string& path, int iterations, ReferenceOrbit& orbit, std::string& error) {
  // Non-blocking, so a pipe or a device opens at once and is then refused for what it is.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refuse(error, std::string("cannot be read: ") + std::strerror(errno));
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    close(fd);
    return Refuse(error, folder ? "is a directory" : "is not a regular file");
  }
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    return Refuse(error, std::string("cannot be read: ") + std::strerror(reason));
  }
  const bool read = ReadOrbit(file, iterations, orbit, error);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (read && failed) return Refuse(error, "cannot be read");
  return read;
}
