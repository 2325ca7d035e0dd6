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

// Helpers of the shim, in a namespace of its own inside std (the only place the shim may add to).
namespace tarnwick_charconv {

// The powers of ten a double holds exactly.
inline constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::uint64_t kExactIntegers = std::uint64_t(1) << 53;

// Clinger's fast path: a literal whose significant digits make an integer below 2^53 and whose
// decimal exponent is within 22 of it is that integer times or divided by an exact power of ten,
// one correctly rounded operation. musl's strtod gives the same double but works in long double,
// which WebAssembly emulates in software: tens of microseconds a number instead of nanoseconds.
// False when the literal is not of that kind (the caller uses strtod then).
inline bool fast_read(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  int digits = 0;    // significant digits in mantissa
  int exponent = 0;  // value = mantissa * 10^exponent
  bool point = false;
  for (; p != last && ((*p >= '0' && *p <= '9') || (*p == '.' && !point)); ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (mantissa == 0 && *p == '0') {
      if (point) --exponent;
      continue;
    }
    if (++digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    if (point) --exponent;
  }
  if (p != last) {  // the exponent: "e", a sign, digits (checked by the caller)
    ++p;
    const bool down = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    int e = 0;
    for (; p != last; ++p) {
      if (e > 10000) return false;
      e = e * 10 + (*p - '0');
    }
    exponent += down ? -e : e;
  }
  if (mantissa == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (mantissa > kExactIntegers || exponent < -22 || exponent > 22) return false;
  const double m = static_cast<double>(mantissa);
  value = exponent >= 0 ? m * kExactPowers[exponent] : m / kExactPowers[-exponent];
  if (negative) value = -value;
  return true;
}

}  // namespace tarnwick_charconv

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
  double read = 0;
  if (!tarnwick_charconv::fast_read(first, p, read)) {
    const std::string literal(first, p);  // strtod needs the NUL; the literal is checked above
    read = std::strtod(literal.c_str(), nullptr);
  }
  if (std::isinf(read) || (read == 0 && nonzero)) return {p, errc::result_out_of_range};
  value = read;
  return {p, errc{}};
}

}  // namespace std

#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

namespace std {

namespace tarnwick_charconv {

// The shortest digits of value when they are at most 15, found without printf or strtod (both work
// in software long double here). A decimal of k <= 15 significant digits that reads back as value
// is the nearest k-digit decimal to it (two k-digit decimals lie further apart than two doubles),
// so for k = 1, 2, ... the nearest k-digit decimal is the one to try: it is computed in double
// arithmetic, which may be one unit off, so it and its two neighbours are tried, each checked
// exactly by Clinger's fast path (k digits below 2^53, a power of ten within 22). Writes
// "d.ddde+XX" and returns its length; 0 when value is out of that range or needs more digits.
inline std::size_t fast_shortest(double value, char* out) {
  const double magnitude = value < 0 ? -value : value;
  if (!(magnitude >= 1e-22 && magnitude < 1e22)) return 0;
  int e10 = static_cast<int>(std::floor(std::log10(magnitude)));  // may be one off: corrected below
  auto power = [](int e) { return e >= 0 ? kExactPowers[e] : 1 / kExactPowers[-e]; };  // only compared
  if (e10 > -22 && magnitude < power(e10)) --e10;
  if (e10 < 21 && magnitude >= power(e10 + 1)) ++e10;
  for (int k = 1; k <= 15; ++k) {
    const int scale = k - 1 - e10;  // candidate = digits * 10^-scale
    if (scale < -22 || scale > 22) continue;
    const double scaled = scale >= 0 ? magnitude * kExactPowers[scale] : magnitude / kExactPowers[-scale];
    const double nearest = std::nearbyint(scaled);
    for (const double digits : {nearest, nearest - 1, nearest + 1}) {
      if (digits < kExactPowers[k - 1] || digits >= kExactPowers[k]) continue;
      const double back = scale >= 0 ? digits / kExactPowers[scale] : digits * kExactPowers[-scale];
      if (back != magnitude) continue;
      char text[24];
      std::uint64_t n = static_cast<std::uint64_t>(digits);
      for (int i = k - 1; i >= 0; --i, n /= 10) text[i] = static_cast<char>('0' + n % 10);
      std::size_t length = 0;
      if (value < 0) out[length++] = '-';
      out[length++] = text[0];
      if (k > 1) {
        out[length++] = '.';
        for (int i = 1; i < k; ++i) out[length++] = text[i];
      }
      out[length++] = 'e';
      out[length++] = e10 < 0 ? '-' : '+';
      const int shown = e10 < 0 ? -e10 : e10;
      if (shown >= 100) out[length++] = static_cast<char>('0' + shown / 100);
      out[length++] = static_cast<char>('0' + shown / 10 % 10);
      out[length++] = static_cast<char>('0' + shown % 10);
      out[length] = '\0';
      return length;
    }
  }
  return 0;
}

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
  } else if (tarnwick_charconv::fast_shortest(value, text) == 0) {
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
