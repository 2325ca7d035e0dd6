// JSON reading primitives: the accept/reject set of whole values, numbers and strings.
#include "json_text/json_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {
namespace {

// The text counts as one value only if skip_value takes a whole value and at_end then holds. For
// "1 2" the cursor takes the 1 and at_end is false; for "" skip_value itself fails and at_end is
// not asked.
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
  // The text is streamed into the message because a failure inside the loop would otherwise not
  // tell which entry caused it.
  for (std::string_view text : accepted) EXPECT_TRUE(is_one_value(text)) << text;
}

TEST(JsonCursor, RejectsMalformedValues) {
  // The entry with a NUL byte needs its explicit length of 5. Built from the plain literal, the
  // view would end at the NUL and hold only a quote and an a, which is refused for lacking a
  // closing quote and would not test the NUL at all.
  const std::string_view rejected[] = {
      "", " ", "01", "-", "+1", "1.", ".5", "1e", "1e+", "0x1", "NaN", "Infinity", "-Infinity", "tru", "True",
      "nul", "[", "]", "[1,]", "[,1]", "[1 2]", "{", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "{1:1}",
      "[}", "{]", "[1]]", "1 2", "\"", "\"\\\"", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"a\nb\"",
      std::string_view("\"a\0b\"", 5), "'a'", "[1]x", "\f1", "\v1",
  };
  for (std::string_view text : rejected) EXPECT_FALSE(is_one_value(text)) << text;
}

// The literal comes back character for character: the trailing zero of 12.50 and the plus sign of
// the exponent survive, which a conversion to double and back would lose.
TEST(JsonCursor, ReadsNumberLiteralsAsTheyStand) {
  JsonCursor in("  -12.50e+3 ,");
  const auto number = in.read_number();
  ASSERT_TRUE(number);
  EXPECT_EQ(*number, "-12.50e+3");
  // A space stands between the number and the comma, so this holds only if white space is passed
  // over on the way to the comma.
  EXPECT_TRUE(in.consume(','));
}

// Each round opens an object and an array, so 2,000,000 containers are open at the innermost
// point. A skip that called itself for each of them would exhaust a usual stack.
TEST(JsonCursor, SkipsNestingOfAnyDepthWithoutRecursion) {
  const std::size_t depth = 1000000;
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":[";
  for (std::size_t i = 0; i < depth; ++i) text += "]}";
  EXPECT_TRUE(is_one_value(text));
  // Without its last brace only the outermost object stays open, a fault that shows at the very
  // end of the text.
  text.pop_back();
  EXPECT_FALSE(is_one_value(text));
}

// MARK: read_json conformance: whole documents, accepted with their exact value or rejected.

struct JsonCase {
  // Used both as the test's name and as its printed form, so it must be unique in the table and
  // hold only letters, digits and underscores, as GoogleTest asks of parameter names.
  const char* name;
  // A std::string, so that an input can hold NUL bytes, as the two bytes of nul_byte_after_value
  // do.
  std::string input;
  // A JSON null is a present value and differs from the empty optional: "1e400" must give
  // JsonValue(nullptr), "nul" must give nothing.
  std::optional<JsonValue> value;  // nullopt: rejected
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of JsonCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.name; }

JsonValue object_of(std::vector<JsonMember> members) { return JsonObject::from_members(std::move(members)); }
JsonValue array_of(JsonArray elements) { return JsonValue(std::move(elements)); }
// The parameter types of these three make a row state whether it expects a signed, unsigned or
// floating number; a bare 0 would be an int and leave that choice to overload resolution.
JsonValue i64(std::int64_t v) { return JsonValue(v); }
JsonValue u64(std::uint64_t v) { return JsonValue(v); }
JsonValue f64(double v) { return JsonValue(v); }
JsonValue str(std::string v) { return JsonValue(std::move(v)); }
// Has to stay above the table, which copies it: objects with static storage in one source file are
// initialised in the order of their definitions.
const std::optional<JsonValue> kRejected = std::nullopt;

// A depth of 3 gives "[[[]]]"; the innermost array is empty and counts as a level.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// A depth of 2 gives {"a":{"a":1}}; the innermost value is a number and adds no level.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(depth, '}');
}
// Matches nested_objects from the inside out: it starts at the number 1 and wraps it once for each
// level.
JsonValue nested_object_value(std::size_t depth) {
  JsonValue value = i64(1);
  for (std::size_t i = 0; i < depth; ++i) value = object_of({{"a", std::move(value)}});
  return value;
}
// The empty array is already the first level, so the loop starts at 1 and wraps depth - 1 times.
// Starting at 0, as for objects, would build one level too many.
JsonValue nested_array_value(std::size_t depth) {
  JsonValue value = JsonArray{};
  for (std::size_t i = 1; i < depth; ++i) value = JsonArray{std::move(value)};
  return value;
}

