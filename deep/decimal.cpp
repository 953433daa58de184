// Reading a decimal centre coordinate into MPFR after checking its form by hand, since
// mpfr_set_str alone would also take infinities, NaN and other bases' spellings.

#include "deep/decimal.h"

#include <cctype>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool IsDecimal(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

std::string NegatedDecimal(const std::string& text) {
  if (text.empty()) return "0";
  if (text[0] == '-') return text.substr(1);
  if (text[0] == '+') return "-" + text.substr(1);
  return "-" + text;
}

bool ParseDecimal(const std::string& text, BigFloat& out) {
  if (!IsDecimal(text)) return false;
  if (mpfr_set_str(out.get(), text.c_str(), 10, MPFR_RNDN) != 0) return false;
  return mpfr_number_p(out.get()) != 0;
}
