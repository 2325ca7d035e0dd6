// The double overloads of <charconv> that the libc++ of Debian's Emscripten (3.1.6, libc++ 13)
// lacks: std::from_chars(double) (libc++ has it from 20 on) and std::to_chars(double, scientific)
// (from 14 on). Force-included (-include) into the core's sources by npm/CMakeLists.txt only, so
// the core keeps using <charconv> unchanged. Both stay locale-free (Emscripten's libc never
// changes the C locale) and exact: musl's strtod rounds correctly, and the written digits are
// the shortest that read back to the same double, as std::to_chars promises.
#pragma once

#include <charconv>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 200000

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

// The general form: "-"? digits ("." digits?)? or "-"? "." digits, then an exponent when one with
// digits follows; or inf, infinity, nan. No "+", no white space, no hex. Out of range (a finite
// literal that reads as infinity, or as zero while it has a non-zero digit): result_out_of_range,
// value untouched, ptr past the literal, as libstdc++ does.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  auto word = [&](const char* lower) {
    const char* q = p;
    for (; *lower != '\0'; ++lower, ++q) {
      if (q == last || (*q | 0x20) != *lower) return static_cast<const char*>(nullptr);
    }
    return q;
  };
  if (const char* end = word("inf")) {
    if (const char* longer = word("infinity")) end = longer;
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return {end, errc{}};
  }
  if (const char* end = word("nan")) {
    value = negative ? -NAN : NAN;
    return {end, errc{}};
  }
  std::size_t digits = 0;
  bool nonzero = false;
  for (; p != last && *p >= '0' && *p <= '9'; ++p, ++digits) nonzero |= *p != '0';
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && *p >= '0' && *p <= '9'; ++p, ++digits) nonzero |= *p != '0';
  }
  if (digits == 0) return {first, errc::invalid_argument};
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    const char* exponent_start = q;
    while (q != last && *q >= '0' && *q <= '9') ++q;
    if (q != exponent_start) p = q;
  }
  const std::string literal(first, p);  // strtod needs the NUL; the literal is checked above
  const double read = std::strtod(literal.c_str(), nullptr);
  if (std::isinf(read) || (read == 0 && nonzero)) return {p, errc::result_out_of_range};
  value = read;
  return {p, errc{}};
}

}  // namespace std

#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

namespace tarnwick_charconv {

inline bool reads_back(const char* text, double value) { return std::strtod(text, nullptr) == value; }

// text is printf's "%.*e" of some double with `precision` digits after the point: writes the
// neighbouring decimal of as many digits, one unit of the last digit above (step 1) or below
// (step -1), in the same form.
inline void neighbour(const char* text, int precision, int step, char* out, std::size_t size) {
  std::uint64_t mantissa = 0;
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; *p != 'e'; ++p) {
    if (*p != '.') mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  long exponent = std::strtol(p + 1, nullptr, 10);
  std::uint64_t low = 1;
  for (int i = 0; i < precision; ++i) low *= 10;
  const std::uint64_t high = low * 10;
  mantissa += static_cast<std::uint64_t>(step);  // step -1 wraps as intended: unsigned arithmetic
  if (mantissa == high) mantissa = low, ++exponent;
  if (mantissa < low) mantissa = high - 1, --exponent;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(mantissa));
  std::snprintf(out, size, "%s%c%s%se%c%02ld", negative ? "-" : "", digits[0], precision > 0 ? "." : "", digits + 1,
                exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
}

}  // namespace tarnwick_charconv

// Scientific form only (the one the core asks for): the fewest significant digits that read back
// as value, the nearest to it among those, "d.ddde+XX" as printf writes it.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
  char text[48];
  if (format != chars_format::scientific) return {last, errc::invalid_argument};
  if (!std::isfinite(value)) {
    std::snprintf(text, sizeof text, "%s", std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                                             : (value < 0 ? "-inf" : "inf"));
  } else {
    for (int precision = 0; precision <= 17; ++precision) {
      std::snprintf(text, sizeof text, "%.*e", precision, value);  // the nearest decimal of this length
      if (tarnwick_charconv::reads_back(text, value)) break;
      // Next to a power of two the doubles' interval is lopsided: the nearest decimal may miss
      // it while the one on the other side of value lands in it.
      char other[48];
      const int step = std::strtod(text, nullptr) < value ? 1 : -1;
      tarnwick_charconv::neighbour(text, precision, value < 0 ? -step : step, other, sizeof other);
      if (tarnwick_charconv::reads_back(other, value)) {
        std::snprintf(text, sizeof text, "%s", other);
        break;
      }
    }
  }
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  if (static_cast<std::size_t>(last - first) < length) return {last, errc::value_too_large};
  for (std::size_t i = 0; i < length; ++i) first[i] = text[i];
  return {first + length, errc{}};
}

}  // namespace std

#endif
