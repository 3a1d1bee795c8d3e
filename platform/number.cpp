/*
 * Hand-written digit loops over HexDigitValue and IsBlank read the integers: ScanNumber stops at
 * the first non-digit, and ParseInteger refuses anything left over. ParseReal filters the
 * characters and lets std::from_chars convert.
 */
#include "platform/number.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace platform {

size_t ScanNumber(std::string_view text, int base, uint32_t* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Only a base other than 10 looks for "0x", and only when a character follows the '0'.
  const bool prefixed = base != 10 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  int radix = base == 16 || prefixed ? 16 : 10;
  size_t start = prefixed ? i + 2 : i;
  uint32_t v = 0;
  size_t j = start;
  for (; j < text.size(); ++j) {
    const int d = HexDigitValue(text[j]);
    if (d < 0 || d >= radix) break;
    v = v * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
  }
  if (j == start) {
    // With no digit read, a lone sign or blank text returns 0. In base 0 only the '0' is taken, so
    // " 0xz" returns 2 with the value 0.
    if (!prefixed || base == 16) return 0;
    j = i + 1;  // base 0: "0x" without digits is the number 0
  }
  *value = negative ? 0u - v : v;
  return j;
}

bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* value) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int d = HexDigitValue(c);
    if (d < 0 || d >= radix) return false;
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    // After this check v is at most 2^62, so the cast to int64_t and its negation stay in range.
    if (v > (uint64_t{1} << 62)) return false;  // far beyond any range asked for
  }
  const int64_t signedValue = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (signedValue < min || signedValue > max) return false;
  *value = signedValue;
  return true;
}

bool ParseReal(std::string_view text, double* value) {
  if (text.empty()) return false;
  // from_chars takes no '+', and no "inf"/"nan" may pass: digits, one point, an exponent.
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace platform
