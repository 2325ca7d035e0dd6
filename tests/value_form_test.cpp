// The value form: exact bytes written, every message read back, and the strict accept/reject set.
#include "value_form/value_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Pins the JSON form of agent messages from both sides. messages_to_json_text() writes a list of
// messages as one array, and its output is compared byte for byte; message_from_json_text() reads
// a single message object, never the array. A round-trip test joins the two by stripping the array
// brackets. Two tables then mark the border of what the reader takes: accepted texts with the
// message each must give, and texts that must fail. The last test feeds the reader extremely deep
// nesting.
TEST(ValueFormWrite, WritesCompactTextInDeclaredOrder) {
  // Arguments are written as an array of pairs, not as an object, which keeps their order and lets
  // a key occur twice.
  const std::vector<AgentMessage> messages = {
      CallBlock{"count", {{"city", "7"}}},
      ResultBlock{{}, {}, ResultStatus::Success, std::nullopt},
  };
  EXPECT_EQ(messages_to_json_text(messages),
            R"([{"Call":{"function_name":"count","arguments":[["city","7"]]}},)"
            R"({"Result":{"output_schema":[],"records":[],"status":"Success","error_message":null}}])");
  // The array brackets are written even when there is nothing to put between them.
  EXPECT_EQ(messages_to_json_text({}), "[]");
}

TEST(ValueFormWrite, WritesEveryBlockKind) {
  // The lowest id is spelled -2147483647 - 1 because 2147483648 does not fit a 32-bit int, and the
  // minus sign applies only after the literal has its type. The two data blocks tell an absent
  // label, written as null, from an empty one, written as "". The error message of the result is
  // likewise empty, not absent.
  const std::vector<AgentMessage> messages = {
      SchemaBlock{-2147483647 - 1, "U", {{"user", Reference{"User", "id"}}, {"n", Float{}}}},
      DataBlock{std::nullopt, {{"1", ""}}},
      DataBlock{"", {}},
      FunctionsBlock{{FunctionDef{"f", "d", {{"a", Any{}, true}}, {{"b", Str{}, false}}}}},
      ResultBlock{{{"x", Int{}, false}}, {{"1"}}, ResultStatus::Error, ""},
  };
  EXPECT_EQ(messages_to_json_text(messages),
            "["
            R"({"Schema":{"id":-2147483648,"label":"U","fields":[{"name":"user","field_type":{"Reference":["User","id"]}},)"
            R"({"name":"n","field_type":"Float"}]}},)"
            R"({"Data":{"schema_label":null,"records":[["1",""]]}},)"
            R"({"Data":{"schema_label":"","records":[]}},)"
            R"({"Functions":{"functions":[{"name":"f","description":"d","inputs":[{"name":"a","param_type":"Any","required":true}],)"
            R"("outputs":[{"name":"b","param_type":"Str","required":false}]}]}},)"
            R"({"Result":{"output_schema":[{"name":"x","param_type":"Int","required":false}],"records":[["1"]],)"
            R"("status":"Error","error_message":""}})"
            "]");
}

TEST(ValueFormWrite, EscapesOnlyQuoteBackslashAndControlBytes) {
  // The text holds a backslash followed by the letter n and then a real line feed, which must come
  // out as \\n and \n and stay distinct. The NUL is added as a char because inside the literal it
  // would end the string. The piece after \x1f is separate because its d would otherwise be read
  // as another hex digit.
  const std::string text = std::string("q\"b\\n\nt\tz") + '\0' + "u\x1f" + "d\x7f/\xc3\xa9";
  // DEL, the slash and the two bytes of the accented letter go out as they are. They stand partly
  // in ordinary literals between the raw ones, since a raw literal does not interpret \x7f.
  EXPECT_EQ(messages_to_json_text({CallBlock{text, {}}}),
            R"([{"Call":{"function_name":"q\"b\\n\nt\tz\u0000u\u001fd)" "\x7f" R"(/)" "\xc3\xa9" R"(","arguments":[]}}])");
}

