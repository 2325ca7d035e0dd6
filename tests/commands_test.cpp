// The CLI's conversions: the same bytes as the C function of the same name for every input the C
// face accepts, a failure exactly where it returns NULL, and a reason (and line) for each failure.
#include "cli/commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarnwick.h"

namespace tarnwick::cli {
namespace {

// The C function's result as an owned string, nullopt for NULL.
std::optional<std::string> call_c(char* (*function)(const char*), const std::string& input) {
  char* result = function(input.c_str());
  if (result == nullptr) return std::nullopt;
  std::string copy(result);
  tarnwick_free_string(result);
  return copy;
}

struct Face {
  Command command;
  char* (*c_function)(const char*);
};

const Face kFaces[] = {
    {Command::Parse, tarnwick_parse},
    {Command::Serialize, tarnwick_serialize},
    {Command::ToJson, tarnwick_to_json},
    {Command::FromJson, tarnwick_from_json},
};

// Inputs for every command: notation, value-form JSON, documents, and broken text of each kind.
// Most are wrong for most commands; each face must then fail in both places.
const std::string kInputs[] = {
    "",
    "\n  \nstray line\n",
    "[SCHEMA:User]\nID:int|name:str|email:str\n[DATA]\n1|Ann|_\n2|Bob|bob@example.com\n",
    "[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[user:@User.ID]\n\n",
    "[CALL]\r\n[get_user]\r\nuser_id:1\r\nnote:a:b\r\n",
    "[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Zoë \"Z\" \\ 東京\n[RESULT]\n[user:@User.ID|n:float]\n1|2.50\n"
    "[STATUS:str]\nERROR\n[ERROR:str]\nboom\n",
    "[SCHEMA:T]\nx:int|y:int\n[DATA]\n1\n",                           // schema mismatch
    "[CALL]\ngetWeather\n",                                             // malformed line
    "[CALL]\n[f\xff]\n",                                                // invalid UTF-8
    R"({"Call":{"function_name":"f","arguments":[["k","v"]]}})",
    R"({"Schema":[7,"T",[["a","Int"],["b",{"Reference":["U","id"]}]]]})",
    R"({"Data":{"schema_label":null,"records":[["a","","[x"]]}})",    // refused: record opens with [
    R"({"Call":{"function_name":"f","arguments":[["a:b","c"]]}})",    // refused: key holds ":"
    R"([{"Call":{"function_name":"f","arguments":[]}}])",
    R"({"call":{"function":"find","arguments":{"q":"x","n":2}}})",
    R"({"company":"Acme","staff":[{"age":31,"name":"Ann"},{"ID":7,"age":40.5,"name":"Bob"}]})",
    R"({"result":{"status":"ERROR","error":"no such user","data":[{"id":1,"tags":[1,2]}]}})",
    "{\"x\":[1,}",
    "[1,2]",
};

TEST(Commands, AgreeWithTheCInterface) {
  for (const Face& face : kFaces) {
    for (const std::string& input : kInputs) {
      SCOPED_TRACE(input);
      const auto cli = run_command(face.command, input);
      const std::optional<std::string> c = call_c(face.c_function, input);
      ASSERT_EQ(bool(cli), bool(c)) << (cli ? "" : cli.error().text());
      if (c) {
        EXPECT_EQ(cli.value(), *c);
      }
    }
  }
}

// Documents far from the output limit that an older, input-scaled budget refused.
TEST(Commands, OrdinaryDocumentsConvert) {
  // One 1 KB record referenced by 150 rows: 2 KB of notation, 150 KB of JSON.
  std::string notation = "[SCHEMA:P]\nID:int|text:str\n[DATA]\n1|" + std::string(1000, 'x') + "\n[SCHEMA:R]\np:@P.ID\n[DATA]\n";
  for (int i = 0; i < 150; ++i) notation += "1\n";
  const auto json = run_command(Command::ToJson, notation);
  ASSERT_TRUE(json) << json.error().text();
  EXPECT_GT(json.value().size(), 150000U);
  // One 10 KB text member beside 40 arrays of objects: 400 KB of notation.
  std::string document = R"({"note":")" + std::string(10000, 'x') + '"';
  for (int i = 0; i < 40; ++i) document += ",\"a" + std::to_string(i) + R"(":[{"x":1},{"x":2},{"x":3}])";
  const auto tables = run_command(Command::FromJson, document + "}");
  ASSERT_TRUE(tables) << tables.error().text();
  EXPECT_GT(tables.value().size(), 400000U);
}

// The one place the faces part: a C string cannot hold a NUL byte, standard output can.
TEST(Commands, WriteTextsHoldingNul) {
  const std::string json = R"({"Call":{"function_name":"f\u0000g","arguments":[]}})";
  EXPECT_FALSE(call_c(tarnwick_serialize, json));
  const auto cli = run_command(Command::Serialize, json);
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli.value(), std::string("[CALL]\n[f\0g]\n", 13));
}

