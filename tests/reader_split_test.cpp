// Record lines split at "|": what the values and the escape flag are, and the vector path held to
// the portable one.
#include "parser/reader_split.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {
namespace {

TEST(SplitRecord, TrimsValuesReadsUnderscoreAsEmptyAndFlagsBytesToEscape) {
  struct Row {
    std::string_view line;
    std::vector<std::string_view> values;
    bool plain;
  };
  const Row rows[] = {
      {"1| Ann |_", {"1", "Ann", ""}, true},
      {"", {""}, true},
      {"||", {"", "", ""}, true},
      {"_x|__| _ ", {"_x", "__", ""}, true},
      {"a\xe3\x80\x80|\xc2\xa0" "b", {"a", "b"}, true},
      {"say \"hi\"|b", {"say \"hi\"", "b"}, false},
      {"C:\\dir|b", {"C:\\dir", "b"}, false},
      // A tab is trimmed away, but the line still counts as holding a byte to escape.
      {"a\t|b", {"a", "b"}, false},
      {"a|b\x01" "c", {"a", "b\x01" "c"}, false},
      // Bars and escapes past the first sixteen bytes, and a last value that ends the line.
      {"0123456789abcdef|0123456789abcdef\x1f|z", {"0123456789abcdef", "0123456789abcdef\x1f", "z"}, false},
      {"0123456789abcdefghij|k", {"0123456789abcdefghij", "k"}, true},
  };
  std::vector<std::string_view> values;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.line));
    EXPECT_EQ(split_record(row.line, values), row.plain);
    EXPECT_EQ(values, row.values);
    EXPECT_EQ(detail::split_record_portable(row.line, values), row.plain);
    EXPECT_EQ(values, row.values);
  }
}

// Same values (the same views) and the same flag from both paths: every byte value at every position
// of lines whose lengths straddle the 16- and 32-byte blocks, then random lines of separators,
// white space, escapes and multi-byte characters.
TEST(SplitRecord, VectorPathSplitsAsThePortablePathDoes) {
  std::vector<std::string_view> vector_values;
  std::vector<std::string_view> portable_values;
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string line(length, 'a');
        for (std::size_t k = 3; k < length; k += 7) line[k] = '|';
        line[at] = static_cast<char>(byte);
        const bool vector_plain = split_record(line, vector_values);
        ASSERT_EQ(vector_plain, detail::split_record_portable(line, portable_values)) << line;
        ASSERT_EQ(vector_values, portable_values) << line;
      }
    }
  }
  const std::string_view pieces[] = {"a", "bc", "|", "|", " ", "_", "\t", "\"", "\\", "\r", "\xc2\xa0", "\xe3\x80\x80", "\xc3\xa9"};
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const std::size_t count = random() % 30;
    for (std::size_t k = 0; k < count; ++k) line += pieces[random() % std::size(pieces)];
    const bool vector_plain = split_record(line, vector_values);
    ASSERT_EQ(vector_plain, detail::split_record_portable(line, portable_values)) << line;
    ASSERT_EQ(vector_values, portable_values) << line;
    for (std::size_t k = 0; k < vector_values.size(); ++k) {
      ASSERT_EQ(vector_values[k].data(), portable_values[k].data()) << line;
    }
  }
}

}  // namespace
}  // namespace tarnwick
