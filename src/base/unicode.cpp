// UTF-8 validation and Unicode white-space trimming over byte views.
#include "base/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace tarnwick {

namespace {

unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

bool is_ascii_white_space(unsigned char c) noexcept {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Length of the white-space character that starts s, or 0 when s does not start with one.
std::size_t leading_white_space_length(std::string_view s) noexcept {
  const unsigned char c = byte_at(s, 0);
  if (c < 0x80) return is_ascii_white_space(c) ? 1 : 0;
  if (s.size() >= 2 && c == 0xC2) {
    const unsigned char c1 = byte_at(s, 1);
    return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const unsigned char c1 = byte_at(s, 1);
  const unsigned char c2 = byte_at(s, 2);
  if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2) {
    if (c1 == 0x80) {
      const bool spaces = c2 >= 0x80 && c2 <= 0x8A;            // U+2000..U+200A
      const bool others = c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF;  // U+2028, U+2029, U+202F
      return (spaces || others) ? 3 : 0;
    }
    return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
  }
  if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// Length of the white-space character that ends s, or 0. Every multi-byte white-space character
// is 2 or 3 bytes long, so trying both suffix lengths is enough. The 3-byte window must hold one
// whole character: in "\v\xDA\x9E" it starts with an ASCII space that is not at the end.
std::size_t trailing_white_space_length(std::string_view s) noexcept {
  const unsigned char last = byte_at(s, s.size() - 1);
  if (last < 0x80) return is_ascii_white_space(last) ? 1 : 0;
  if (s.size() >= 2 && byte_at(s, s.size() - 2) == 0xC2) {
    return leading_white_space_length(s.substr(s.size() - 2));
  }
  if (s.size() >= 3 && leading_white_space_length(s.substr(s.size() - 3)) == 3) return 3;
  return 0;
}

}  // namespace

std::string_view trim_white_space_slow(std::string_view s) noexcept {
  while (!s.empty()) {
    const std::size_t n = leading_white_space_length(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = trailing_white_space_length(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

std::size_t first_invalid_utf8(std::string_view s) noexcept {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Most text is ASCII: check eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t block = 0;
      std::memcpy(&block, s.data() + i, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = byte_at(s, i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // overlong
      if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // overlong
      if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    if (i + length > n) return i;
    const unsigned char second = byte_at(s, i + 1);
    if (second < low || second > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      const unsigned char next = byte_at(s, i + k);
      if (next < 0x80 || next > 0xBF) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace tarnwick
