// JSON writing primitives: number texts and string escapes, compared byte for byte.
#include "json_text/json_writer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <cstring>
#include <string>

namespace tarnwick {
namespace {

// Appends to an empty string, so the result is the number's text alone.
std::string double_text(double value) {
  std::string out;
  append_json_double(out, value);
  return out;
}

TEST(JsonWriter, DoublesInShortestFormWithThePointRule) {
  struct Row {
    double value;
    const char* text;
  };
  // The point's place decides the form. 1e15 has 16 digits before its point and is written out,
  // while 1e16 would need 17 and takes an exponent. Likewise 0.00001 stays decimal and 0.000001
  // becomes 1e-6. The literal 9007199254740993.0 is 2^53 + 1, which no double holds, so it is
  // already 9007199254740992 before the writer sees it.
  const Row rows[] = {
      // plain decimal while the point lies -4..16 places from the first digit
      {1.0, "1.0"},
      {9.5, "9.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {1234.5678, "1234.5678"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1.5, "1.5"},
      // exponent form outside it
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {1.2345678901234568e20, "1.2345678901234568e20"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      // zeros keep their sign
      {0.0, "0.0"},
      {-0.0, "-0.0"},
  };
  for (const Row& row : rows) EXPECT_EQ(double_text(row.value), row.text) << row.text;
}

// Whatever the value, the text reads back to exactly the same double.
TEST(JsonWriter, DoublesRoundTripExactly) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int i = 0; i < 100000; ++i) {
    // Random bit patterns, unlike random numbers from a range, also reach subnormals and the
    // extreme exponents.
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs have no JSON number text.
    if (!std::isfinite(value)) continue;
    const std::string text = double_text(value);
    double back = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    // Parsing must use up the whole text, or a stray character after a valid number would go
    // unnoticed.
    ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST(JsonWriter, IntegersAtTheirLimits) {
  std::string out;
  // The minimum's magnitude, 9223372036854775808, does not fit in int64, so negating the value
  // before writing its digits would overflow.
  append_json_integer(out, std::numeric_limits<std::int64_t>::min());
  out += ',';
  append_json_integer(out, std::numeric_limits<std::int64_t>::max());
  out += ',';
  append_json_integer(out, std::numeric_limits<std::uint64_t>::max());
  out += ',';
  append_json_integer(out, std::int64_t{0});
  EXPECT_EQ(out, "-9223372036854775808,9223372036854775807,18446744073709551615,0");
}

TEST(JsonWriter, StringEscapes) {
  struct Row {
    // A std::string carries its length, so the row that starts with a zero byte keeps all four
    // bytes.
    std::string raw;
    const char* written;
  };
  const Row rows[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80\""},
  };
  for (const Row& row : rows) {
    std::string out;
    append_json_string(out, row.raw);
    EXPECT_EQ(out, row.written);
  }
}

}  // namespace
}  // namespace tarnwick