// Some inputs are split into two literals, as in "\xc2\xa0" "1", because a hexadecimal escape
// takes in every hex digit that follows and would swallow the 1. Of the nesting rows,
// mixed_128_deep puts one array around 127 objects, which shows that both kinds share a single
// count.
const JsonCase kJsonCases[] = {
    // Literals and white space: only space, tab, LF and CR, before and after the value.
    {"null", "null", JsonValue(nullptr)},
    {"true_with_white_space", " \t\r\ntrue\n\r\t ", JsonValue(true)},
    {"false", "false", JsonValue(false)},
    {"capitalised_literal", "True", kRejected},
    {"truncated_literal", "nul", kRejected},
    {"literal_with_trailing_letters", "nullx", kRejected},
    {"form_feed_is_not_white_space", "\f1", kRejected},
    {"vertical_tab_is_not_white_space", "1\v", kRejected},
    {"no_break_space_is_not_white_space", "\xc2\xa0" "1", kRejected},
    {"byte_order_mark", "\xef\xbb\xbf" "1", kRejected},
    {"empty_text", "", kRejected},
    {"only_white_space", " \n ", kRejected},

    // Trailing data: nothing but white space after the value.
    {"two_values", "1 2", kRejected},
    {"extra_closing_bracket", "[]]", kRejected},
    {"text_after_object", "{}x", kRejected},
    {"comma_after_value", "1,", kRejected},
    {"two_literals", "truefalse", kRejected},
    {"nul_byte_after_value", std::string("1\0", 2), kRejected},

    // Integers: 64-bit signed, else unsigned; beyond that a floating number.
    {"zero", "0", i64(0)},
    {"negative_integer", "-12", i64(-12)},
    {"int64_max", "9223372036854775807", i64(INT64_MAX)},
    {"int64_max_plus_one_is_unsigned", "9223372036854775808", u64(9223372036854775808ULL)},
    {"uint64_max", "18446744073709551615", u64(UINT64_MAX)},
    {"uint64_max_plus_one_is_floating", "18446744073709551616", f64(18446744073709551616.0)},
    {"int64_min", "-9223372036854775808", i64(INT64_MIN)},
    {"int64_min_minus_one_is_floating", "-9223372036854775809", f64(-9223372036854775808.0)},
    // Floating numbers: any fraction or exponent; -0 is negative zero.
    {"minus_zero_is_floating", "-0", f64(-0.0)},
    {"minus_zero_fraction", "-0.0", f64(-0.0)},
    {"fraction", "1.5", f64(1.5)},
    {"integral_fraction", "1.0", f64(1.0)},
    {"exponent", "1e2", f64(100.0)},
    {"capital_exponent_with_sign", "2E+3", f64(2000.0)},
    {"negative_exponent", "25e-1", f64(2.5)},
    {"overflow_reads_as_null", "1e400", JsonValue(nullptr)},
    {"negative_overflow_reads_as_null", "-1e400", JsonValue(nullptr)},
    {"huge_exponent_reads_as_null", "1e99999999999999999999", JsonValue(nullptr)},
    {"underflow_reads_as_zero", "1e-400", f64(0.0)},
    {"negative_underflow_reads_as_minus_zero", "-1e-400", f64(-0.0)},
    {"zero_with_huge_exponent", "0e99999", f64(0.0)},
    {"long_mantissa_rounds", "0.30000000000000000000000000001", f64(0.3)},
    // Number grammar.
    {"leading_zero", "01", kRejected},
    {"minus_leading_zero", "-01", kRejected},
    {"plus_sign", "+1", kRejected},
    {"lone_minus", "-", kRejected},
    {"minus_then_space", "- 1", kRejected},
    {"point_without_fraction", "1.", kRejected},
    {"point_without_integer", ".5", kRejected},
    {"exponent_without_digits", "1e", kRejected},
    {"exponent_sign_without_digits", "1e+", kRejected},
    {"hexadecimal", "0x10", kRejected},
    {"infinity_word", "Infinity", kRejected},
    {"nan_word", "NaN", kRejected},
    {"digit_separator", "1_000", kRejected},

    // Strings and escapes.
    {"empty_string", R"("")", str("")},
    {"all_simple_escapes", R"("\"\\\/\b\f\n\r\t")", str("\"\\/\b\f\n\r\t")},
    {"unicode_escape_either_case", R"("\u00e9\u00C9")", str("\xc3\xa9\xc3\x89")},
    {"nul_escape_is_kept", R"("a\u0000b")", str(std::string("a\0b", 3))},
    {"raw_multibyte_utf8", "\"\xe2\x82\xac\"", str("\xe2\x82\xac")},
    {"raw_delete_byte", "\"\x7f\"", str("\x7f")},
    {"surrogate_pair", R"("\ud83d\ude00")", str("\xf0\x9f\x98\x80")},
    {"surrogate_pair_upper_case", R"("\uD834\uDD1E")", str("\xf0\x9d\x84\x9e")},
    {"lone_high_surrogate", R"("\ud800")", kRejected},
    {"lone_low_surrogate", R"("\udc00")", kRejected},
    {"high_surrogate_then_text", R"("\ud800x")", kRejected},
    {"high_surrogate_then_non_surrogate_escape", R"("\ud800\u0041")", kRejected},
    {"two_high_surrogates", R"("\ud800\ud800")", kRejected},
    {"surrogates_reversed", R"("\udc00\ud800")", kRejected},
    {"lone_surrogate_as_key", R"({"\ud800":1})", kRejected},
    {"unknown_escape", R"("\x41")", kRejected},
    {"escaped_single_quote", R"("\'")", kRejected},
    {"short_unicode_escape", R"("\u12")", kRejected},
    {"non_hex_unicode_escape", R"("\u12g4")", kRejected},
    {"raw_line_feed", "\"a\nb\"", kRejected},
    {"raw_tab", "\"a\tb\"", kRejected},
    {"raw_nul", std::string("\"a\0b\"", 5), kRejected},
    {"unterminated_string", R"("abc)", kRejected},
    {"escaped_final_quote", R"("abc\")", kRejected},
    {"single_quotes", "'a'", kRejected},

    // Arrays and objects.
    {"empty_array", "[]", array_of({})},
    {"array_with_white_space", " [ 1 , \"a\" , null ] ", array_of({i64(1), str("a"), JsonValue(nullptr)})},
    {"empty_object", "{}", object_of({})},
    {"members_sorted_by_key_bytes", R"({"b":1,"a":2,"\u00e9":3,"B":4})",
     object_of({{"B", i64(4)}, {"a", i64(2)}, {"b", i64(1)}, {"\xc3\xa9", i64(3)}})},
    {"duplicate_key_keeps_last", R"({"a":1,"a":2})", object_of({{"a", i64(2)}})},
    {"empty_key", R"({"":0})", object_of({{"", i64(0)}})},
    {"trailing_comma_in_array", "[1,]", kRejected},
    {"leading_comma_in_array", "[,1]", kRejected},
    {"missing_comma", "[1 2]", kRejected},
    {"trailing_comma_in_object", R"({"a":1,})", kRejected},
    {"missing_colon", R"({"a" 1})", kRejected},
    {"missing_value", R"({"a":})", kRejected},
    {"unquoted_key", "{a:1}", kRejected},
    {"number_key", "{1:1}", kRejected},
    {"mismatched_brackets", "[}", kRejected},
    {"unclosed_array", "[1", kRejected},
    {"unclosed_object", R"({"a":1)", kRejected},

    // Nesting: every array or object counts, the outermost included; 127 may be open at once.
    {"arrays_127_deep", nested_arrays(127), nested_array_value(127)},
    {"arrays_128_deep", nested_arrays(128), kRejected},
    {"objects_127_deep", nested_objects(127), nested_object_value(127)},
    {"objects_128_deep", nested_objects(128), kRejected},
    {"mixed_128_deep", "[" + nested_objects(127) + "]", kRejected},
};

class ReadJsonConformance : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ReadJsonConformance, AcceptsWithExactValueOrRejects) {
  const JsonCase& c = GetParam();
  const auto value = read_json(c.input);
  // A rejected row has no value to compare, so the test ends here.
  if (!c.value) {
    EXPECT_FALSE(value);
    return;
  }
  // Must be an ASSERT: going on would dereference an empty result.
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, *c.value);
  // Equality of doubles cannot tell zero from negative zero.
  const auto* expected = std::get_if<double>(&c.value->v);
  const auto* read = std::get_if<double>(&value->v);
  // get_if gives null for any other alternative, so only rows where both sides are doubles are
  // compared by sign. "-1e-400" must read as -0.0, and a plain 0.0 would pass the comparison
  // above.
  if (expected != nullptr && read != nullptr) {
    EXPECT_EQ(std::signbit(*read), std::signbit(*expected));
  }
}

// The lambda turns each row's name into the last part of its test name, so one row can be run
// alone by a filter.
INSTANTIATE_TEST_SUITE_P(Table, ReadJsonConformance, ::testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