// Every message written as one element reads back field for field.
TEST(ValueFormRead, ReadsBackEveryMessageWritten) {
  // The values are ones a careless reader or writer would merge or lose: a key given twice, a
  // record without values beside one with an empty value, a name with a NUL inside, a default
  // FunctionDef, and labels and error messages both absent and empty.
  const std::vector<AgentMessage> messages = {
      SchemaBlock{2147483647, "L", {{"a", Int{}}, {"b", Str{}}, {"c", Float{}}, {"d", Any{}}, {"e", Reference{"x.y", ""}}}},
      SchemaBlock{-2147483647 - 1, "", {}},
      DataBlock{std::nullopt, {{"1", "", "\xf0\x9f\x98\x80"}, {}}},
      DataBlock{"", {}},
      FunctionsBlock{{FunctionDef{"f", "line\nbreak", {{"a", Any{}, true}}, {}}, FunctionDef{}}},
      CallBlock{std::string("nul") + '\0' + "inside", {{"k", "v"}, {"k", "w"}}},
      ResultBlock{{{"x", Int{}, true}}, {{"1"}, {}}, ResultStatus::Error, ""},
      ResultBlock{{}, {}, ResultStatus::Success, std::nullopt},
  };
  for (const AgentMessage& message : messages) {
    std::string text = messages_to_json_text({message});
    // The reader refuses an array, so the outer brackets must go before the text is read back.
    text = text.substr(1, text.size() - 2);  // the one element of the array
    SCOPED_TRACE(text);
    const auto read = message_from_json_text(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, message);
  }
}

struct GoodJson {
  // Becomes part of the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string_view text;
  AgentMessage expected;
};

class ValueFormAccepts : public ::testing::TestWithParam<GoodJson> {};

TEST_P(ValueFormAccepts, ReadsMessage) {
  const GoodJson& c = GetParam();
  const auto read = message_from_json_text(c.text);
  ASSERT_TRUE(read) << c.text;
  EXPECT_EQ(*read, c.expected);
}

const GoodJson kGoodJson[] = {
    {"positional_block", R"({"Call":["count",[["city","7"]]]})", CallBlock{"count", {{"city", "7"}}}},
    {"members_in_any_order_and_white_space", " \t\r\n{ \"Call\" : { \"arguments\" : [ ] , \"function_name\" : \"f\" } } \n",
     CallBlock{"f", {}}},
    {"unknown_member_skipped_whatever_its_value",
     R"({"Call":{"note":{"a":[1,-2.5e+3,true,false,null,"\ud800",{}]},"function_name":"f","arguments":[]}})",
     CallBlock{"f", {}}},
    {"data_label_missing_is_absent", R"({"Data":{"records":[["a"]]}})", DataBlock{std::nullopt, {{"a"}}}},
    {"data_label_null_is_absent", R"({"Data":{"schema_label":null,"records":[]}})", DataBlock{std::nullopt, {}}},
    {"data_label_empty_is_empty", R"({"Data":{"schema_label":"","records":[]}})", DataBlock{"", {}}},
    {"positional_optional_given_as_null", R"({"Data":[null,[]]})", DataBlock{std::nullopt, {}}},
    {"result_error_message_missing", R"({"Result":{"status":"Error","records":[],"output_schema":[]}})",
     ResultBlock{{}, {}, ResultStatus::Error, std::nullopt}},
    {"status_as_object", R"({"Result":[[],[],{"Success":null},"x"]})", ResultBlock{{}, {}, ResultStatus::Success, "x"}},
    {"types_as_names_objects_and_positional_fields",
     R"({"Schema":{"id":-0,"label":"T","fields":[{"name":"a","field_type":"Int"},["b",{"Str":null}],)"
     R"({"field_type":{"Reference":["U","id"]},"name":"c"}]}})",
     SchemaBlock{0, "T", {{"a", Int{}}, {"b", Str{}}, {"c", Reference{"U", "id"}}}}},
    {"id_limits", R"({"Schema":{"id":-2147483648,"label":"","fields":[]}})", SchemaBlock{-2147483647 - 1, "", {}}},
    {"escapes_decoded", R"({"Call":{"function_name":"\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83d\ude00\u0000","arguments":[]}})",
     CallBlock{std::string("\"\\/\b\f\n\r\t\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80") + '\0', {}}},
    {"escaped_key_matches_field", R"({"Call":{"function\u005fname":"f","arguments":[]}})", CallBlock{"f", {}}},
    {"function_param_positional",
     R"({"Functions":{"functions":[["f","",[["a","Any",true]],[]]]}})",
     FunctionsBlock{{FunctionDef{"f", "", {{"a", Any{}, true}}, {}}}}},
};

