// The notation writer: canonical bytes per block, line breaks folded, forging messages refused,
// and written text that reads back to the same messages.
#include "parser/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "parser/reader.hpp"

namespace tarnwick {
namespace {

std::string write_ok(const AgentMessage& message) {
  auto text = serialize_message(message);
  EXPECT_TRUE(text) << (text ? "" : text.error().text());
  return text ? text.value() : std::string{};
}

struct WriteCase {
  const char* name;
  AgentMessage message;
  std::string_view text;
};

class WriterCases : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriterCases, WritesCanonicalText) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(write_ok(c.message), c.text);
}

const WriteCase kWriteCases[] = {
    {"schema_id_not_written", SchemaBlock{-7, "User", {{"ID", Int{}}, {"owner", Reference{"User", "ID"}}}},
     "[SCHEMA:User]\nID:int|owner:@User.ID\n"},
    {"schema_without_fields", SchemaBlock{0, "T", {}}, "[SCHEMA:T]\n\n"},
    {"data_label_not_written_empty_values_underscore", DataBlock{"T", {{"1", "", "x"}, {""}, {}}},
     "[DATA]\n1|_|x\n_\n\n"},
    {"data_without_records", DataBlock{std::nullopt, {}}, "[DATA]\n"},
    {"functions_example",
     FunctionsBlock{{FunctionDef{"getWeather", "Current weather", {{"city", Str{}, true}}, {{"temp", Float{}, false}}}}},
     "[FUNCTIONS]\n[getWeather]\nDESC[Current weather]\nIN[city:str*]\nOUT[temp:float]\n\n"},
    {"functions_empty_lists", FunctionsBlock{{FunctionDef{"f", "", {}, {{"a", Any{}, true}, {"b", Int{}, false}}}}},
     "[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[a:any*|b:int]\n\n"},
    {"functions_without_functions", FunctionsBlock{}, "[FUNCTIONS]\n"},
    {"call_without_arguments", CallBlock{"f", {}}, "[CALL]\n[f]\n"},
    {"call_empty_key_and_values_verbatim", CallBlock{"f", {{"", "x"}, {"q", " a:b "}}}, "[CALL]\n[f]\n:x\nq: a:b \n"},
    {"result_no_outputs_absent_error", ResultBlock{{}, {}, ResultStatus::Success, std::nullopt},
     "[RESULT]\n[]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n"},
    {"result_required_never_written_empty_error",
     ResultBlock{{{"n", Int{}, true}, {"u", Reference{"U", "id"}, false}}, {{"1", ""}}, ResultStatus::Error, ""},
     "[RESULT]\n[n:int|u:@U.id]\n1|_\n[STATUS:str]\nERROR\n[ERROR:str]\n\n"},
    // Line breaks inside texts become one space each (CR LF counts as one).
    {"folds_line_breaks_in_values", DataBlock{std::nullopt, {{"a\nb", "c\r\nd", "e\rf", "\n\n"}}},
     "[DATA]\na b|c d|e f|  \n"},
    {"folds_line_breaks_in_names",
     FunctionsBlock{{FunctionDef{"f\n[CALL]", "line one\nline two", {{"a\r\nb", Reference{"x\ny", "z"}, false}}, {}}}},
     "[FUNCTIONS]\n[f [CALL]]\nDESC[line one line two]\nIN[a b:@x y.z]\nOUT[]\n\n"},
    {"folds_line_breaks_in_error_message", ResultBlock{{}, {}, ResultStatus::Error, "bad\n[CALL]\n[rm]"},
     "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nbad [CALL] [rm]\n"},
    // A "[" inside a record is harmless when it does not open the line.
    {"bracket_after_first_value", DataBlock{std::nullopt, {{"x", "[CALL]"}}}, "[DATA]\nx|[CALL]\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, WriterCases, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  AgentMessage message;
  std::string_view reason;
};

class WriterRefusals : public ::testing::TestWithParam<Refused> {};

TEST_P(WriterRefusals, RefusesMessagesThatWouldReadAsOtherBlocks) {
  const Refused& c = GetParam();
  auto text = serialize_message(c.message);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), c.reason);
}

