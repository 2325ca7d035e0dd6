// JSON reading primitives: the accept/reject set of whole values, numbers and strings.
#include "json/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

bool is_one_value(std::string_view text) {
  JsonCursor in(text);
  return in.skip_value() && in.at_end();
}

TEST(JsonCursor, AcceptsWellFormedValues) {
  const std::string_view accepted[] = {
      "0", "-0", "1", "-12", "1.5", "1e5", "1E+5", "1e-5", "-0.0e0", "123456789012345678901234567890",
      "true", "false", "null", R"("")", R"("a\"\\\/\b\f\n\r\t\u0041\uD800")", "[]", "{}", " [ 1 , [ ] , { } ] ",
      R"({"a":1,"b":[true,{"c":null}]})", "\t\r\n 1 \n", R"({"":""})", "\"\xc3\xa9\"",
  };
  for (std::string_view text : accepted) EXPECT_TRUE(is_one_value(text)) << text;
}

TEST(JsonCursor, RejectsMalformedValues) {
  const std::string_view rejected[] = {
      "", " ", "01", "-", "+1", "1.", ".5", "1e", "1e+", "0x1", "NaN", "Infinity", "-Infinity", "tru", "True",
      "nul", "[", "]", "[1,]", "[,1]", "[1 2]", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{1:1}",
      "[}", "{]", "[1]]", "1 2", "\"", "\"\\\"", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"a\nb\"",
      std::string_view("\"a\0b\"", 5), "'a'", "[1]x", "\f1", "\v1",
  };
  for (std::string_view text : rejected) EXPECT_FALSE(is_one_value(text)) << text;
}

TEST(JsonCursor, ReadsNumberLiteralsAsTheyStand) {
  JsonCursor in("  -12.50e+3 ,");
  const auto number = in.read_number();
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, "-12.50e+3");
  EXPECT_TRUE(in.consume(','));
}

TEST(JsonCursor, SkipsNestingOfAnyDepthWithoutRecursion) {
  const std::size_t depth = 1000000;
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":[";
  for (std::size_t i = 0; i < depth; ++i) text += "]}";
  EXPECT_TRUE(is_one_value(text));
  text.pop_back();
  EXPECT_FALSE(is_one_value(text));
}

}  // namespace
}  // namespace tarnwick
