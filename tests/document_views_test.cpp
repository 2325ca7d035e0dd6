// The document export over records read in place (notation_to_document) against the export over
// the owned message model it replaced: random texts of schemas, data and results that reference,
// link and cycle, with empty, quoted and escaped cells, some lines broken or forged, some documents
// past the output limit; the same bytes or the same error.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/conversions.hpp"
#include "document/document_export.hpp"
#include "parser/message_views.hpp"
#include "parser/reader.hpp"
#include "parser/writer.hpp"

namespace tarnwick {
namespace {

// The previous path: every cell an owned string.
Expected<CharBuffer, Error> document_through_owned_model(std::string_view notation) {
  auto messages = read_notation_text(notation);
  if (!messages) return unexpected(messages.error());
  return messages_to_document_text(*messages, notation.size() * 2);
}

class RandomNotation {
 public:
  explicit RandomNotation(unsigned seed) : random_(seed) {}

  std::string text() {
    std::string out;
    const std::size_t blocks = 1 + pick(8);
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t kind = pick(10);
      if (kind < 7) {
        add(out, schema());
        add(out, data());
      } else if (kind < 9) {
        add(out, result());
      } else {
        out += kBrokenLines[pick(std::size(kBrokenLines))];
      }
    }
    return out;
  }

 private:
  static constexpr const char* kLabels[] = {"A", "B", "C"};
  static constexpr const char* kBrokenLines[] = {
      "[DATA]\n",  "[SCHEMA:A]\n",       "[SCHEMA:A]\nid:nope\n", "[RESULT]\n[x:int]\n1\n",
      "stray\n",   "[STATUS:str]\nOK\n", "[ERROR:str]\n",         "[SCHEMA:A]\nid:str|@B.id:str\n[DATA]\n\xff\n",
  };

  std::size_t pick(std::size_t n) { return random_() % n; }

  static void add(std::string& out, const AgentMessage& message) {
    std::string block;
    if (!append_message(block, message)) out += block;  // a refused record drops its block only
  }

  std::string label() { return kLabels[pick(std::size(kLabels))]; }

  DslType type() {
    switch (pick(6)) {
      case 0: return Int{};
      case 1: return Float{};
      case 2: return Any{};
      case 3: return Reference{label(), "id"};
      default: return Str{};
    }
  }

  // Cells that read back as themselves, empty, with separators, quotes, escapes, line breaks
  // (written as spaces) and non-ASCII text; the first few also serve as ids.
  std::string cell() {
    static const std::vector<std::string> kCells = {
        "1", "2", "3", "", "-4", "2.5", "1e999", "x", "a|b", "\"q\"", "back\\slash", "tab\there",
        "line\nbreak", "_", " padded ", "caf\xc3\xa9", "@B.id", "nul?\x01", "9223372036854775808"};
    return kCells[pick(pick(2) == 0 ? 4 : kCells.size())];
  }

  SchemaBlock schema() {
    SchemaBlock block{0, label(), {{"id", Str{}}}};
    for (std::size_t f = pick(5); f > 0; --f) {
      const std::size_t kind = pick(4);
      std::string name = kind == 0 ? "@" + label() + ".id" : std::string(1, static_cast<char>('a' + pick(4)));
      block.fields.push_back({std::move(name), type()});
    }
    width_ = block.fields.size();
    return block;
  }

  std::vector<Record> records(std::size_t width) {
    std::vector<Record> rows(pick(5));
    for (Record& row : rows) {
      for (std::size_t c = 0; c < width; ++c) row.push_back(cell());
    }
    return rows;
  }

  DataBlock data() { return DataBlock{std::nullopt, records(width_)}; }

  ResultBlock result() {
    ResultBlock block;
    for (std::size_t p = 1 + pick(3); p > 0; --p) {
      std::string name = pick(3) == 0 ? "@" + label() + ".id" : std::string(1, static_cast<char>('p' + pick(3)));
      block.output_schema.push_back({std::move(name), type(), false});
    }
    block.records = records(block.output_schema.size());
    if (pick(3) == 0) {
      block.status = ResultStatus::Error;
      block.error_message = cell();
    }
    return block;
  }

  std::mt19937 random_;
  std::size_t width_ = 0;
};

void expect_same_document(std::string_view notation) {
  const auto in_place = notation_to_document(notation);
  const auto owned = document_through_owned_model(notation);
  ASSERT_EQ(bool(in_place), bool(owned)) << notation;
  if (owned) {
    EXPECT_EQ(in_place->view(), owned->view()) << notation;
  } else {
    EXPECT_EQ(in_place.error().text(), owned.error().text()) << notation;
  }
}

// The input size the output limit scales with, which small texts never reach: message by message.
void expect_same_input_size(std::string_view notation) {
  const auto views = parse_message_views(notation);
  const auto owned = parse_messages(notation);
  ASSERT_EQ(bool(views), bool(owned)) << notation;
  if (!owned) return;
  ASSERT_EQ(views->messages.size(), owned->size()) << notation;
  for (std::size_t i = 0; i < owned->size(); ++i) {
    EXPECT_EQ(export_message_input_size(views->messages[i]), export_message_input_size((*owned)[i])) << notation;
  }
}

TEST(DocumentViews, RandomTextsExportAsThroughTheOwnedModel) {
  RandomNotation generate(20261218);
  std::size_t written = 0;
  std::size_t failed = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string notation = generate.text();
    SCOPED_TRACE(round);
    expect_same_document(notation);
    expect_same_input_size(notation);
    if (notation_to_document(notation)) {
      ++written;
    } else {
      ++failed;
    }
  }
  // Both outcomes are exercised, not only one.
  EXPECT_GT(written, 300U);
  EXPECT_GT(failed, 300U);
}

// Past the output limit both fail with the same figure; just under it, both write the same text.
TEST(DocumentViews, OverTheLimitFailsAsThroughTheOwnedModel) {
  for (const int levels : {16, 40}) {
    std::string notation;
    for (int level = 0; level < levels; ++level) {
      const std::string next = "L" + std::to_string(level + 1);
      notation += "[SCHEMA:L" + std::to_string(level) + "]\nid:str|a:@" + next + ".id|b:@" + next + ".id\n[DATA]\nx|x|x\n";
    }
    notation += "[SCHEMA:L" + std::to_string(levels) + "]\nid:str\n[DATA]\n\"x\"\n";
    notation += "[RESULT]\n[r:@L0.id]\nx\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
    SCOPED_TRACE(levels);
    expect_same_document(notation);
    EXPECT_EQ(bool(notation_to_document(notation)), levels == 16);
  }
}

}  // namespace
}  // namespace tarnwick
