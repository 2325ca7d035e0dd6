// The notation reader: blocks read into the model, and every error with its exact text.
#include "parser/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// A text that fails to parse is recorded as a failure with its error text and gives an empty list,
// so the caller's own comparison still runs. EXPECT_TRUE is needed here: ASSERT_TRUE returns
// without a value and does not compile in a function that returns one.
std::vector<AgentMessage> read_ok(std::string_view text) {
  auto messages = parse_messages(text);
  EXPECT_TRUE(messages) << (messages ? "" : messages.error().text());
  return messages ? messages.value() : std::vector<AgentMessage>{};
}

// Leaving out required means false, which is what a name:type piece without a closing star reads
// as; user_id:int* in the test below needs true.
FunctionParam param(std::string name, DslType type, bool required = false) {
  return FunctionParam{std::move(name), std::move(type), required};
}

// The blocks of this text lean on each other: DATA takes its label User from the SCHEMA above it,
// and [CALL] ends the function list. The cell _ reads as an empty value. The RESULT stops right
// after [ERROR:str], so its error is nullopt and not an empty string.
TEST(Reader, ReadsOneBlockOfEachKind) {
  const std::vector<AgentMessage> messages = read_ok(
      "[SCHEMA:User]\n"
      "ID:int|name:str|email:str\n"
      "[DATA]\n"
      "1|Ann|_\n"
      "2|Bob|bob\n"
      "[FUNCTIONS]\n"
      "[get_user]\n"
      "DESC[Look up a user]\n"
      "IN[user_id:int*]\n"
      "OUT[user:@User.ID]\n"
      "\n"
      "[CALL]\n"
      "[get_user]\n"
      "user_id:1\n"
      "[RESULT]\n"
      "[user:@User.ID]\n"
      "1\n"
      "[STATUS:str]\n"
      "SUCCESS\n"
      "[ERROR:str]\n");
  // Cells, arguments and result records stay texts whatever type is declared for them: user_id is
  // int, yet its value is the string "1". The star in user_id:int* shows up only as the required
  // flag, not in the type.
  const std::vector<AgentMessage> expected = {
      SchemaBlock{0, "User", {{"ID", Int{}}, {"name", Str{}}, {"email", Str{}}}},
      DataBlock{"User", {{"1", "Ann", ""}, {"2", "Bob", "bob"}}},
      FunctionsBlock{{FunctionDef{"get_user",
                                  "Look up a user",
                                  {param("user_id", Int{}, true)},
                                  {param("user", Reference{"User", "ID"})}}}},
      CallBlock{"get_user", {{"user_id", "1"}}},
      ResultBlock{{param("user", Reference{"User", "ID"})}, {{"1"}}, ResultStatus::Success, std::nullopt},
  };
  EXPECT_EQ(messages, expected);
}

// name becomes the last part of the test's name, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates within a table. text is a view, so it has to point at
// something that lives as long as the table, as string literals do.
struct ReadCase {
  const char* name;
  std::string_view text;
  std::vector<AgentMessage> expected;
};

class ReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderCases, ReadsExpectedMessages) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(read_ok(c.text), c.expected) << c.text;
}

