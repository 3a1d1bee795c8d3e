// Reading numbers from text: the lenient scan of the settings and list formats, and the
// strict whole-word parse of command lines and descriptions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Value of a hexadecimal digit (either case), -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number at the start of `text`, read as C's "%d" (base 10) or "%x" (base 16)
// reads it, or with base 0 as hexadecimal after "0x"/"0X" and decimal otherwise:
// blanks, an optional sign, for bases 16 and 0 an optional "0x"/"0X", then digits up
// to the first other character. The value wraps at 32 bits; a minus sign negates it
// modulo 2^32. Returns the number of characters read, 0 when there is no number (then
// `value` is untouched). "0x" without a digit after it is no number in base 16 and the
// number 0 in base 0.
size_t ScanNumber(std::string_view text, int base, uint32_t* value);

// All of `text` as an integer: an optional '-', then decimal digits, or "0x"/"0X" and
// hexadecimal digits. False (and `value` untouched) for anything else - blanks, signs
// elsewhere, other characters, no digits - and for a value outside [min, max].
bool ParseInteger(std::string_view text, int64_t min, int64_t max, int64_t* value);

// All of `text` as a finite decimal floating-point number (no blanks, no "inf" or
// "nan"). False (and `value` untouched) for anything else.
bool ParseReal(std::string_view text, double* value);

}  // namespace platform
