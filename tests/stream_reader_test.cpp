// The stream reader against the one-shot reader: random texts, valid and not, cut at random
// places (inside CR LF pairs and UTF-8 characters included), must give the same messages, the
// same value-form bytes and the same error with its line. Then when messages are handed out, and
// the reader's life after an error or the end.
#include "parser/stream_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/conversions.hpp"
#include "value_form/value_form.hpp"

namespace tarnwick {
namespace {

// Printable form of a text for failure messages: control and non-ASCII bytes as \xNN.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
  }
  return out;
}

// Block-shaped texts: each block is a header and the lines its kind expects, taken from a small
// vocabulary of good and bad lines, so that many texts read and many fail at every kind of line.
class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  std::string text(bool with_bad_utf8) {
    std::string out;
    const int blocks = pick(0, 6);
    for (int b = 0; b < blocks; ++b) {
      for (std::string_view line : block()) add_line(out, line, with_bad_utf8);
    }
    if (!out.empty() && chance(4)) out.pop_back();  // no LF after the last line
    return out;
  }

  // Cut points: none, a few anywhere, or every byte.
  std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    if (chance(10)) {
      for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
      return out;
    }
    std::vector<std::size_t> cuts = {0, text.size()};
    for (int n = pick(0, 8); n > 0; --n) cuts.push_back(static_cast<std::size_t>(pick(0, static_cast<int>(text.size()))));
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t i = 1; i < cuts.size(); ++i) out.push_back(text.substr(cuts[i - 1], cuts[i] - cuts[i - 1]));
    return out;  // empty pieces included: feeding nothing must change nothing
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(int one_in) { return pick(1, one_in) == 1; }

  template <std::size_t N>
  std::string_view one_of(const std::string_view (&words)[N]) {
    return words[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))];
  }

  std::vector<std::string_view> block() {
    static constexpr std::string_view kStray[] = {"", "  ", "note", "[data]", "\u3000", "[SCHEMAish]"};
    static constexpr std::string_view kFields[] = {"a:int|b:str", "a:int", "x: foo", "a:b:int", "", "n:@T.a|m:float*"};
    static constexpr std::string_view kRows[] = {"1|2", "x", "_| y ", "a|b|c", "\u00e9|\u65e5\u672c", "\U0001F600|a\rb",
                                                 "", "[STATUS:str]", "1|\u2028"};
    static constexpr std::string_view kNames[] = {"[f]", "[[g]]", "name", "", "[SCHEMA:X]"};
    static constexpr std::string_view kArguments[] = {"k:v", "q:a:b", "nope", ":x", " k : \u00a0v "};
    static constexpr std::string_view kResultHeads[] = {"[r:int]", "[]", "", "[a:int|b]", "a:str|b:@T.a"};
    static constexpr std::string_view kStatuses[] = {"SUCCESS", "ERROR", "success"};
    static constexpr std::string_view kMessages[] = {"boom", "", "[DATA]", "oops \u00e9"};

    std::vector<std::string_view> lines;
    switch (pick(0, 5)) {
      case 0:
        lines = {chance(2) ? "[SCHEMA:T]" : "  [SCHEMA:U", one_of(kFields)};
        break;
      case 1:
        lines = {"[DATA]"};
        for (int n = pick(0, 4); n > 0; --n) lines.push_back(one_of(kRows));
        break;
      case 2:
        lines = {"[FUNCTIONS]"};
        for (int n = pick(0, 2); n > 0; --n) {
          lines.insert(lines.end(), {one_of(kNames), chance(6) ? "IN[]" : "DESC[d \u00e9]",
                                     chance(6) ? "IN[a:int|b]" : "IN[a:int*|b:str]", chance(6) ? "" : "OUT[r:@T.a]"});
        }
        break;
      case 3:
        lines = {"[CALL]", one_of(kNames)};
        for (int n = pick(0, 3); n > 0; --n) lines.push_back(one_of(kArguments));
        break;
      case 4:
        lines = {"[RESULT]", one_of(kResultHeads)};
        for (int n = pick(0, 3); n > 0; --n) lines.push_back(one_of(kRows));
        lines.insert(lines.end(), {"[STATUS:str]", one_of(kStatuses), "[ERROR:str]", one_of(kMessages)});
        break;
      default:
        lines = {one_of(kStray)};
    }
    if (chance(5)) lines.resize(static_cast<std::size_t>(pick(0, static_cast<int>(lines.size()))));  // cut short
    return lines;
  }

  void add_line(std::string& out, std::string_view line, bool with_bad_utf8) {
    static constexpr std::string_view kBadBytes[] = {"\xff", "\xe6\x97", "\xc0\xaf", "\xed\xa0\x80"};
    out += line;
    if (with_bad_utf8 && chance(15)) out += one_of(kBadBytes);
    out += chance(3) ? "\r\n" : "\n";
  }

  std::mt19937 random_;
};

