// Cell numbers: what int and float cells read as, and the shortcuts that write a cell's JSON text
// straight from its digits, checked against the full read-then-write path.
#include "json_text/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "json_text/json_writer.hpp"

namespace tarnwick {
namespace {

// What the full path writes for a cell: read the number, then write it as a JSON value.
std::optional<std::string> full_path(std::string_view cell, bool is_float) {
  if (is_float) {
    const auto value = read_float_cell(cell);
    if (!value) return std::nullopt;
    return std::isfinite(*value) ? write_json(*value) : std::string("null");
  }
  const auto value = read_int_cell(cell);
  if (!value) return std::nullopt;
  return write_json(*value);
}

void expect_same_as_full_path(std::string_view cell, bool is_float) {
  std::string direct;
  const bool written = is_float ? append_float_cell_json(direct, cell) : append_int_cell_json(direct, cell);
  const auto expected = full_path(cell, is_float);
  ASSERT_EQ(written, expected.has_value()) << cell;
  if (written) {
    EXPECT_EQ(direct, *expected) << cell;
  } else {
    EXPECT_EQ(direct, "") << cell;
  }
}

TEST(CellNumbers, ShortcutsMatchTheFullPath) {
  const std::string_view floats[] = {
      "0", "-0", "0.0", "-0.00", "1", "1.50", "007.50", ".5", "5.", "+3.14", "-26.29", "100", "1e5", "1E-5",
      "0.0001", "0.00001", "0.000001", "1000000000000000", "10000000000000000", "123456789012345", "1234567890123456",
      "0.1234567890123456789", "100000000000000000000", "nan", "-Infinity", "inf", "1e999", "1e-999", "", ".", "-",
      "+", "1.2.3", "1e", "x", " 1", "1 ", "0x10", std::string_view("0.") , "9007199254740993",
      "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
  };
  for (std::string_view cell : floats) expect_same_as_full_path(cell, true);
  const std::string_view ints[] = {
      "0", "-0", "+0", "7", "+7", "-7", "007", "-007", "123456789012345678", "9223372036854775807",
      "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "", "-", "+", "1.0", "1e3", " 1", "1a",
  };
  for (std::string_view cell : ints) expect_same_as_full_path(cell, false);
}

TEST(CellNumbers, RandomDecimalCellsMatchTheFullPath) {
  std::mt19937 random(7);
  const char alphabet[] = "0000123456789.-+";
  for (int i = 0; i < 200000; ++i) {
    std::string cell;
    const int length = 1 + static_cast<int>(random() % 20);
    for (int k = 0; k < length; ++k) cell += alphabet[random() % (sizeof alphabet - 1)];
    expect_same_as_full_path(cell, true);
    expect_same_as_full_path(cell, false);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tarnwick
