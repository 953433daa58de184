// Fuzz target: arbitrary command lines through the option parser and the start-view check.
// The input is the argument list, one argument per line, after the program name. What
// the parser writes to standard error is captured and must be the shell's own message.

#include <climits>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/settings.h"
#include "fuzz/check.h"

namespace {

// Longer command lines only repeat what shorter ones reach.
constexpr size_t kMaxArguments = 64;

// A newline ends an argument, so an empty line gives an empty argument, but a final newline adds
// nothing: "-r\n\n5" becomes the program name, "-r", "" and "5". The limit counts the program name
// too, and input past it is dropped.
std::vector<std::string> ArgumentsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments{"mandelscope"};
  std::string current;
  for (size_t i = 0; i < size && arguments.size() < kMaxArguments; ++i) {
    if (data[i] == '\n') {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty() && arguments.size() < kMaxArguments) arguments.push_back(current);
  return arguments;
}

// Parses with standard error redirected into a string.
ParseResult ParseCapturingErrors(std::vector<std::string>& arguments, Settings& settings, std::string& errors) {
  std::vector<char*> argv;
  // These point into the strings' own buffers, so arguments must stay alive and unresized until
  // the parse is over.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  char* buffer = nullptr;
  size_t length = 0;
  FILE* capture = open_memstream(&buffer, &length);
  FUZZ_CHECK(capture != nullptr);
  FILE* const standardError = stderr;
  stderr = capture;
  const ParseResult result = ParseOptions(static_cast<int>(arguments.size()), argv.data(), settings);
  // Restored before the caller checks anything, so that a broken property is reported on the real
  // standard error and not into the buffer.
  stderr = standardError;
  // Closing flushes the stream and settles buffer and length, which are not valid to read before
  // that; the buffer is then ours to free.
  std::fclose(capture);
  errors.assign(buffer, length);
  std::free(buffer);
  return result;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// One of the three option-error lines, with a character that fits it.
bool IsOptionMessage(const std::string& line) {
  const std::string missing = "Option -";
  const std::string unknown = "Unknown option `-";
  const std::string unknownCode = "Unknown option character `\\x";
  if (StartsWith(line, missing)) {
    // The length is compared first, which keeps the index of the option letter in range. For
    // "Option -r requires an argument.\n" it is 8 + 1 + 23 = 32.
    return line.size() == missing.size() + 1 + std::strlen(" requires an argument.\n") &&
           std::strchr("rizxy", line[missing.size()]) != nullptr && EndsWith(line, " requires an argument.\n");
  }
  if (StartsWith(line, unknown)) {
    return line.size() == unknown.size() + 1 + std::strlen("'.\n") &&
           std::isprint(static_cast<unsigned char>(line[unknown.size()])) && EndsWith(line, "'.\n");
  }
  if (StartsWith(line, unknownCode) && EndsWith(line, "'.\n")) {
    // The 3 is the length of the closing "'.\n". The prefix cannot overlap that ending, so the
    // subtraction does not wrap; a line ending in "\x1b'.\n" leaves "1b".
    const std::string digits = line.substr(unknownCode.size(), line.size() - unknownCode.size() - 3);
    return !digits.empty() && digits.size() <= 2 && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
  }
  return false;
}

// The text after the last newline but the final one.
std::string LastLine(const std::string& text) {
  if (text.size() < 2) return text;
  // Starting at size - 2 steps over the final newline: in "a\nb\n" the search begins at index 2,
  // finds the newline at 1 and returns "b\n".
  const size_t start = text.rfind('\n', text.size() - 2);
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Accepts INT_MAX or 256 doubled any number of times, up to 2^30. The counter is a long long so
// that the next doubling, 2^31, ends the loop instead of overflowing an int.
bool IsTimedRunLimit(int limit) {
  if (limit == INT_MAX) return true;
  for (long long value = 256; value <= INT_MAX; value *= 2) {
    if (limit == value) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments = ArgumentsOf(data, size);
  Settings settings;
  std::string errors;
  const ParseResult result = ParseCapturingErrors(arguments, settings, errors);

  if (result == ParseResult::kError) {
    FUZZ_CHECK(!errors.empty() && errors.back() == '\n');
    // Just the last line has to match, so lines written before it are not examined.
    FUZZ_CHECK(IsOptionMessage(LastLine(errors)));
    return 0;
  }
  FUZZ_CHECK(errors.empty());
  FUZZ_CHECK(IsTimedRunLimit(settings.iterLimit));
  FUZZ_CHECK(settings.showTiming == (settings.frameRate == 0));
  FUZZ_CHECK(!settings.runScript || settings.showTiming);

  const std::string viewError = CheckStartView(settings);
  if (!viewError.empty()) {
    FUZZ_CHECK(StartsWith(viewError, "Invalid "));
    // The first newline being the last character makes the message exactly one line.
    FUZZ_CHECK(viewError.find('\n') == viewError.size() - 1);
    return 0;
  }
  FUZZ_CHECK(settings.width >= 1 && settings.height >= 1);
  // Widened before multiplying, so the check itself cannot overflow.
  FUZZ_CHECK(static_cast<long long>(settings.width) * settings.height <= INT_MAX);
  const Position start = StartPosition(settings);
  FUZZ_CHECK(std::isfinite(start.centerRe) && std::isfinite(start.centerIm));
  FUZZ_CHECK(std::isfinite(start.spanRe) && std::isfinite(start.spanIm));
  return 0;
}