// Feeds the pieces and gathers what the reader hands out, or its error.
Expected<std::vector<AgentMessage>, Error> read_in_pieces(const std::vector<std::string_view>& pieces,
                                                          bool check_utf8) {
  MessageStreamReader reader(check_utf8);
  std::vector<AgentMessage> all;
  for (std::string_view piece : pieces) {
    auto messages = reader.feed(piece);
    if (!messages) return messages;
    for (AgentMessage& message : *messages) all.push_back(std::move(message));
  }
  auto rest = reader.finish();
  if (!rest) return rest;
  for (AgentMessage& message : *rest) all.push_back(std::move(message));
  return all;
}

Expected<CharBuffer, Error> value_form_in_pieces(const std::vector<std::string_view>& pieces) {
  ValueFormWriter writer;
  StreamReader reader(writer);
  std::string text;  // drained as a streaming caller would, to show that clearing loses nothing
  for (std::string_view piece : pieces) {
    if (auto failure = reader.feed(piece)) return unexpected(std::move(*failure));
    text += writer.output().view();
    writer.output().clear();
  }
  if (auto failure = reader.finish()) return unexpected(std::move(*failure));
  writer.finish();
  text += writer.output().view();
  CharBuffer out;
  out.append(text);
  return out;
}

// Whole messages taken out of the writer after each piece, joined into one array: what the C
// reader hands out.
Expected<CharBuffer, Error> value_form_taken_in_pieces(const std::vector<std::string_view>& pieces) {
  ValueFormWriter writer;
  StreamReader reader(writer);
  std::string joined;
  auto take = [&] {
    const CharBuffer taken = writer.take_completed();
    const std::string_view inside = taken.view().substr(1, taken.size() - 2);
    if (!inside.empty() && !joined.empty()) joined += ',';
    joined += inside;
  };
  for (std::string_view piece : pieces) {
    if (auto failure = reader.feed(piece)) return unexpected(std::move(*failure));
    take();
  }
  if (auto failure = reader.finish()) return unexpected(std::move(*failure));
  take();
  CharBuffer out;
  out.append("[" + joined + "]");
  return out;
}

template <class T>
void expect_same(const Expected<T, Error>& whole, const Expected<T, Error>& pieces, std::string_view text,
                 const std::function<bool(const T&, const T&)>& equal) {
  ASSERT_EQ(whole.has_value(), pieces.has_value()) << shown(text) << "\n"
                                                   << (whole ? pieces.error().text() : whole.error().text());
  if (whole) {
    EXPECT_TRUE(equal(*whole, *pieces)) << shown(text);
  } else {
    EXPECT_EQ(whole.error().text(), pieces.error().text()) << shown(text);
    EXPECT_EQ(whole.error().line, pieces.error().line) << shown(text);
    EXPECT_EQ(whole.error().offset, pieces.error().offset) << shown(text);
  }
}

TEST(StreamReader, RandomTextsAndCutsReadAsTheWholeText) {
  using Messages = std::vector<AgentMessage>;
  TextMaker maker(20240611);
  int failed = 0;
  int read = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = maker.text(false);
    const auto whole = parse_messages(text);
    (whole ? read : failed) += 1;
    const auto pieces = maker.pieces(text);
    expect_same<Messages>(whole, read_in_pieces(pieces, false), text, std::equal_to<>());
    const auto same_bytes = [](const CharBuffer& a, const CharBuffer& b) { return a.view() == b.view(); };
    expect_same<CharBuffer>(notation_to_json_text(text), value_form_in_pieces(pieces), text, same_bytes);
    expect_same<CharBuffer>(notation_to_json_text(text), value_form_taken_in_pieces(pieces), text, same_bytes);
    if (HasFailure()) return;
  }
  // The generator is only useful if it makes plenty of both.
  EXPECT_GT(read, 600);
  EXPECT_GT(failed, 600);
}

// What the one-shot conversion says of a text, but stopping at the first fault in line order:
// a line's bytes are checked before the line is read. For a text with one kind of fault, or none,
// that is read_notation_text exactly.
Expected<std::vector<AgentMessage>, Error> first_fault(std::string_view text) {
  const auto bad_utf8 = check_utf8(text);
  auto read = parse_messages(text);
  if (bad_utf8 && (read || bad_utf8->line <= read.error().line)) return unexpected(*bad_utf8);
  return read;
}

TEST(StreamReader, CheckedForUtf8LineByLine) {
  TextMaker maker(7);
  int bad_utf8 = 0;
  int both = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = maker.text(true);
    const auto whole = first_fault(text);
    if (!whole && whole.error().code == ErrorCode::InvalidUtf8) ++bad_utf8;
    if (check_utf8(text) && !parse_messages(text)) ++both;
    expect_same<std::vector<AgentMessage>>(whole, read_in_pieces(maker.pieces(text), true), text, std::equal_to<>());
    if (HasFailure()) return;
  }
  EXPECT_GT(bad_utf8, 300);
  EXPECT_GT(both, 100);  // texts where the order of the two faults decides
}

