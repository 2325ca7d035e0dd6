/*
 * Checks a JSON reader and writer that keep object members in input order and numbers in their
 * original spelling. Most checks read a text and write it back, so a fault in either half shows up
 * as a different string. The rest look into the parsed tree, or convert it and compare it with
 * what read_json gives for the same text.
 */
#include "json_text/ordered_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"

namespace tarnwick {
namespace {

// A failed read returns its byte offset as text, so one table holds good and bad inputs: in
// {"a":1,} the brace after the comma is at offset 7.
std::string round_trip(std::string_view text) {
  auto value = read_ordered_json(text);
  if (!value) return "error at " + std::to_string(value.error().offset);
  std::string out;
  append_ordered_json(out, *value);
  return out;
}

TEST(OrderedJson, KeepsMembersInTheirOrder) {
  struct Row {
    std::string_view input, written;
  };
  const Row rows[] = {
      {R"({"z":1,"a":[true,null,"x"],"m":{"b":1.50,"a":-0}})", R"({"z":1,"a":[true,null,"x"],"m":{"b":1.50,"a":-0}})"},
      // A repeated key stays where it first stood, with its last value.
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {" [ ] ", "[]"},
      {R"("\u00e9\n")", "\"\xc3\xa9\\n\""},
      {R"({"a":1,})", "error at 7"},
      {"[1] x", "error at 4"},
  };
  for (const Row& row : rows) EXPECT_EQ(round_trip(row.input), row.written) << row.input;
}

TEST(OrderedJson, RepeatedKeysInALargeObjectStayLinear) {
  std::string text = "{";
  // Key k7 comes back at every i that ends in 007, last at 99007, so that value must win while the
  // member stays at index 7.
  for (int i = 0; i < 100000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i % 1000) + "\":" + std::to_string(i);
  text += "}";
  auto value = read_ordered_json(text);
  ASSERT_TRUE(value);
  ASSERT_EQ(value->members.size(), 1000u);
  EXPECT_EQ(value->members[7].first, "k7");
  EXPECT_EQ(value->find("k7")->text, "99007");
}

TEST(OrderedJson, AgreesWithTheSortedReader) {
  for (const std::string_view text : {R"({"b":[1,2.5,1e400],"a":{"y":null,"x":"s"}})", R"([{"a":1,"a":2}])"}) {
    auto ordered = read_ordered_json(text);
    auto sorted = read_json(text);
    ASSERT_TRUE(ordered && sorted) << text;
    EXPECT_EQ(to_json_value(*ordered), *sorted) << text;
  }
  // The same depth limit.
  EXPECT_TRUE(read_ordered_json(std::string(127, '[') + std::string(127, ']')));
  // 127 nested arrays are accepted and 128 refused.
  EXPECT_FALSE(read_ordered_json(std::string(128, '[') + std::string(128, ']')));
}

}  // namespace
}  // namespace tarnwick
