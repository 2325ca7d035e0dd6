// UTF-8 validation and Unicode white-space trimming.
#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace tarnwick {
namespace {

TEST(Utf8, AcceptsWellFormedText) {
  const std::string_view valid[] = {
      "", "plain ascii text, longer than eight bytes", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf",
      "\xee\x80\x80", "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "caf\xc3\xa9 \xf0\x9f\x98\x80 ok",
  };
  for (std::string_view s : valid) EXPECT_TRUE(is_valid_utf8(s)) << s;
}

TEST(Utf8, RejectsMalformedText) {
  struct Row {
    const char* why;
    std::string_view bytes;
  };
  const Row invalid[] = {
      {"lone continuation", "\x80"},
      {"overlong two-byte", "\xc0\xaf"},
      {"overlong two-byte C1", "\xc1\xbf"},
      {"overlong three-byte", "\xe0\x9f\xbf"},
      {"surrogate", "\xed\xa0\x80"},
      {"overlong four-byte", "\xf0\x8f\xbf\xbf"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"F5 lead", "\xf5\x80\x80\x80"},
      {"FF byte", "\xff"},
      {"truncated at end", "abc\xe2\x82"},
      {"truncated before ascii", "\xe2\x82x"},
      {"bad byte after long ascii run", "0123456789abcdef\xfe"},
  };
  for (const Row& row : invalid) EXPECT_FALSE(is_valid_utf8(row.bytes)) << row.why;
}

TEST(TrimWhiteSpace, RemovesEveryUnicodeWhiteSpaceCharacterAtBothEnds) {
  const std::string_view spaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x8a",
      "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80",
  };
  for (std::string_view space : spaces) {
    const std::string padded = std::string(space) + "x y" + std::string(space) + std::string(space);
    EXPECT_EQ(trim_white_space(padded), "x y") << padded;
  }
}

TEST(TrimWhiteSpace, KeepsCharactersThatAreNotWhiteSpace) {
  // U+200B (zero width space) and U+180E are not White_Space; neither is a lone 0xC2 or 0xA0.
  const std::string_view kept[] = {"\xe2\x80\x8b", "\xe1\xa0\x8e", "\xc2\xa1", "\xe2\x80\x8bx\xe2\x80\x8b"};
  for (std::string_view s : kept) EXPECT_EQ(trim_white_space(s), s);
  EXPECT_EQ(trim_white_space(" \t "), "");
  EXPECT_EQ(trim_white_space("\xe2\x80\x80\xc3\xa9"), "\xc3\xa9");
}

// The vector path against the portable one, which CPUs without vector instructions take: every
// byte value at every position of ASCII texts whose lengths straddle the 16-byte blocks, then
// random texts of well-formed characters with one byte replaced at every position.
TEST(Utf8, VectorPathFindsWhatThePortablePathFinds) {
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(first_invalid_utf8(text), detail::first_invalid_utf8_portable(text))
            << "length " << length << ", byte " << byte << " at " << at;
      }
    }
  }
  const std::string_view characters[] = {"a", "|", "\n", "\xc3\xa9", "\xe6\x9d\xb1", "\xf0\x9f\x98\x80", "\xed\x9f\xbf"};
  std::mt19937 random(2026);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t count = random() % 40;
    for (std::size_t k = 0; k < count; ++k) text += characters[random() % std::size(characters)];
    ASSERT_EQ(first_invalid_utf8(text), std::string_view::npos) << text;
    ASSERT_EQ(detail::first_invalid_utf8_portable(text), std::string_view::npos) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string broken = text;
      broken[at] = static_cast<char>(random() % 256);
      ASSERT_EQ(first_invalid_utf8(broken), detail::first_invalid_utf8_portable(broken)) << broken;
    }
  }
}

// Inputs the fuzzers found; each must trim to exactly the given text, and stay UTF-8.
TEST(TrimWhiteSpace, FuzzRegressions) {
  struct Row {
    const char* name;
    std::string_view text;
    std::string_view trimmed;
  };
  const Row rows[] = {
      // An ASCII space followed by a 2-byte character at the end was taken for a 3-byte space.
      {"fuzz_c_parse_space_before_two_byte_tail", "[SComer]\v\xda\x9e", "[SComer]\v\xda\x9e"},
      {"space_before_two_byte_tail_only", " \xc3\xa9", "\xc3\xa9"},
      {"tab_before_two_byte_tail_then_space", "a\t\xc3\xa9 ", "a\t\xc3\xa9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim_white_space(row.text), row.trimmed);
    EXPECT_TRUE(is_valid_utf8(trim_white_space(row.text)));
  }
}

}  // namespace
}  // namespace tarnwick
