// Cell numbers: what int and float cells read as, and the shortcuts that write a cell's JSON text
// straight from its digits, checked against the full read-then-write path.
#include "json_text/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "document/document_export.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"
#include "value_form/value_form.hpp"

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

// One sign, then digits only, for every reader of number texts: int and float cells, JSON
// literals (the import and the value form read them), and the export of an int cell.
TEST(NumberTexts, ASignIsFollowedByDigitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> int_cell;
    std::optional<double> float_cell;
    std::optional<std::int64_t> json_integer;  // as a JSON literal; nullopt: not an integer literal
  };
  const Case cases[] = {
      {"+-1", std::nullopt, std::nullopt, std::nullopt},  {"-+1", std::nullopt, std::nullopt, std::nullopt},
      {"--1", std::nullopt, std::nullopt, std::nullopt},  {"++1", std::nullopt, std::nullopt, std::nullopt},
      {"+-0", std::nullopt, std::nullopt, std::nullopt},  {"+-.5", std::nullopt, std::nullopt, std::nullopt},
      {"+-inf", std::nullopt, std::nullopt, std::nullopt}, {"1e+-5", std::nullopt, std::nullopt, std::nullopt},
      {"1-", std::nullopt, std::nullopt, std::nullopt},   {"+ 1", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},    {"-", std::nullopt, std::nullopt, std::nullopt},
      {"+1", 1, 1.0, std::nullopt},                       {"-1", -1, -1.0, -1},
      {"+0", 0, 0.0, std::nullopt},                       {"-12", -12, -12.0, -12},
      {"+.5", std::nullopt, 0.5, std::nullopt},           {"-1e-5", std::nullopt, -1e-5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_int_cell(c.text), c.int_cell) << c.text;
    EXPECT_EQ(read_float_cell(c.text), c.float_cell) << c.text;
    const auto literal = read_json(c.text);
    if (c.json_integer) {
      ASSERT_TRUE(literal) << c.text;
      EXPECT_EQ(*literal, JsonValue(*c.json_integer)) << c.text;
    } else if (literal) {
      EXPECT_TRUE(std::holds_alternative<double>(literal->v)) << c.text;  // "-1e-5"
    }
    const std::string schema = std::string(R"({"Schema":{"id":)") + std::string(c.text) + R"(,"label":"T","fields":[]}})";
    EXPECT_EQ(message_from_json_text(schema).has_value(), c.json_integer.has_value()) << c.text;

    // The export writes an int cell as a number only when it reads as one.
    auto messages = parse_messages("[SCHEMA:T]\nv:int\n[DATA]\n" + std::string(c.text) + "\n");
    ASSERT_TRUE(messages) << c.text;
    auto document = messages_to_document_text(messages.value());
    ASSERT_TRUE(document) << c.text;
    const std::string cell = c.int_cell ? std::to_string(*c.int_cell) : write_json(std::string(c.text));
    EXPECT_EQ(document.value().view(), R"({"T":[{"v":)" + cell + "}]}") << c.text;
  }
}

// A cell the writers copy as it is must be what the full path writes.
void expect_copied_only_when_json(std::string_view cell, int& copied) {
  for (const bool is_float : {true, false}) {
    if (!(is_float ? float_cell_is_json(cell) : int_cell_is_json(cell))) continue;
    ++copied;
    EXPECT_EQ(full_path(cell, is_float), std::optional<std::string>(cell)) << cell << (is_float ? " float" : " int");
  }
}

TEST(CellNumbers, RandomDecimalCellsMatchTheFullPath) {
  std::mt19937 random(7);
  const char alphabet[] = "0000123456789.-+";
  int copied = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string cell;
    const int length = 1 + static_cast<int>(random() % 20);
    for (int k = 0; k < length; ++k) cell += alphabet[random() % (sizeof alphabet - 1)];
    expect_same_as_full_path(cell, true);
    expect_same_as_full_path(cell, false);
    expect_copied_only_when_json(cell, copied);
    if (HasFailure()) return;
  }
  EXPECT_GT(copied, 20000);  // the generator reaches the copied forms often
}

TEST(CellNumbers, CellsCopiedAsTheirJsonText) {
  const std::string_view cells[] = {
      "0.0", "-0.0", "5.0", "10.0", "-26.29", "0.5", "0.00001", "0.000001", "00.5", "01.5", "0.50", "1.",
      ".5", "-.5", "123456789012345.0", "12345678901234.5", "1234567890123456.0", "0.000012345678901", "1e5",
      "+1.5", "--1.5", "1.5.", "0", "-0", "7", "007", "-7", "123456789012345678", "1234567890123456789",
  };
  int copied = 0;
  for (std::string_view cell : cells) expect_copied_only_when_json(cell, copied);
  EXPECT_GE(copied, 12);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Integers beyond 64 bits: a BigInteger's digits, an integral double's exact digits, and the two
// compared by value.
TEST(BigNumbers, CompareExactlyWithDoubles) {
  EXPECT_EQ(big_digits(JsonValue(1e20)), "100000000000000000000");
  EXPECT_EQ(big_digits(JsonValue(-18446744073709551616.0)), "-18446744073709551616");
  EXPECT_EQ(big_digits(JsonValue(1e300)),
            "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
            "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
            "53234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160");
  EXPECT_EQ(big_digits(JsonValue(2.5e10)), std::nullopt);  // within 64 bits
  EXPECT_EQ(big_digits(JsonValue(std::uint64_t{7})), std::nullopt);
  const JsonValue big(BigInteger{"100000000000000000001"});
  const JsonValue negative(BigInteger{"-100000000000000000001"});
  EXPECT_EQ(compare_numbers(big, JsonValue(1e20)), 1);
  EXPECT_EQ(compare_numbers(JsonValue(1e20), JsonValue(BigInteger{"100000000000000000000"})), 0);
  EXPECT_EQ(compare_numbers(negative, JsonValue(std::int64_t{-5})), -1);
  EXPECT_EQ(compare_numbers(JsonValue(0.5), big), -1);
  EXPECT_EQ(compare_numbers(negative, big), -1);
  EXPECT_EQ(compare_numbers(JsonValue(BigInteger{"-99999999999999999999"}), negative), 1);
  EXPECT_TRUE(is_whole_number(big));
}

}  // namespace
}  // namespace tarnwick
