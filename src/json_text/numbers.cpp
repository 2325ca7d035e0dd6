// Number texts in both directions. Only <charconv> touches digits, so results never depend on
// the locale, and doubles are written in their shortest round-trip form.
#include "json_text/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <limits>
#include <vector>

namespace tarnwick {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Digits with an optional point and an optional exponent, at least one digit in the mantissa.
bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == s.size();
}

// Rough decimal exponent of a literal whose value no double can hold: positive when it is too
// large, negative when too small. Only its sign is used.
long long magnitude_of(std::string_view literal) {
  const std::size_t e = literal.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t i = e + 1;
    const bool negative = literal[i] == '-';
    if (literal[i] == '+' || literal[i] == '-') ++i;
    for (; i < literal.size(); ++i) exponent = std::min(exponent * 10 + (literal[i] - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = literal.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  const auto digits_before_point = static_cast<long long>(point) - static_cast<long long>(first);
  return exponent + (first < point ? digits_before_point : digits_before_point + 1);
}

}  // namespace

JsonValue json_number_from_literal(std::string_view literal) {
  const char* begin = literal.data();
  const char* end = begin + literal.size();
  if (literal.find_first_of(".eE") == std::string_view::npos && literal != "-0") {
    std::int64_t i = 0;
    auto r = std::from_chars(begin, end, i);
    if (r.ec == std::errc{} && r.ptr == end) return i;
    if (literal.front() != '-') {
      std::uint64_t u = 0;
      r = std::from_chars(begin, end, u);
      if (r.ec == std::errc{} && r.ptr == end) return u;
    }
  }
  double d = 0;
  const auto r = std::from_chars(begin, end, d);
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude_of(literal) > 0) return nullptr;  // 1e400: no finite value
    return literal.front() == '-' ? -0.0 : 0.0;
  }
  return d;
}

JsonValue json_number_exact(std::string_view literal) {
  JsonValue number = json_number_from_literal(literal);
  if (std::holds_alternative<double>(number.v) && literal.find_first_of(".eE") == std::string_view::npos &&
      literal != "-0") {
    return JsonValue(BigInteger{std::string(literal)});
  }
  return number;
}

namespace {

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// An integer against a double, exactly: the double's whole part is compared as an integer of the
// same type, then its fraction breaks the tie.
int compare_int_double(std::int64_t i, double d) {
  if (d >= kTwo63) return -1;
  if (d < -kTwo63) return 1;
  const auto whole = static_cast<std::int64_t>(d);  // exact: |d| < 2^63, truncated toward zero
  if (i != whole) return three_way(i, whole);
  const double fraction = d - static_cast<double>(whole);
  return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

int compare_uint_double(std::uint64_t u, double d) {
  if (d < 0) return 1;
  if (d >= kTwo64) return -1;
  const auto whole = static_cast<std::uint64_t>(d);
  if (u != whole) return three_way(u, whole);
  return d - static_cast<double>(whole) > 0 ? -1 : 0;
}

int compare_int_uint(std::int64_t i, std::uint64_t u) {
  if (i < 0) return -1;
  return three_way(static_cast<std::uint64_t>(i), u);
}

// Two integers as digits (each with an optional "-", no leading zero).
int compare_digits(std::string_view a, std::string_view b) {
  const bool a_negative = a.starts_with('-');
  const bool b_negative = b.starts_with('-');
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  if (a_negative) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  const int magnitude = a.size() != b.size() ? three_way(a.size(), b.size()) : (a < b ? -1 : (b < a ? 1 : 0));
  return a_negative ? -magnitude : magnitude;
}

// A number next to a BigInteger: whole beyond 64 bits gives its digits; anything else lies
// between -2^63 and 2^64, so the BigInteger's sign alone orders the two.
int compare_with_big(const JsonValue& a, const BigInteger& big) {
  if (const std::optional<std::string> digits = big_digits(a)) return compare_digits(*digits, big.digits);
  return big.digits.starts_with('-') ? 1 : -1;
}

}  // namespace

std::optional<std::string> big_digits(const JsonValue& value) {
  if (const auto* big = std::get_if<BigInteger>(&value.v)) return big->digits;
  const auto* d = std::get_if<double>(&value.v);
  if (d == nullptr || !std::isfinite(*d) || std::floor(*d) != *d || (*d >= -kTwo63 && *d < kTwo64)) {
    return std::nullopt;
  }
  // |d| = mantissa * 2^exponent exactly: the mantissa in base-10^9 limbs (least significant
  // first), multiplied by 2^exponent up to 32 bits at a time: a few thousand steps at most.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(*d), &exponent);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;  // positive: |d| >= 2^64
  constexpr std::uint64_t kLimb = 1000000000;
  std::vector<std::uint64_t> limbs;
  for (; mantissa > 0; mantissa /= kLimb) limbs.push_back(mantissa % kLimb);
  while (exponent > 0) {
    const int shift = std::min(exponent, 32);
    exponent -= shift;
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : limbs) {
      const std::uint64_t product = (limb << shift) + carry;
      limb = product % kLimb;
      carry = product / kLimb;
    }
    for (; carry > 0; carry /= kLimb) limbs.push_back(carry % kLimb);
  }
  std::string digits = *d < 0 ? "-" : "";
  digits += std::to_string(limbs.back());
  for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb) {
    const std::string part = std::to_string(*limb);
    digits.append(9 - part.size(), '0').append(part);
  }
  return digits;
}