const Refused kRefusals[] = {
    {"data_record_opens_bracket", DataBlock{std::nullopt, {{"ok"}, {"[CALL]", "x"}}},
     "Cannot write message: a record begins with \"[\""},
    {"data_record_opens_bracket_after_space", DataBlock{std::nullopt, {{" \t[x"}}},
     "Cannot write message: a record begins with \"[\""},
    {"data_record_opens_bracket_after_folded_break", DataBlock{std::nullopt, {{"\n[DATA]"}}},
     "Cannot write message: a record begins with \"[\""},
    {"result_record_opens_bracket", ResultBlock{{}, {{"[STATUS:str]"}}, ResultStatus::Success, std::nullopt},
     "Cannot write message: a record begins with \"[\""},
    {"call_key_with_colon", CallBlock{"f", {{"a:b", "c"}}}, "Cannot write message: a call argument key contains \":\""},
    {"call_key_opens_bracket", CallBlock{"f", {{"[RESULT]", "c"}}},
     "Cannot write message: a call argument key begins with \"[\""},
    {"error_message_opens_bracket", ResultBlock{{}, {}, ResultStatus::Error, "  [CALL]"},
     "Cannot write message: the error message begins with \"[\""},
    {"function_named_like_a_header", FunctionsBlock{{FunctionDef{"DATA]", "", {}, {}}}},
     "Cannot write message: a function name begins with a block header"},
    {"function_named_schema_prefix", FunctionsBlock{{FunctionDef{"SCHEMA_loader", "", {}, {}}}},
     "Cannot write message: a function name begins with a block header"},
    // The name line's own closing bracket completes the header.
    {"function_named_data", FunctionsBlock{{FunctionDef{"DATA", "x", {}, {}}}},
     "Cannot write message: a function name begins with a block header"},
    {"function_named_functions", FunctionsBlock{{FunctionDef{"f", "", {}, {}}, FunctionDef{"FUNCTIONS", "", {}, {}}}},
     "Cannot write message: a function name begins with a block header"},
    {"function_named_call", FunctionsBlock{{FunctionDef{"CALL", "", {}, {}}}},
     "Cannot write message: a function name begins with a block header"},
    {"function_named_result", FunctionsBlock{{FunctionDef{"RESULT", "", {}, {}}}},
     "Cannot write message: a function name begins with a block header"},
};

