// Texts on the tool-calling road: written as cells and read back by the reader, they come back
// unchanged; plain texts cost nothing.
#include "calls/lossless_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "parser/reader.hpp"
#include "parser/writer.hpp"

namespace tarnwick {
namespace {

// What the reader gives back for one cell: a literal decoded, anything else as it stands.
std::string read_back(const std::string& cell) { return read_string_literal(cell).value_or(cell); }

// Writes the texts as one Data row, reads the row, and decodes each cell.
std::vector<std::string> round_trip(const std::vector<std::string>& texts) {
  Record record;
  for (const std::string& text : texts) record.push_back(lossless_text(text));
  std::string notation = "[DATA]\n";
  EXPECT_FALSE(append_data_record(notation, record).has_value()) << notation;
  auto messages = parse_messages(notation);
  EXPECT_TRUE(messages.has_value());
  std::vector<std::string> out;
  if (!messages || messages->size() != 1) return out;
  for (const std::string& cell : std::get<DataBlock>(messages->front()).records.at(0)) out.push_back(read_back(cell));
  return out;
}

TEST(LosslessText, PlainTextsTravelAsTheyAre) {
  for (const char* text : {"Oslo", "a_b", "3.5", "say \"hi\"", "x]", "e-mail: a@b.c", "{\"a\":1}"}) {
    EXPECT_EQ(lossless_text(text), text) << text;
  }
}

TEST(LosslessText, TextsTheReaderWouldChangeBecomeLiterals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Steps: 1. Open Settings | Security", R"("Steps: 1. Open Settings \u007c Security")"},
      {"line one\nline two", R"("line one\nline two")"},
      {"a\r\nb", R"("a\r\nb")"},
      {"_", R"("_")"},
      {"", R"("")"},  // an empty cell stands for no value
      {"  padded ", R"("  padded ")"},
      {"[CALL]", R"("[CALL]")"},
      {"\"quoted\"", R"("\"quoted\"")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"tab\t", R"("tab\t")"},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(lossless_text(text), written);
    EXPECT_EQ(read_back(written), text);
  }
}

TEST(LosslessText, ReadsOnlyAWholeLiteral) {
  EXPECT_EQ(read_string_literal(R"( "a|b" )"), "a|b");
  EXPECT_EQ(read_string_literal(R"("")"), "");
  for (const char* text : {R"("a" and "b")", R"("unclosed)", "plain", R"("bad \q escape")", "", R"('single')"}) {
    EXPECT_EQ(read_string_literal(text), std::nullopt) << text;
  }
}

TEST(LosslessText, RandomTextsComeBackThroughTheReader) {
  const std::vector<std::string> pieces = {"|", "\n", "\r", "\r\n", "_", "[", "]", "\"", "\\", " ", "\t",
                                           std::string(1, '\0'), "a", "Z", ":", "\xC3\xA9", "\xE2\x80\xA8",
                                           "\xF0\x9F\x98\x80", "\xC2\xA0", "\x7F", "\x1B", "{", "}"};
  std::mt19937 random(20261217);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> texts(1 + random() % 4);
    for (std::string& text : texts) {
      const std::size_t length = random() % 8;
      for (std::size_t i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    }
    ASSERT_EQ(round_trip(texts), texts);
  }
}

TEST(LosslessText, BarsInJsonTextAreEscaped) {
  std::string json = R"({"a":"x|y","b":["|"]})";
  escape_bars_in_json(json);
  EXPECT_EQ(json, R"({"a":"x\u007cy","b":["\u007c"]})");
}

}  // namespace
}  // namespace tarnwick