// Without this function the cases would be numbered; with it a failure reads like
// Table/ValueFormAccepts.ReadsMessage/id_limits.
INSTANTIATE_TEST_SUITE_P(Table, ValueFormAccepts, ::testing::ValuesIn(kGoodJson),
                         [](const auto& info) { return std::string(info.param.name); });

// Carries no expected error: the reader only has to fail, and the test does not look at a reason.
struct BadJson {
  const char* name;
  std::string_view text;
};

class ValueFormRejects : public ::testing::TestWithParam<BadJson> {};

// One bad spot anywhere must refuse the entire text, even when the fields before it were read
// without trouble.
TEST_P(ValueFormRejects, FailsAsAWhole) {
  EXPECT_FALSE(message_from_json_text(GetParam().text)) << GetParam().text;
}

// Most rows stand one step from an accepted text, so each guards a single rule. The ids 2147483648
// and -2147483649 lie just outside the 32-bit range, and 7.0 is refused although its value is
// whole. A known field given twice fails instead of the last one winning. Skipped members must
// still be well-formed JSON, as [1,] shows. The row with a raw tab uses an ordinary literal so
// that the byte itself reaches the reader.
const BadJson kBadJson[] = {
    // The message wrapper
    {"empty_text", ""},
    {"array_of_messages", R"([{"Call":{"function_name":"f","arguments":[]}}])"},
    {"bare_alternative_name", R"("Call")"},
    {"unknown_alternative", R"({"Cal":{"function_name":"f","arguments":[]}})"},
    {"alternative_in_other_case", R"({"call":{"function_name":"f","arguments":[]}})"},
    {"two_members", R"({"Call":{"function_name":"f","arguments":[]},"Data":{"records":[]}})"},
    {"trailing_text", R"({"Call":{"function_name":"f","arguments":[]}} x)"},
    {"unclosed", R"({"Call":{"function_name":"f","arguments":[]})"},
    // Record types
    {"positional_one_short", R"({"Call":["count"]})"},
    {"positional_one_long", R"({"Call":["count",[],1]})"},
    {"field_twice", R"({"Call":{"function_name":"f","function_name":"g","arguments":[]}})"},
    {"required_field_missing", R"({"Data":{"schema_label":"T"}})"},
    {"param_without_required", R"({"Functions":{"functions":[{"name":"f","description":"","inputs":[{"name":"a","param_type":"Int"}],"outputs":[]}]}})"},
    {"skipped_member_malformed", R"({"Call":{"x":[1,],"function_name":"f","arguments":[]}})"},
    {"trailing_comma_in_object", R"({"Call":{"function_name":"f","arguments":[],}})"},
    // Texts, lists and pairs
    {"null_for_text", R"({"Call":{"function_name":null,"arguments":[]}})"},
    {"number_for_text", R"({"Call":{"function_name":1,"arguments":[]}})"},
    {"null_for_list", R"({"Call":{"function_name":"f","arguments":null}})"},
    {"pair_of_one", R"({"Call":{"function_name":"f","arguments":[["k"]]}})"},
    {"pair_of_three", R"({"Call":{"function_name":"f","arguments":[["k","v","w"]]}})"},
    {"record_with_number", R"({"Data":{"records":[["a",1]]}})"},
    {"required_as_number", R"({"Functions":{"functions":[["f","",[["a","Int",1]],[]]]}})"},
    // Types and statuses
    {"type_bare_reference", R"({"Schema":{"id":0,"label":"T","fields":[["a","Reference"]]}})"},
    {"type_unit_with_payload", R"({"Schema":{"id":0,"label":"T","fields":[["a",{"Int":0}]]}})"},
    {"type_reference_one_text", R"({"Schema":{"id":0,"label":"T","fields":[["a",{"Reference":["User"]}]]}})"},
    {"type_lowercase", R"({"Schema":{"id":0,"label":"T","fields":[["a","int"]]}})"},
    {"type_object_two_members", R"({"Schema":{"id":0,"label":"T","fields":[["a",{"Int":null,"Str":null}]]}})"},
    {"status_unknown", R"({"Result":[[],[],"Failure",null]})"},
    {"status_with_payload", R"({"Result":[[],[],{"Error":1},null]})"},
    // The id
    {"id_with_fraction", R"({"Schema":{"id":7.0,"label":"T","fields":[]}})"},
    {"id_with_exponent", R"({"Schema":{"id":1e2,"label":"T","fields":[]}})"},
    {"id_above_range", R"({"Schema":{"id":2147483648,"label":"T","fields":[]}})"},
    {"id_below_range", R"({"Schema":{"id":-2147483649,"label":"T","fields":[]}})"},
    {"id_leading_zero", R"({"Schema":{"id":01,"label":"T","fields":[]}})"},
    {"id_plus_sign", R"({"Schema":{"id":+1,"label":"T","fields":[]}})"},
    {"id_as_string", R"({"Schema":{"id":"1","label":"T","fields":[]}})"},
    // Strings
    {"raw_control_byte", "{\"Call\":{\"function_name\":\"a\tb\",\"arguments\":[]}}"},
    {"unknown_escape", R"({"Call":{"function_name":"\x41","arguments":[]}})"},
    {"short_u_escape", R"({"Call":{"function_name":"\u00e","arguments":[]}})"},
    {"lone_high_surrogate", R"({"Call":{"function_name":"\ud800","arguments":[]}})"},
    {"lone_low_surrogate", R"({"Call":{"function_name":"\udc00","arguments":[]}})"},
    {"high_surrogate_then_other_escape", R"({"Call":{"function_name":"\ud800\u0041","arguments":[]}})"},
    {"lone_surrogate_in_skipped_key", R"({"Call":{"\ud800":1,"function_name":"f","arguments":[]}})"},
    {"unterminated_string", R"({"Call":{"function_name":"f)"},
};