TEST(StreamReader, HandsOutEachMessageOnceComplete) {
  struct Row {
    const char* name;
    std::vector<std::string_view> pieces;
    std::vector<std::size_t> counts;  // messages handed out by each feed, then by finish
  };
  const Row rows[] = {
      {"schema_at_its_field_line", {"[SCHEMA:T]\na:in", "t\n", "[DATA]\n1\n"}, {0, 1, 0, 1}},
      {"call_at_the_line_after_it", {"[CALL]\n[f]\nk:v\n", "\n"}, {0, 1, 0}},
      {"call_at_the_next_header", {"[CALL]\n[f]\nk:v\n[CA", "LL]\n[g]"}, {0, 1, 1}},
      {"data_at_a_blank_line", {"[DATA]\n1\n2\n", "\r", "\n"}, {0, 0, 1, 0}},
      {"result_after_its_message_line", {"[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nboom", "\n"}, {0, 1, 0}},
      {"functions_at_an_unbracketed_line", {"[FUNCTIONS]\n[f]\nDESC[]\nIN[]\nOUT[]\n", "x\n"}, {0, 1, 0}},
      {"last_line_without_lf_at_finish", {"[CALL]\n[f]"}, {0, 1}},
      {"several_in_one_piece", {"[CALL]\n[f]\n[CALL]\n[g]\n[DATA]\n"}, {2, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageStreamReader reader;
    std::vector<std::size_t> counts;
    for (std::string_view piece : row.pieces) {
      auto messages = reader.feed(piece);
      ASSERT_TRUE(messages) << messages.error().text();
      counts.push_back(messages->size());
    }
    auto rest = reader.finish();
    ASSERT_TRUE(rest) << rest.error().text();
    counts.push_back(rest->size());
    EXPECT_EQ(counts, row.counts);
  }
}

TEST(StreamReader, StopsAtTheFirstErrorAndAfterTheEnd) {
  MessageStreamReader failed;
  ASSERT_TRUE(failed.feed("[CALL]\n[f]\n"));
  const auto error = failed.feed("nope\n[CALL]\n[g]\n");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().text(), "Malformed line: Expected KEY:VALUE, found: nope");
  EXPECT_EQ(error.error().line, 3U);
  // The same error again, however the reader is used next; no message is read past it.
  for (int i = 0; i < 2; ++i) {
    const auto again = i == 0 ? failed.feed("[CALL]\n[h]\n") : failed.finish();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), error.error().text());
  }
  EXPECT_EQ(failed.finish().error().code, ErrorCode::ReaderClosed);

  MessageStreamReader finished;
  ASSERT_TRUE(finished.feed("[CALL]\n[f]\n"));
  ASSERT_EQ(finished.finish()->size(), 1U);
  EXPECT_EQ(finished.feed("[CALL]\n[g]\n").error().code, ErrorCode::ReaderClosed);
  EXPECT_EQ(finished.finish().error().code, ErrorCode::ReaderClosed);
}

TEST(StreamReader, RowsOfOneHugeBlockArriveOneByOne) {
  // A sink that keeps nothing: rows are views it must not need after the call. 200 000 rows cut
  // into pieces that end mid-row; each row arrives once, in order, and nothing is kept whole.
  class Counter final : public BlockSink {
   public:
    void on_block(AgentMessage) override { ++blocks; }
    void on_data_begin(std::optional<std::string_view>) override {}
    void on_record(std::span<const std::string_view> values) override {
      ok = ok && values.size() == 2 && values[0] == std::to_string(rows);
      ++rows;
    }
    void on_data_end() override { ++blocks; }
    std::size_t rows = 0;
    std::size_t blocks = 0;
    bool ok = true;
  } counter;
  StreamReader reader(counter);
  ASSERT_FALSE(reader.feed("[SCHEMA:T]\nn:int|s:str\n[DATA]\n"));
  std::string piece;
  for (int i = 0; i < 200000; ++i) {
    piece += std::to_string(i) + "|row\r\n";
    if (piece.size() > 1000) {
      ASSERT_FALSE(reader.feed(std::string_view(piece).substr(0, 777)));
      piece.erase(0, 777);
    }
  }
  ASSERT_FALSE(reader.feed(piece));
  ASSERT_FALSE(reader.finish());
  EXPECT_TRUE(counter.ok);
  EXPECT_EQ(counter.rows, 200000U);
  EXPECT_EQ(counter.blocks, 2U);
}

}  // namespace
}  // namespace tarnwick
