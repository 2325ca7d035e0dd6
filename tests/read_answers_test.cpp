// Answers read back as values: each cell typed by its column, references resolved, the catalogue's
// types where a Result's columns are a function's outputs, and the output held to its limit.
#include "calls/read_answers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnwick {
namespace {

constexpr std::string_view kEnd = "[STATUS:str]\nSUCCESS\n[ERROR:str]\n";

std::string rows_of(std::string_view columns, std::string_view cell) {
  const auto read = read_answers("[RESULT]\n[" + std::string(columns) + "]\n" + std::string(cell) + "\n" + std::string(kEnd));
  EXPECT_TRUE(read) << read.error().text();
  return read ? *read : std::string();
}

struct Cell {
  std::string_view column, cell, value;
};

const Cell kCells[] = {
    // Empty cells, literals and plain texts in every column.
    {"x:int", "_", "null"},
    {"x:str", "\"\"", "\"\""},
    {"x:any", "\"a\\u007cb\"", "\"a|b\""},
    {"x:str", "plain text", "\"plain text\""},
    {"x:str", "true", "\"true\""},
    // Numbers keep their digits; what is no number stays a text.
    {"x:int", "123456789012345678901234567890", "123456789012345678901234567890"},
    {"x:int", "3.0", "3.0"},
    {"x:int", "seven", "\"seven\""},
    {"x:float", "1e-300", "1e-300"},
    {"x:float", "false", "false"},
    // Any: JSON text is its value; an array that begins a line comes as a literal.
    {"x:any", "{\"a\":[1,null]}", "{\"a\":[1,null]}"},
    {"x:any", "\"[1,\\\"a\\\"]\"", "[1,\"a\"]"},
    {"x:any", "\"[not json\"", "\"[not json\""},
    {"x:any", "{not json", "\"{not json\""},
};

TEST(ReadAnswers, CellsAreTypedByTheirColumn) {
  for (const Cell& c : kCells) {
    const std::string expected = R"([{"status":"SUCCESS","error":null,"rows":[{"x":)" + std::string(c.value) + "}]}]";
    EXPECT_EQ(rows_of(c.column, c.cell), expected) << c.column << " " << c.cell;
  }
}

TEST(ReadAnswers, ReferencesAreTheRowsTheyName) {
  const std::string text = "[SCHEMA:Node]\nID:int|name:str|next:@Node.ID\n[DATA]\n1|a|2\n2|b|1\n\n"
                           "[RESULT]\n[head:@Node.ID|gone:@Node.ID|none:@Node.ID]\n1|9|_\n" + std::string(kEnd) +
                           "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nit broke\n";
  const auto read = read_answers(text);
  ASSERT_TRUE(read) << read.error().text();
  // A row already being read further up is its cell's text, and so is a row that is not there.
  EXPECT_EQ(*read, R"([{"status":"SUCCESS","error":null,"rows":[{"head":{"name":"a","next":{"name":"b","next":"1"}},)"
                   R"("gone":"9","none":null}]},{"status":"ERROR","error":"it broke","rows":[]}])");
}

TEST(ReadAnswers, TheCatalogueTypesTheColumnsOfItsFunctions) {
  constexpr std::string_view kCatalogue = "[FUNCTIONS]\n[f]\nDESC[d]\nIN[]\nOUT[code:str|n:int]\n";
  const std::string text = "[RESULT]\n[code:any|n:any]\n007|5\n" + std::string(kEnd) +
                           "[RESULT]\n[code:any]\n42\n" + std::string(kEnd);  // other names: its own types
  const auto read = read_answers(text, kCatalogue);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, R"([{"status":"SUCCESS","error":null,"rows":[{"code":"007","n":5}]},)"
                   R"({"status":"SUCCESS","error":null,"rows":[{"code":42}]}])");
}

TEST(ReadAnswers, SharedRowsStopAtTheLimit) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "[SCHEMA:T" + std::to_string(i) + "]\nID:int|a:@T" + std::to_string(i + 1) + ".ID|b:@T" +
            std::to_string(i + 1) + ".ID\n[DATA]\n1|1|1\n\n";
  }
  text += "[SCHEMA:T40]\nID:int|x:int\n[DATA]\n1|5\n\n[RESULT]\n[top:@T0.ID]\n1\n" + std::string(kEnd);
  const auto read = read_answers(text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ErrorCode::DocumentTooLarge);
}

TEST(ReadAnswers, ATextThatDoesNotReadIsTheReadersError) {
  EXPECT_FALSE(read_answers("[RESULT]\n[a:int]\n"));
  EXPECT_FALSE(read_answers("[RESULT]\n[a:int]\n1\n" + std::string(kEnd), "[FUNCTIONS]\n[f]\n"));
}

}  // namespace
}  // namespace tarnwick