// The prefix Table can serve again because the fixture differs, which keeps the full test names
// apart.
INSTANTIATE_TEST_SUITE_P(Table, ValueFormRejects, ::testing::ValuesIn(kBadJson),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueFormRead, DepthOfSkippedValuesIsUnlimitedButMustClose) {
  // A million levels would exhaust an ordinary call stack if skipping a value took one nested call
  // per level, so skipping has to work without such recursion.
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // The deep value comes before the required fields, so the reader must find its exact end to
  // reach them.
  const std::string text = R"({"Call":{"skip":)" + deep + R"(,"function_name":"f","arguments":[]}})";
  const auto read = message_from_json_text(text);
  ASSERT_TRUE(read);
  // The extra parentheses keep the macro from taking the comma inside the braces as a separator
  // between its own arguments.
  EXPECT_EQ(*read, (AgentMessage{CallBlock{"f", {}}}));

  // The same depth at the top level, where an array is no message at all, and then inside a
  // skipped member that never closes; both must fail cleanly and not crash.
  EXPECT_FALSE(message_from_json_text(std::string(1000000, '[')));
  EXPECT_FALSE(message_from_json_text(R"({"Call":{"skip":)" + std::string(1000000, '[')));
  // A second brace cannot stand where a key is due, so this text is already malformed at its
  // second level.
  EXPECT_FALSE(message_from_json_text(R"({"Call":{"skip":)" + std::string(1000000, '{')));
  // Three brackets are closed by three braces: the count agrees but the kinds do not, so tracking
  // depth with a bare counter would wrongly accept this.
  EXPECT_FALSE(message_from_json_text(R"({"Call":{"skip":[[[}}},"function_name":"f","arguments":[]}})"));
}

}  // namespace
}  // namespace tarnwick