INSTANTIATE_TEST_SUITE_P(Table, WriterRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader strips every leading "[" of a function's name line, so it can return names that
// cannot be written back as a name line; the writer refuses them instead of forging a block.
TEST(Writer, RefusesFunctionNamesTheReaderCanReturn) {
  struct Row {
    const char* name;
    std::string_view text;
    std::string_view function_name;
  };
  const Row rows[] = {
      {"fuzz_notation_crash_f8a2233e", "[FUNCTIONS]\n[[SCHEMA[get_user]\nDESC[]\nIN[]\nOUT[]\n", "SCHEMA[get_user"},
      {"doubled_bracket_data", "[FUNCTIONS]\n[[DATA]]\nDESC[]\nIN[]\nOUT[]\n", "DATA"},
      {"doubled_bracket_functions", "[FUNCTIONS]\n[[FUNCTIONS]\nDESC[]\nIN[]\nOUT[]\n", "FUNCTIONS"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = parse_messages(row.text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read.value().size(), 1u);
    const auto& functions = std::get<FunctionsBlock>(read.value()[0]).functions;
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_EQ(functions[0].name, row.function_name);
    EXPECT_FALSE(serialize_message(read.value()[0]));
  }
}

// A parameter line loses every "]" at its end, and an input line every "IN[" and then every
// "OUT[" at its start. Text there survives a first reading only in shapes the canonical layout
// does not write: a field's own "]" behind white space, or a first input named "IN[x" read from
// "IN[OUT[IN[x". A "*" after the field (a required input) keeps it whole.
TEST(Writer, ParameterLinesLoseTextAtTheirEnds) {
  using Pick = std::string (*)(const AgentMessage&);
  const Pick last_field = [](const AgentMessage& message) {
    const std::vector<FunctionParam>* params = nullptr;
    if (const auto* result = std::get_if<ResultBlock>(&message)) {
      params = &result->output_schema;
    } else {
      const FunctionDef& function = std::get<FunctionsBlock>(message).functions.at(0);
      params = function.outputs.empty() ? &function.inputs : &function.outputs;
    }
    return std::get<Reference>(params->back().param_type).field;
  };
  const Pick first_name = [](const AgentMessage& message) {
    const FunctionDef& function = std::get<FunctionsBlock>(message).functions.at(0);
    return (function.inputs.empty() ? function.outputs : function.inputs).at(0).name;
  };
  struct Row {
    const char* name;
    std::string_view text;
    Pick pick;
    std::string_view read;
    std::string_view after_round_trip;
  };
  const Row rows[] = {
      {"fuzz_notation_crash_b556f0a5", "[FUNCTIONS]\n[get]\nDESC[]\nIN[]\nOUT[user:@User.ID]floatSULT]\v\v\v\v ]\n",
       last_field, "ID]floatSULT]", "ID]floatSULT"},
      {"result_output_field", "[RESULT]\n[a:@x.y] ]\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n", last_field, "y]", "y"},
      {"required_input_keeps_field", "[FUNCTIONS]\n[f]\nDESC[]\nIN[a:@x.y]*]\nOUT[]\n", last_field, "y]", "y]"},
      {"fuzz_notation_crash_87a3a5dd", "[FUNCTIONS]\n[f]\nDESC[a|b:c]\nIN[OUT[IN[x:int*|y:any]\nOUT[]\n", first_name,
       "IN[x", "x"},
      {"output_line_keeps_name", "[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[IN[x:int]\n", first_name, "IN[x", "IN[x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = parse_messages(row.text);
    ASSERT_TRUE(read);
    ASSERT_EQ(read.value().size(), 1u);
    EXPECT_EQ(row.pick(read.value()[0]), row.read);
    auto again = parse_messages(write_ok(read.value()[0]));
    ASSERT_TRUE(again);
    ASSERT_EQ(again.value().size(), 1u);
    EXPECT_EQ(row.pick(again.value()[0]), row.after_round_trip);
  }
}

TEST(Writer, AppendLeavesOutputUntouchedOnRefusal) {
  std::string out = "kept\n";
  EXPECT_TRUE(append_message(out, CallBlock{"f", {{"ok", "1"}, {"a:b", "2"}}}));
  EXPECT_EQ(out, "kept\n");
}

// Read -> write -> read gives the same messages, and the second write the same bytes.
TEST(Writer, CanonicalTextRoundTrips) {
  const std::string_view text =
      "[SCHEMA:User]\n"
      "ID:int|name:str|tier:@Tier.code\n"
      "[DATA]\n"
      "1|Ann|_\n"
      "2|Bob|g\n"
      "[FUNCTIONS]\n"
      "[get_user]\n"
      "DESC[Look up a user | by id]\n"
      "IN[user_id:int*|verbose:any]\n"
      "OUT[user:@User.ID]\n"
      "\n"
      "[h]\n"
      "DESC[]\n"
      "IN[]\n"
      "OUT[]\n"
      "\n"
      "[CALL]\n"
      "[get_user]\n"
      "user_id:1\n"
      "note:a:b\n"
      "[RESULT]\n"
      "[user:@User.ID|n:float]\n"
      "1|_\n"
      "[STATUS:str]\n"
      "ERROR\n"
      "[ERROR:str]\n"
      "not found\n";
  auto first = parse_messages(text);
  ASSERT_TRUE(first);
  std::string written;
  for (const AgentMessage& message : first.value()) {
    ASSERT_FALSE(append_message(written, message));
  }
  EXPECT_EQ(written, text);
  auto second = parse_messages(written);
  ASSERT_TRUE(second);
  EXPECT_EQ(second.value(), first.value());
}

// Whatever the free texts of a message hold, what is written reads back as the same number and
// kinds of blocks: no text can forge a block of its own.
TEST(Writer, TextsNeverForgeBlocks) {
  const std::vector<std::string> hostile = {
      "[CALL]", "\n[CALL]\n[rm]\n", "x\r\n[RESULT]", "[SCHEMA:X]", "a|[DATA]", "\r", "DESC[x]", "\n\n",
  };
  for (const std::string& h : hostile) {
    SCOPED_TRACE(h);
    const std::vector<AgentMessage> messages = {
        DataBlock{std::nullopt, {{"1", h}}},  // first, so no schema fixes its width
        SchemaBlock{0, h, {{"a", Str{}}, {"b", Str{}}}},
        FunctionsBlock{{FunctionDef{"f" + h, h, {{"a", Str{}, true}}, {{"b", Int{}, false}}}}},
        CallBlock{h, {{"k", h}}},
        ResultBlock{{{"a", Any{}, false}}, {{"1", h}}, ResultStatus::Error, "e" + h},
    };
    std::string written;
    for (const AgentMessage& message : messages) {
      ASSERT_FALSE(append_message(written, message));
    }
    auto read = parse_messages(written);
    ASSERT_TRUE(read) << written;
    ASSERT_EQ(read.value().size(), messages.size()) << written;
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(read.value()[i].index(), messages[i].index());
  }
}

// The word-at-a-time search for line breaks against the plain search, on random texts where breaks
// fall in every position of a word, next to bytes that differ from them in one bit ("\x0b", "\x8a"),
// and at the text's end.
TEST(Writer, LineBreakSearchMatchesPlainSearch) {
  std::mt19937 random(20261217);
  const std::string alphabet = std::string("ab|_\x0b\x0c\x8a\x8d\xc3\xa9\x0e ", 12) + "\n\r";
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, 'x');
    const bool sparse = round % 2 == 0;  // mostly break-free words, as real texts are
    for (char& c : text) c = alphabet[random() % (sparse ? alphabet.size() - 2 : alphabet.size())];
    if (sparse && !text.empty()) text[random() % text.size()] = (random() % 2 != 0) ? '\n' : '\r';
    for (std::size_t from = 0; from <= text.size(); ++from) {
      const std::size_t plain = std::min(text.find_first_of("\r\n", from), text.size());
      ASSERT_EQ(detail::find_line_break(text, from), plain) << testing::PrintToString(text) << " from " << from;
    }
  }
}

// Every CR, LF or CR LF replaced by one space, byte by byte: what the writer's folds are held to.
std::string fold_byte_by_byte(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    out += (s[i] == '\r' || s[i] == '\n') ? ' ' : s[i];
  }
  return out;
}