TEST(Commands, CheckFailsExactlyWhereParseFails) {
  for (const std::string& input : kInputs) {
    SCOPED_TRACE(input);
    const auto checked = run_command(Command::Check, input);
    EXPECT_EQ(bool(checked), bool(run_command(Command::Parse, input)));
    if (checked) {
      EXPECT_EQ(checked.value(), "");
    }
  }
}

struct Failure {
  const char* name;
  Command command;
  std::string input;
  std::size_t line;
  std::string text;
};

// Every array's table repeats all the plain members in a parent record of its own.
std::string many_arrays_beside_many_members() {
  std::string json = "{";
  for (int i = 0; i < 3000; ++i) json += "\"m" + std::to_string(i) + "\":1,\"a" + std::to_string(i) + "\":[{}],";
  json.back() = '}';
  return json;
}

const Failure kFailures[] = {
    // The reader's own text and line.
    {"parse_malformed_line", Command::Parse, "[CALL]\n[f]\nk:v\nnope\n", 4,
     "Malformed line: Expected KEY:VALUE, found: nope"},
    {"check_schema_mismatch", Command::Check, "[SCHEMA:T]\na:int|b:int\n[DATA]\n1|2\n3\n", 5,
     "Schema mismatch: expected 2 fields, found 1"},
    {"to_json_early_end", Command::ToJson, "[RESULT]\n[]\n", 3, "Unexpected End of File"},
    // Invalid UTF-8 names the line of its first bad byte, whatever the command.
    {"utf8_first_line", Command::FromJson, "\xc0\xaf{}", 1, "Invalid UTF-8"},
    {"utf8_third_line", Command::Check, "[CALL]\n[f]\nk:\xed\xa0\x80\n", 3, "Invalid UTF-8"},
    {"utf8_cut_at_end", Command::Serialize, "{}\n\xe6\x9d", 2, "Invalid UTF-8"},
    // JSON input: broken JSON is told apart from JSON of the wrong shape.
    {"serialize_broken_json", Command::Serialize, "{\"Call\":", 0, "Invalid JSON"},
    {"serialize_array_of_one", Command::Serialize, R"([{"Call":["f",[]]}])", 0,
     "Not exactly one message in the value form"},
    {"serialize_refused", Command::Serialize, R"({"Data":{"records":[["[x"]]}})", 0,
     "Cannot write message: a record begins with \"[\""},
    {"from_json_too_deep", Command::FromJson, std::string(128, '[') + std::string(128, ']'), 0,
     "Invalid JSON (or nested deeper than 127 levels)"},
    {"from_json_too_large", Command::FromJson, many_arrays_beside_many_members(), 0,
     "Document too large: its tables would exceed 67108864 cells and bytes"},
    {"from_json_refused", Command::FromJson, R"({"call":{"function":"f","arguments":{"a:b":1}}})", 0,
     "Cannot write message: a call argument key contains \":\""},
};

class CommandFailures : public ::testing::TestWithParam<Failure> {};

TEST_P(CommandFailures, CarryReasonAndLine) {
  const Failure& c = GetParam();
  const auto result = run_command(c.command, c.input);
  ASSERT_FALSE(result) << result.value();
  EXPECT_EQ(result.error().text(), c.text);
  EXPECT_EQ(result.error().line, c.line);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, NamesAndJsonOutput) {
  struct Row {
    const char* name;
    std::optional<Command> command;
    bool json;
  };
  const Row rows[] = {
      {"parse", Command::Parse, true},        {"serialize", Command::Serialize, false},
      {"to-json", Command::ToJson, true},     {"from-json", Command::FromJson, false},
      {"check", Command::Check, false},       {"to_json", std::nullopt, false},
      {"Parse", std::nullopt, false},         {"", std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(command_from_name(row.name), row.command);
    if (row.command) {
      EXPECT_EQ(writes_json(*row.command), row.json);
    }
  }
}

}  // namespace
}  // namespace tarnwick::cli