// Small details of white space and stars decide these rows. The line " k : v " is trimmed only at
// its ends, giving "k " and " v", while the DATA line " _ | x |" has each value trimmed and gives
// "", "x" and "", enough for three fields. In IN[a:int*|b:int* |c:**str**] a and c are required
// but b is not, since a space follows its star. A blank line ends DATA, but between the records of
// a RESULT it is skipped.
const ReadCase kReadCases[] = {
    // Lines between and around blocks
    {"empty_text", "", {}},
    {"blank_and_stray_lines", "\n  \nhello\n[data]\nx|y\n", {}},
    {"crlf_line_breaks", "[CALL]\r\n[f]\r\na:1\r\n", {CallBlock{"f", {{"a", "1"}}}}},
    {"header_with_surrounding_space", "  [DATA]  \n", {DataBlock{std::nullopt, {}}}},
    {"unicode_white_space_trimmed", "\u3000[CALL]\u00a0\n[f]\u2028\n k : v \u205f\n",
     {CallBlock{"f", {{"k ", " v"}}}}},
    {"last_line_without_lf", "[CALL]\n[f]", {CallBlock{"f", {}}}},
    // Schema
    {"schema_without_closing_bracket", "[SCHEMA:User\nid:int\n", {SchemaBlock{0, "User", {{"id", Int{}}}}}},
    {"schema_label_repeated_prefix_and_brackets", "[SCHEMA:[SCHEMA:T]]]\nx:any\n",
     {SchemaBlock{0, "T", {{"x", Any{}}}}}},
    {"schema_field_name_keeps_inner_space", "[SCHEMA:T]\na:int| b:float\n",
     {SchemaBlock{0, "T", {{"a", Int{}}, {" b", Float{}}}}}},
    // Data
    {"data_without_schema_accepts_any_width", "[DATA]\na\nb|c|d\n",
     {DataBlock{std::nullopt, {{"a"}, {"b", "c", "d"}}}}},
    {"data_values_trimmed_and_underscore_empty", "[SCHEMA:T]\na:str|b:str|c:str\n[DATA]\n _ | x |\n",
     {SchemaBlock{0, "T", {{"a", Str{}}, {"b", Str{}}, {"c", Str{}}}}, DataBlock{"T", {{"", "x", ""}}}}},
    {"data_ends_at_blank_line", "[DATA]\na\n\nb\n", {DataBlock{std::nullopt, {{"a"}}}}},
    {"data_ends_at_bracket_line", "[DATA]\na\n[x\n", {DataBlock{std::nullopt, {{"a"}}}}},
    {"data_follows_latest_schema_by_position", "[SCHEMA:A]\nx:int\n[SCHEMA:B]\nx:int|y:int\n[DATA]\n1|2\n",
     {SchemaBlock{0, "A", {{"x", Int{}}}}, SchemaBlock{0, "B", {{"x", Int{}}, {"y", Int{}}}},
      DataBlock{"B", {{"1", "2"}}}}},
    // Functions
    {"functions_alone", "[FUNCTIONS]\n", {FunctionsBlock{}}},
    {"functions_blank_lines_and_empty_lists", "[FUNCTIONS]\n\n[f]\nDESC[]\nIN[]\nOUT[\n\n",
     {FunctionsBlock{{FunctionDef{"f", "", {}, {}}}}}},
    {"functions_description_verbatim", "[FUNCTIONS]\n[[f]]\nDESC[a [b] | c: d]\nIN[x:str]\nOUT[]\n",
     {FunctionsBlock{{FunctionDef{"f", "a [b] | c: d", {param("x", Str{})}, {}}}}}},
    {"functions_required_marks", "[FUNCTIONS]\n[f]\nDESC[d]\nIN[a:int*|b:int* |c:**str**]\nOUT[r:float*\n",
     {FunctionsBlock{{FunctionDef{"f", "d", {param("a", Int{}, true), param("b", Int{}), param("c", Str{}, true)},
                                  {param("r", Float{}, true)}}}}}},
    {"functions_end_at_schema_prefix_without_colon", "[FUNCTIONS]\n[SCHEMAish]\nDESC[d]\n",
     {FunctionsBlock{}}},
    {"functions_end_at_unbracketed_line", "[FUNCTIONS]\nnote\n[CALL]\n[f]\n",
     {FunctionsBlock{}, CallBlock{"f", {}}}},
    // Call
    {"call_value_keeps_later_colons", "[CALL]\n[f]\nq:a:b\n", {CallBlock{"f", {{"q", "a:b"}}}}},
    {"call_repeated_keys_and_empty_key", "[CALL]\n[f]\nk:1\nk:2\n:x\n",
     {CallBlock{"f", {{"k", "1"}, {"k", "2"}, {"", "x"}}}}},
    // Result
    {"result_blank_output_line_and_blank_records", "[RESULT]\n\nx\n\ny|z\n[STATUS:str]\nERROR\n[ERROR:str]\nboom\n",
     {ResultBlock{{}, {{"x"}, {"y", "z"}}, ResultStatus::Error, "boom"}}},
    {"result_output_line_without_brackets", "[RESULT]\na:int|b:str\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     {ResultBlock{{param("a", Int{}), param("b", Str{})}, {}, ResultStatus::Success, std::nullopt}}},
    {"result_output_line_without_colon_is_empty", "[RESULT]\n[nothing here]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     {ResultBlock{{}, {}, ResultStatus::Success, std::nullopt}}},
    {"result_required_marks_ignored", "[RESULT]\n[a:int*]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n",
     {ResultBlock{{param("a", Int{})}, {}, ResultStatus::Success, std::nullopt}}},
    {"result_blank_after_error_header_means_no_message",
     "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\n\nstray\n",
     {ResultBlock{{}, {}, ResultStatus::Error, std::nullopt}}},
    {"result_header_after_error_header_opens_next_block",
     "[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n[DATA]\nx\n",
     {ResultBlock{{}, {}, ResultStatus::Success, std::nullopt}, DataBlock{std::nullopt, {{"x"}}}}},
    // Type words
    {"type_words_with_stars_and_space", "[SCHEMA:T]\na: int |b:*int|c:**float**|d:@U.id|e:@.\n",
     {SchemaBlock{0, "T", {{"a", Int{}}, {"b", Int{}}, {"c", Float{}}, {"d", Reference{"U", "id"}},
                           {"e", Reference{"", ""}}}}}},
};

// The lambda puts the row's name in place of an index, so a failure shows as
// Table/ReaderCases.ReadsExpectedMessages/empty_text.
INSTANTIATE_TEST_SUITE_P(Table, ReaderCases, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// message is the entire error text, which carries no line number; line holds that apart and counts
// from 1. A text that ends too early reports the line after its last: [CALL] with its line feed
// gives 2, and a RESULT of four lines that never reaches its status gives 5.
struct BadText {
  const char* name;
  std::string_view text;
  std::string_view message;
  std::size_t line;
};

class ReaderErrors : public ::testing::TestWithParam<BadText> {};

// The ASSERT comes first because error() may only be read from a failed result. Text and line are
// compared apart, so the output shows which of them is off.
TEST_P(ReaderErrors, FailsWithExactText) {
  const BadText& c = GetParam();
  auto messages = parse_messages(c.text);
  ASSERT_FALSE(messages) << c.text;
  EXPECT_EQ(messages.error().text(), c.message);
  EXPECT_EQ(messages.error().line, c.line);
}

const BadText kBadTexts[] = {
    // Schema
    {"schema_at_end", "[SCHEMA:T]", "Unexpected End of File", 2},
    {"schema_blank_field_line", "[SCHEMA:T]\n\nx:int\n", "Malformed line: Empty definition line for SCHEMA", 2},
    {"schema_two_colons", "[SCHEMA:T]\na:b:int\n", "Malformed line: Invalid field definition: a:b:int", 2},
    {"schema_trailing_bar", "[SCHEMA:T]\na:int|\n", "Malformed line: Invalid field definition: ", 2},
    {"schema_unknown_type_keeps_space", "[SCHEMA:T]\nx: foo\n", "Unknown type:  foo", 2},
    {"schema_capitalised_type", "[SCHEMA:T]\nx:Int\n", "Unknown type: Int", 2},
    {"schema_reference_without_field", "[SCHEMA:T]\nx:@User\n", "Unknown type: @User", 2},
    {"schema_reference_three_pieces", "[SCHEMA:T]\nx:@a.b.c\n", "Unknown type: @a.b.c", 2},
    {"schema_only_stars", "[SCHEMA:T]\nx:**\n", "Unknown type: ", 2},
    // Data
    {"data_count_mismatch", "[SCHEMA:T]\na:int|b:int|c:int\n[DATA]\na|b\n", "Schema mismatch: expected 3 fields, found 2", 4},
    // Functions
    {"functions_missing_description", "[FUNCTIONS]\n[f]\nIN[]\nOUT[]\n", "Malformed line: Expected DESC, found: IN[]", 3},
    {"functions_description_at_end", "[FUNCTIONS]\n[f]\n", "Unexpected End of File", 3},
    {"functions_missing_in", "[FUNCTIONS]\n[f]\nDESC[d]\nOUT[]\n", "Malformed line: Expected IN, found: OUT[]", 4},
    {"functions_missing_out", "[FUNCTIONS]\n[f]\nDESC[d]\nIN[]\n\n", "Malformed line: Expected OUT, found: ", 5},
    {"functions_in_at_end", "[FUNCTIONS]\n[f]\nDESC[d]\n", "Unexpected End of File", 4},
    {"functions_out_at_end", "[FUNCTIONS]\n[f]\nDESC[d]\nIN[]", "Unexpected End of File", 5},
    {"functions_bad_parameter", "[FUNCTIONS]\n[f]\nDESC[d]\nIN[a:int|b]\nOUT[]\n",
     "Malformed line: Invalid parameter definition: b", 4},
    {"functions_bad_parameter_type", "[FUNCTIONS]\n[f]\nDESC[d]\nIN[]\nOUT[r:list]\n", "Unknown type: list", 5},
    // Call
    {"call_name_unbracketed", "[CALL]\ngetWeather\n", "Malformed line: Expected [FunctionName], found: getWeather", 2},
    {"call_name_blank", "[CALL]\n\n", "Malformed line: Expected [FunctionName], found: ", 2},
    {"call_at_end", "[CALL]\n", "Unexpected End of File", 2},
    {"call_argument_without_colon", "[CALL]\n[f]\nk:v\nnope\n", "Malformed line: Expected KEY:VALUE, found: nope", 4},
    // Result
    {"result_at_end", "[RESULT]", "Unexpected End of File", 2},
    {"result_never_reaches_status", "[RESULT]\n[]\n1\n2\n", "Unexpected End of File", 5},
    {"result_bad_header_piece", "[RESULT]\n[a:int|b]\n", "Malformed line: Invalid result header: b", 2},
    {"result_bad_header_type", "[RESULT]\n[a:double]\n", "Unknown type: double", 2},
    {"result_record_starting_with_bracket", "[RESULT]\n[]\n[1]\n", "Malformed line: Expected [STATUS:str], found: [1]", 3},
    {"result_status_at_end", "[RESULT]\n[]\n[STATUS:str]\n", "Unexpected End of File", 4},
    {"result_unknown_status", "[RESULT]\n[]\n[STATUS:str]\nsuccess\n", "Malformed line: Unknown status: success", 4},
    {"result_error_header_at_end", "[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n", "Unexpected End of File", 5},
    {"result_wrong_error_header", "[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n[ERROR]\n",
     "Malformed line: Expected [ERROR:str], found: [ERROR]", 5},
    // A late error discards every block read before it.
    {"error_after_good_blocks", "[CALL]\n[f]\n[DATA]\nx\n[SCHEMA:T]\n", "Unexpected End of File", 6},
};

INSTANTIATE_TEST_SUITE_P(Table, ReaderErrors, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// No time limit is asserted: quadratic reading would show as a run that hardly ends, deep
// recursion as a crash. The counts at the end show that the whole input was read.
TEST(Reader, LongInputsStayLinear) {
  // Many blocks and a very long record line: one pass, no quadratic rescans, no recursion.
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "[DATA]\n";
  text += "[DATA]\n";
  // The last record starts with one value of 1 MiB (1 << 20 bytes), and 100000 short ones follow.
  // No schema precedes the block, so no field count limits its width.
  text += std::string(1 << 20, 'x');
  for (int i = 0; i < 100000; ++i) text += "|y";
  text += '\n';
  auto messages = parse_messages(text);
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages.value().size(), 200001U);
  // A reference into messages, valid only while that lives; std::get throws if the last message is
  // of another kind.
  const auto& last = std::get<DataBlock>(messages.value().back());
  ASSERT_EQ(last.records.size(), 1U);
  // The long first value plus one for each of the 100000 bars.
  EXPECT_EQ(last.records[0].size(), 100001U);
}

}  // namespace
}  // namespace tarnwick
