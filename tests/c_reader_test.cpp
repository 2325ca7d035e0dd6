// The C reader under hostile streams: a million one-byte pieces, a 100 MB line in one-byte and
// one-megabyte pieces, a block that never ends, a reader dropped unfinished (a leak fails the
// sanitized run), and readers on eight threads at once. What the reader hands out, joined, must
// be what tarnwick_parse gives for the whole text.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarnwick.h"

namespace {

// Gathers the arrays a reader hands out into one, as tarnwick_parse writes it.
class Joined {
 public:
  // Takes and frees one result; false for NULL.
  bool add(char* result) {
    if (result == nullptr) return false;
    std::string_view array(result);
    const std::string_view inside = array.substr(1, array.size() - 2);
    if (!inside.empty()) {
      if (!text_.empty()) text_ += ',';
      text_ += inside;
    }
    tarnwick_free_string(result);
    return true;
  }
  std::string array() const { return "[" + text_ + "]"; }

 private:
  std::string text_;
};

// The joined result of feeding text in pieces of `piece` bytes, or nullopt at the first NULL.
std::optional<std::string> read_in_pieces(std::string_view text, std::size_t piece) {
  tarnwick_reader* reader = tarnwick_reader_new();
  Joined joined;
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size(); at += piece) {
    const std::string_view part = text.substr(at, piece);
    ok = joined.add(tarnwick_reader_feed(reader, part.data(), part.size()));
  }
  ok = ok && joined.add(tarnwick_reader_finish(reader));
  tarnwick_reader_free(reader);
  if (!ok) return std::nullopt;
  return joined.array();
}

std::optional<std::string> parse_whole(const std::string& text) {
  char* result = tarnwick_parse(text.c_str());
  if (result == nullptr) return std::nullopt;
  std::string out(result);
  tarnwick_free_string(result);
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kHugeLine = std::size_t{8} << 20;  // unoptimised and instrumented: 100 MB a byte at a time is hours
#else
constexpr std::size_t kHugeLine = std::size_t{100} << 20;
#endif

std::string table(int rows) {
  std::string text = "[SCHEMA:T]\nn:int|s:str\n[DATA]\n";
  for (int i = 0; i < rows; ++i) text += std::to_string(i) + "|r\xc3\xa9\r\n";
  return text;
}

TEST(CReader, PiecesOfEverySizeGiveTheWholeTextsResult) {
  const std::string conversation =
      "[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann\n2|\xe6\x97\xa5\n[FUNCTIONS]\n[get_user]\nDESC[d]\n"
      "IN[user_id:int*]\nOUT[user:@User.ID]\n\n[CALL]\n[get_user]\nuser_id:1\r\n[RESULT]\n[user:@User.ID]\n1\n"
      "[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
  const auto whole = parse_whole(conversation);
  ASSERT_TRUE(whole);
  for (std::size_t piece = 1; piece <= conversation.size(); ++piece) {
    EXPECT_EQ(read_in_pieces(conversation, piece), whole) << "pieces of " << piece;
  }
}

TEST(CReader, AMillionOneBytePieces) {
  const std::string text = table(100000);
  ASSERT_GT(text.size(), 1000000U);
  const auto whole = parse_whole(text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(read_in_pieces(text, 1), whole);
}

TEST(CReader, AHugeLineInTinyAndLargePieces) {
  std::string text = "[CALL]\n[f]\nk:";
  text.append(kHugeLine, 'v');
  text += "\n";
  const std::string expected = R"([{"Call":{"function_name":"f","arguments":[["k",")" + std::string(kHugeLine, 'v') + "\"]]}}]";
  EXPECT_EQ(read_in_pieces(text, 1), expected);
  EXPECT_EQ(read_in_pieces(text, std::size_t{1} << 20), expected);
}

TEST(CReader, ABlockThatNeverEndsIsHeldUntilItDoes) {
  // Every piece completes rows but not the block: nothing is handed out, nothing fails, and the
  // end gives the whole block at once.
  tarnwick_reader* reader = tarnwick_reader_new();
  const std::string text = table(200000);
  Joined joined;
  for (std::size_t at = 0; at < text.size(); at += 4096) {
    char* result = tarnwick_reader_feed(reader, text.data() + at, std::min<std::size_t>(4096, text.size() - at));
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, at == 0 ? R"([{"Schema":{"id":0,"label":"T","fields":[{"name":"n","field_type":"Int"},)"
                                   R"({"name":"s","field_type":"Str"}]}}])"
                                 : "[]");
    joined.add(result);
  }
  ASSERT_TRUE(joined.add(tarnwick_reader_finish(reader)));
  tarnwick_reader_free(reader);
  EXPECT_EQ(joined.array(), parse_whole(text));
}

TEST(CReader, DroppedUnfinished) {
  // Readers freed in every state: mid-line, mid-block, failed. The sanitized run fails on a leak.
  const char* const pieces[] = {"[DATA]\n1|2\n3", "[CALL]\n[f]\nk:v\n", "[RESULT]\n[a:int]\n1\n", "[CALL]\nnope\n"};
  for (const char* piece : pieces) {
    tarnwick_reader* reader = tarnwick_reader_new();
    tarnwick_free_string(tarnwick_reader_feed(reader, piece, std::char_traits<char>::length(piece)));
    tarnwick_reader_free(reader);
  }
}

TEST(CReader, EightThreadsEachWithTheirOwnReaders) {
  const std::string text = table(2000) + "[CALL]\n[f]\nk:v\n[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nboom\n";
  const auto whole = parse_whole(text);
  ASSERT_TRUE(whole);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (read_in_pieces(text, 1 + t * 37 + static_cast<std::size_t>(round)) != whole) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(CReader, OneReaderHandedFromThreadToThread) {
  // One thread at a time, never two: the reader holds no tie to the thread that made it.
  const std::string text = table(1000);
  tarnwick_reader* reader = tarnwick_reader_new();
  Joined joined;
  const std::size_t half = text.size() / 2;
  std::thread([&] { joined.add(tarnwick_reader_feed(reader, text.data(), half)); }).join();
  std::thread([&] { joined.add(tarnwick_reader_feed(reader, text.data() + half, text.size() - half)); }).join();
  std::thread([&] {
    joined.add(tarnwick_reader_finish(reader));
    tarnwick_reader_free(reader);
  }).join();
  EXPECT_EQ(joined.array(), parse_whole(text));
}

}  // namespace