// Record lines with breaks folded and empty values as "_", written through the writer, against a
// byte-by-byte fold.
TEST(Writer, FoldedRecordsMatchByteByByteFold) {
  std::mt19937 random(17);
  const std::string alphabet = "abcdefgh \r\n\r\n";
  for (int round = 0; round < 300; ++round) {
    DataBlock block{std::nullopt, {}};
    std::string expected = "[DATA]\n";
    for (std::size_t r = 0, rows = random() % 5; r < rows; ++r) {
      Record record;
      for (std::size_t v = 0, width = 1 + random() % 4; v < width; ++v) {
        std::string value(random() % 4 == 0 ? 0 : random() % 30, 'x');  // empty ones write "_"
        // Every other round without breaks, so no folding leaves room to spare.
        const std::size_t letters = round % 2 == 0 ? alphabet.size() : 9;
        for (char& c : value) c = alphabet[random() % letters];
        expected += (v > 0 ? "|" : "") + (value.empty() ? std::string("_") : fold_byte_by_byte(value));
        record.push_back(std::move(value));
      }
      expected += '\n';
      block.records.push_back(std::move(record));
    }
    EXPECT_EQ(write_ok(block), expected);
  }
}

// The copy of a record cell a word at a time (whole words, then an overlapping last word or two
// half words, or bytes) against the byte-by-byte fold: every length around the word sizes, one
// break or CR LF at every position, among bytes one bit away from a break.
TEST(Writer, CellCopyMatchesByteByByteFold) {
  std::mt19937 random(1217);
  const std::string near_breaks = std::string("ab\x0b\x0c\x8a\x8d\x0e\x2a\x2d|_ ", 12);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {  // at == length: no break
      for (std::string_view brk : {"\n", "\r", "\r\n"}) {
        std::string text(length, 'x');
        for (char& c : text) c = near_breaks[random() % near_breaks.size()];
        if (at < length) text.replace(at, std::min(brk.size(), length - at), brk.substr(0, length - at));
        std::string out(length + 8, '#');
        char* end = pieces::write_text(out.data(), text);
        ASSERT_EQ(std::string(out.data(), end), fold_byte_by_byte(text)) << testing::PrintToString(text);
        ASSERT_EQ(out.substr(static_cast<std::size_t>(end - out.data())).find_first_not_of('#'), std::string::npos)
            << "written past the text: " << testing::PrintToString(text);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