int compare_numbers(const JsonValue& a, const JsonValue& b) {
  if (const auto* big = std::get_if<BigInteger>(&b.v)) return compare_with_big(a, *big);
  if (const auto* big = std::get_if<BigInteger>(&a.v)) return -compare_with_big(b, *big);
  if (const auto* i = std::get_if<std::int64_t>(&a.v)) {
    if (const auto* j = std::get_if<std::int64_t>(&b.v)) return three_way(*i, *j);
    if (const auto* u = std::get_if<std::uint64_t>(&b.v)) return compare_int_uint(*i, *u);
    return compare_int_double(*i, std::get<double>(b.v));
  }
  if (const auto* u = std::get_if<std::uint64_t>(&a.v)) {
    if (const auto* j = std::get_if<std::int64_t>(&b.v)) return -compare_int_uint(*j, *u);
    if (const auto* w = std::get_if<std::uint64_t>(&b.v)) return three_way(*u, *w);
    return compare_uint_double(*u, std::get<double>(b.v));
  }
  const double d = std::get<double>(a.v);
  if (const auto* j = std::get_if<std::int64_t>(&b.v)) return -compare_int_double(*j, d);
  if (const auto* w = std::get_if<std::uint64_t>(&b.v)) return -compare_uint_double(*w, d);
  return three_way(d, std::get<double>(b.v));
}

bool is_whole_number(const JsonValue& number) {
  const auto* d = std::get_if<double>(&number.v);  // an int64, a uint64 or a BigInteger is whole
  return d == nullptr || (std::isfinite(*d) && std::floor(*d) == *d);
}

std::optional<std::int64_t> read_int_cell(std::string_view cell) {
  // One sign at most: "+-1" is text. from_chars takes a "-" but no "+", so a "+" is dropped.
  const bool signed_cell = !cell.empty() && (cell.front() == '+' || cell.front() == '-');
  const std::string_view digits = signed_cell ? cell.substr(1) : cell;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
  if (cell.front() == '+') cell.remove_prefix(1);
  std::int64_t value = 0;
  const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (r.ec != std::errc{} || r.ptr != cell.data() + cell.size()) return std::nullopt;
  return value;
}

