// The JSON indenter: exact layout for small values, and for real outputs the same value back,
// with indenting twice changing nothing.
#include "cli/pretty_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cli/commands.hpp"
#include "json_text/json_reader.hpp"

namespace tarnwick::cli {
namespace {

TEST(IndentJson, Layout) {
  struct Row {
    std::string_view compact;
    std::string_view pretty;
  };
  const Row rows[] = {
      // Scalars and empty containers stay on one line.
      {"1", "1"},
      {R"("x")", R"("x")"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[[],{}]", "[\n  [],\n  {}\n]"},
      // Nesting: two spaces per level, ": " after keys, member order kept.
      {R"({"b":[1,2],"a":{"c":null}})",
       "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": {\n    \"c\": null\n  }\n}"},
      // Structural characters inside strings are text, also after escaped quotes and backslashes.
      {R"(["a,b:{c}[d]",")\",[x]","\\",":"])",
       "[\n  \"a,b:{c}[d]\",\n  \")\\\",[x]\",\n  \"\\\\\",\n  \":\"\n]"},
      // Space inside strings is kept; space between tokens is replaced by the layout.
      {" { \"k k\" : [ 1 , \"a b\" ] } ", "{\n  \"k k\": [\n    1,\n    \"a b\"\n  ]\n}"},
      {"[ ]", "[]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.compact);
    EXPECT_EQ(indent_json(row.compact), row.pretty);
  }
}

TEST(IndentJson, KeepsTheValueOfRealOutputs) {
  const std::string_view notation =
      "[SCHEMA:Customer]\nID:int|name:str|tier:@Tier.code\n[DATA]\n1|Ann \"A\" [x], {y}|g\n"
      "[SCHEMA:Tier]\ncode:str|discount:float\n[DATA]\ng|0.1\n"
      "[SCHEMA:Order]\nID:int|@Customer.ID:int|total:float\n[DATA]\n10|1|9.5\n11|1|n/a\n"
      "[CALL]\n[find_orders]\ncustomer:1\n"
      "[RESULT]\n[count:int]\n2\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  for (const Command command : {Command::Parse, Command::ToJson}) {
    const auto compact = run_command(command, notation);
    ASSERT_TRUE(compact);
    const std::string pretty = indent_json(compact.value());
    EXPECT_NE(pretty, compact.value());
    const auto original = read_json(compact.value());
    const auto reread = read_json(pretty);
    ASSERT_TRUE(original && reread) << pretty;
    EXPECT_EQ(*reread, *original);
    EXPECT_EQ(indent_json(pretty), pretty);
  }
}

TEST(IndentJson, InPiecesCutAnywhereAsInOne) {
  // Cut inside strings, right after a backslash, between an opening bracket and its closing one.
  const std::string_view texts[] = {
      R"(["a,b:{c}[d]",")\",[x]","\\",":"])",
      " { \"k k\" : [ 1 , \"a b\" , [ ] , { } ] } ",
      R"([{"Data":{"schema_label":null,"records":[["1","\u0000"],[]]}},{"Functions":{"functions":[]}}])",
  };
  for (const std::string_view text : texts) {
    const std::string whole = indent_json(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(std::string(text) + " cut at " + std::to_string(cut));
      std::string out;
      JsonIndenter indenter;
      indenter.feed(text.substr(0, cut), out);
      indenter.feed(text.substr(cut), out);
      indenter.finish(out);
      EXPECT_EQ(out, whole);
    }
    std::string out;
    JsonIndenter indenter;
    for (const char c : text) indenter.feed(std::string_view(&c, 1), out);
    indenter.finish(out);
    EXPECT_EQ(out, whole) << "one byte at a time: " << text;
  }
}

}  // namespace
}  // namespace tarnwick::cli