std::optional<double> read_float_cell(std::string_view cell) {
  bool negative = false;
  if (!cell.empty() && (cell.front() == '+' || cell.front() == '-')) {
    negative = cell.front() == '-';
    cell.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(cell, "inf") || equals_ignoring_case(cell, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(cell, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_literal(cell)) return std::nullopt;
  double value = 0;
  const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    value = magnitude_of(cell) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc{} || r.ptr != cell.data() + cell.size()) {
    return std::nullopt;
  }
  return sign * value;
}

void append_json_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_integer(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

namespace {

// Writes significant digits (no leading or trailing zeros) whose decimal point lies `point`
// places after the first digit, in the document's number form.
void append_decimal(std::string& out, std::string_view digits, int point) {
  if (point >= -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      out += digits;
      out.append(static_cast<std::size_t>(point) - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(point));
    }
    return;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  char exponent_text[12];
  const auto written = std::to_chars(exponent_text, exponent_text + sizeof exponent_text, point - 1);
  out.append(exponent_text, written.ptr);
}

// A plain decimal cell (optional sign, digits, optional point; no exponent) with at most 15
// significant digits names the double whose shortest form has exactly those digits, so it can
// be written without a round trip through binary. False when the cell is not of that kind.
bool append_short_decimal(std::string& out, std::string_view cell) {
  bool negative = false;
  if (!cell.empty() && (cell.front() == '+' || cell.front() == '-')) {
    negative = cell.front() == '-';
    cell.remove_prefix(1);
  }
  char digits[16];
  std::size_t count = 0;        // significant digits kept so far
  std::size_t zeros = 0;        // zeros seen after the last non-zero digit, not yet kept
  int point = 0;                // position of the point relative to the first significant digit
  bool seen_point = false;
  bool seen_digit = false;
  bool started = false;         // a non-zero digit has been seen
  for (char c : cell) {
    if (c == '.') {
      if (seen_point) return false;
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) return false;
    seen_digit = true;
    if (c == '0') {
      if (!started) {
        if (seen_point) --point;
        continue;
      }
      ++zeros;
      if (!seen_point) ++point;
      continue;
    }
    if (!started) {
      started = true;
      if (!seen_point) point = 1;
    } else if (!seen_point) {
      ++point;
    }
    if (count + zeros + 1 > 15) return false;
    for (; zeros > 0; --zeros) digits[count++] = '0';
    digits[count++] = c;
  }
  if (!seen_digit) return false;
  // Far from 1 a double loses digits (subnormals) or overflows: leave those to the full path.
  if (point < -300 || point > 300) return false;
  if (negative) out += '-';
  if (!started) {
    out += "0.0";
    return true;
  }
  append_decimal(out, std::string_view(digits, count), point);
  return true;
}

}  // namespace

bool int_cell_is_json(std::string_view cell) {
  const std::string_view digits = (!cell.empty() && cell.front() == '-') ? cell.substr(1) : cell;
  return !digits.empty() && digits.size() <= 18 && std::all_of(digits.begin(), digits.end(), is_digit) &&
         (digits.front() != '0' || (digits.size() == 1 && digits.size() == cell.size()));
}

bool float_cell_is_json(std::string_view cell) {
  if (!cell.empty() && cell.front() == '-') cell.remove_prefix(1);
  // At most 15 digits and the point: the digits are then the shortest ones of the double.
  const std::size_t point = cell.find('.');
  if (point == std::string_view::npos || point == 0 || point + 1 == cell.size() || cell.size() > 16) return false;
  const std::string_view whole = cell.substr(0, point);
  const std::string_view fraction = cell.substr(point + 1);
  if (!std::all_of(whole.begin(), whole.end(), is_digit) || !std::all_of(fraction.begin(), fraction.end(), is_digit)) {
    return false;
  }
  if (fraction == "0") return whole.size() == 1 || whole.front() != '0';  // "5.0", "0.0"
  if (fraction.back() == '0' || (whole.size() > 1 && whole.front() == '0')) return false;
  // Below 1, more than four zeros after the point take the exponent form.
  return whole != "0" || fraction.find_first_not_of('0') <= 4;
}

bool append_int_cell_json(std::string& out, std::string_view cell) {
  if (int_cell_is_json(cell)) {
    out += cell;
    return true;
  }
  const auto value = read_int_cell(cell);
  if (!value) return false;
  append_json_integer(out, *value);
  return true;
}

bool append_float_cell_json(std::string& out, std::string_view cell) {
  if (append_short_decimal(out, cell)) return true;
  const auto value = read_float_cell(cell);
  if (!value) return false;
  if (std::isfinite(*value)) {
    append_json_double(out, *value);
  } else {
    out += "null";
  }
  return true;
}

void append_json_double(std::string& out, double value) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest digits in scientific form, e.g. "-1.2345e-07": split into sign, digits and exponent.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  char digits[20];
  std::size_t digit_count = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits[digit_count++] = c;
  }
  append_decimal(out, std::string_view(digits, digit_count), exponent + 1);
}

}  // namespace tarnwick
